// Test hook for the binding layer: functions over every parameter kind, the
// world's record classes built from Python values, and the failure paths.
#include <new>

#include "module/binding.hpp"
#include "world/py_records.hpp"

namespace corvane::py {
namespace {

using Pair = std::tuple<double, std::uint32_t>;

// The probe converts one argument of each supported parameter kind and echoes them back as a
// single string. The Python side can then compare the string against the values it passed in.
PyObject* kinds(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"kinds", {"f", "u64", "u32", "u8", "flag", "text", "values", "pairs"}};
    return call(sig, args, nargs, kw,
                [](double f, std::uint64_t u64, std::uint32_t u32, std::uint8_t u8, bool flag, std::string text,
                   std::vector<double> values, std::vector<Pair> pairs) {
                    // The u8 argument is widened to unsigned before it is passed to format.
                    std::string out = format("{} {} {} {} {} {} [", {f, u64, u32, unsigned(u8), flag, text});
                    for (double v : values) out += format("{};", {v});
                    out += "] [";
                    for (auto& [a, b] : pairs) out += format("({}, {});", {a, b});
                    return out + "]";
                });
}

PyObject* with_defaults(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    // The docstring in kFunctions declares a as required, with b and c defaulting to 0.15 and
    // 170.0. These match the defaults passed to call.
    static constexpr Signature sig{"with_defaults", {"a", "b", "c"}, 1};
    return call(sig, args, nargs, kw, defaults(0.15, 170.0),
                [](double a, double b, double c) { return std::vector<double>{a, b, c}; });
}

PyObject* failure_event(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"failure_event", {"gear", "t", "force", "mbs"}};
    return call(sig, args, nargs, kw, [](std::uint64_t gear, double t, double force, double mbs) {
        // Returning a world::FailureEvent checks that the record is turned into a Python object of
        // its class.
        return world::FailureEvent{gear, t, force, mbs};
    });
}

PyObject* sim_frame_data(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"sim_frame_data", {"anchor_forces", "dt"}};
    return call(sig, args, nargs, kw, [](std::vector<double> forces, double dt) {
        world::SimFrameData data;
        data.dt_seconds = dt;
        // Total time is the frame count times dt, and frame i is stamped at (i + 1) · dt in
        // milliseconds. With dt = 0.01 and three forces, the stamps are 10, 20 and 30 ms and the
        // total is 0.03 s.
        data.total_time_seconds = static_cast<double>(forces.size()) * dt;
        for (std::size_t i = 0; i < forces.size(); ++i) {
            world::SimFrame f;
            f.timestamp_ms = static_cast<double>(i + 1) * dt * 1000.0;
            f.anchor_force_kn = forces[i];
            // A negative zero and a tiny value check that coordinates keep their exact
            // floating-point value through the conversion.
            f.rope_positions = {{0.0, 1.0, -0.0}, {0.5, 0.25, 1e-7}};
            f.climber_position = {0.1, 2.0, 3.0};
            f.climber_velocity = {-1.0, 0.0, 0.5};
            f.per_gear_forces = {forces[i], 0.5};
            // Only the first frame carries failures: two events, one of them with a force of 0.
            if (i == 0) f.failures = {world::FailureEvent{1, 4.0, 12.5, 10.0}, world::FailureEvent{2, 4.0, 0.0, 7.0}};
            data.frames.push_back(std::move(f));
        }
        return data;
    });
}

PyObject* pendulum(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"pendulum", {"v", "f", "wall"}};
    return call(sig, args, nargs, kw, [](double v, double f, bool wall) {
        // The path is fixed at two points; only v, f and wall come from the caller.
        return world::PendulumResult{{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}, v, f, wall};
    });
}

PyObject* read_event(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"read_event", {"event"}};
    // The parameter is a FailureEvent, so a Python instance of the class registered in exec_probe
    // must be converted back into the record.
    return call(sig, args, nargs, kw, [](world::FailureEvent e) { return e.force_kn; });
}

