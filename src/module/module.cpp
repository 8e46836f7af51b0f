// The module's entry: the definition the interpreter initialises, and the
// execution slot that fills a new module with every function and class.
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {
namespace {

// Runs as the module's Py_mod_exec slot after the interpreter has created the module object; it
// returns 0 on success and -1 when setup failed.
int exec_module(PyObject* module) {
    return guarded_status([&]() -> int {
        // A -1 from an exec slot must come with a pending exception, so one is set here when the
        // null arrives without one.
        if (!module) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
            return -1;
        }
        if (!PyModule_Check(module)) {
            type_mismatch(module, "module");
            return -1;
        }
        using Group = int (*)(PyObject*);
        // Groups run in this order, and each adds its own functions and classes to the module.
        static constexpr Group kGroups[] = {
            register_core_formulas, register_anchors,     register_sweeps,         register_failure_event,
            register_sim_frame,     register_sim_frame_data, register_world,       register_pendulum_result,
            register_rope_systems,  register_nonlinear_rope, register_route_friction, register_two_body,
        };
        // The first failing group stops the rest; whatever earlier groups added stays on the
        // module.
        for (Group g : kGroups)
            if (g(module) < 0) return -1;
        return 0;
    });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_vornex",
    "corvane._vornex\n"
    "\n"
    "Accelerated physics core of the corvane climbing-rope library.\n"
    "Do not import this module directly \xE2\x80\x94 use the public Python API instead.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace corvane::py

// Returning the definition rather than a module selects multi-phase initialisation: the
// interpreter then builds the module and runs exec_module. The function name has to match
// "_vornex".
PyMODINIT_FUNC PyInit__vornex(void) { return PyModuleDef_Init(&corvane::py::kModule); }