// Holds an exclusive borrow of `event` while `callback` runs.
PyObject* hold_exclusive(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    return guarded([&]() -> PyObject* {
        if (nargs != 2) return raise(PyExc_TypeError, "hold_exclusive(event, callback)");
        // A null result from the downcast or the borrow is returned as is, as the failure result
        // of the call.
        Instance<world::FailureEvent>* inst = downcast_class_object<world::FailureEvent>(args[0]);
        if (!inst) return nullptr;
        // The borrow lives until the callback returns, so any use of the event inside the callback
        // meets it already exclusively held.
        ExclusiveBorrow borrow(inst->borrow);
        if (!borrow.ok()) return nullptr;
        return PyObject_CallNoArgs(args[1]);
    });
}

// Takes a shared borrow of `event`, then asks for an exclusive one.
PyObject* exclusive_under_shared(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    return guarded([&]() -> PyObject* {
        if (nargs != 1) return raise(PyExc_TypeError, "exclusive_under_shared(event)");
        Instance<world::FailureEvent>* inst = downcast_class_object<world::FailureEvent>(args[0]);
        if (!inst) return nullptr;
        SharedBorrow shared(inst->borrow);
        // The shared borrow is still held here, so the exclusive request meets it. None comes back
        // only if the exclusive borrow was granted anyway.
        ExclusiveBorrow exclusive(inst->borrow);
        if (!exclusive.ok()) return nullptr;
        Py_RETURN_NONE;
    });
}

PyObject* internal_failure(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    static constexpr Signature sig{"internal_failure", {"message"}};
    // fail throws, so the declared double is never returned; the probe shows how call turns an
    // InternalFailure into a Python error.
    return call(sig, args, nargs, kw, [](std::string message) -> double { fail(message); });
}

PyObject* out_of_memory(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
    // guarded receives a std::bad_alloc, showing how an allocation failure inside a binding
    // reaches Python.
    return guarded([]() -> PyObject* { throw std::bad_alloc(); });
}

// The all-null last entry ends the table; exec_probe's loop stops at the first entry whose name is
// null.
PyMethodDef kFunctions[] = {
    CORVANE_FUNCTION_DEF("kinds", kinds, nullptr),
    CORVANE_FUNCTION_DEF("with_defaults", with_defaults, "with_defaults(a, b=0.15, c=170.0)\n--\n\n"),
    CORVANE_FUNCTION_DEF("failure_event", failure_event, nullptr),
    CORVANE_FUNCTION_DEF("sim_frame_data", sim_frame_data, nullptr),
    CORVANE_FUNCTION_DEF("pendulum", pendulum, nullptr),
    CORVANE_FUNCTION_DEF("read_event", read_event, nullptr),
    CORVANE_FUNCTION_DEF("hold_exclusive", hold_exclusive, nullptr),
    CORVANE_FUNCTION_DEF("exclusive_under_shared", exclusive_under_shared, nullptr),
    CORVANE_FUNCTION_DEF("internal_failure", internal_failure, nullptr),
    CORVANE_FUNCTION_DEF("out_of_memory", out_of_memory, nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// Each registration step returns at the first negative status with -1, so module creation stops at
// the first step that fails. The step order is: the functions, then the FailureEvent class, then
// the PanicException type.
int exec_probe(PyObject* m) {
    return guarded_status([&]() -> int {
        for (PyMethodDef* d = kFunctions; d->ml_name; ++d)
            if (add_function(m, d) < 0) return -1;
        if (add_class<world::FailureEvent>(m) < 0) return -1;
        return PyModule_AddObjectRef(m, "PanicException", panic_exception_type());
    });
}

// Multi-phase initialization: the module object is created first, and exec_probe then fills it in.
PyModuleDef_Slot kSlots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_probe)}, {0, nullptr}};
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_binding_probe", nullptr, 0, nullptr, kSlots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace corvane::py

// The function name must be PyInit_ followed by the module name "_binding_probe", or Python cannot
// find it on import.
PyMODINIT_FUNC PyInit__binding_probe(void) { return PyModuleDef_Init(&corvane::py::kModule); }
