// Registration group "anchors": anchor load distribution and the failure cascade.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "mechanics/anchors.hpp"
#include "mechanics/failure_cascade.hpp"
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {

// Specialisation describing FailureResult to the binding layer: its Python name, docstring, the
// three members exposed as attributes through member pointers, and its text form.
template <>
struct ClassDef<mechanics::FailureResult> {
    using R = mechanics::FailureResult;
    static constexpr const char* name = "FailureResult";
    static constexpr const char* doc = "Result of a component-failure simulation.";
    static constexpr auto attributes = std::make_tuple(attribute("failed_indices", &R::failed_indices),
                                                       attribute("redistributed_forces", &R::redistributed_forces),
                                                       attribute("cascade_occurred", &R::cascade_occurred));
    // Only the failed indices and the cascade flag appear in the text form; redistributed_forces
    // is left out.
    static std::string text(const R& r) {
        return format("FailureResult(failed={}, cascade={})", {r.failed_indices, r.cascade_occurred});
    }
};

namespace {

using Bolts = std::vector<mechanics::BoltPosition>;

// The lambda spells out the four parameter types, with the vectors taken by value, in the same
// order as the names in sig; bolt_positions arrives as a vector of mechanics::BoltPosition.
PyObject* py_resolve_anchor_forces_2d(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"resolve_anchor_forces_2d",
                                   {"bolt_positions", "sling_lengths", "load_kn", "load_angle_deg"}};
    return call(sig, args, nargs, kwnames,
                [](Bolts bolt_positions, std::vector<double> sling_lengths, double load_kn, double load_angle_deg) {
                    return mechanics::resolve_anchor_forces(bolt_positions, sling_lengths, load_kn, load_angle_deg);
                });
}

PyObject* py_sliding_x_distribution(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"sliding_x_distribution", {"load_kn", "angle_deg"}};
    // sliding_x_distribution is handed to call as it stands, so its own parameter list has to line
    // up with the two names in sig.
    return call(sig, args, nargs, kwnames, mechanics::sliding_x_distribution);
}

PyObject* py_quad_anchor_distribution(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The third name, extension_limiter, lines up with quad_anchor_distribution's third parameter,
    // again with no lambda in between.
    static constexpr Signature sig{"quad_anchor_distribution", {"load_kn", "angle_deg", "extension_limiter"}};
    return call(sig, args, nargs, kwnames, mechanics::quad_anchor_distribution);
}

PyObject* py_cordelette_distribution(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"cordelette_distribution", {"bolt_positions", "load_kn", "load_angle_deg"}};
    // Unlike resolve_anchor_forces_2d, this takes no sling lengths; only the bolt positions and
    // the load with its angle reach the mechanics call.
    return call(sig, args, nargs, kwnames, [](Bolts bolt_positions, double load_kn, double load_angle_deg) {
        return mechanics::cordelette_distribution(bolt_positions, load_kn, load_angle_deg);
    });
}

PyObject* py_simulate_component_failure(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"simulate_component_failure", {"bolt_forces", "bolt_mbs"}};
    // bolt_forces and bolt_mbs come in as two separate lists and are forwarded unchanged; the
    // docstring compares each bolt's force with that same bolt's breaking strength.
    return call(sig, args, nargs, kwnames, [](std::vector<double> bolt_forces, std::vector<double> bolt_mbs) {
        return mechanics::simulate_component_failure(bolt_forces, bolt_mbs);
    });
}

PyObject* py_compute_anchor_load_sweep(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_anchor_load_sweep",
                                   {"bolt_positions", "load_kn", "angle_start_deg", "angle_end_deg", "steps"}};
    // steps arrives as an unsigned 64-bit count. Per the docstring the result is flat and
    // row-major, so with 3 steps and 2 bolts there are 6 forces, and the force on bolt j at step i
    // sits at index i × 2 + j.
    return call(sig, args, nargs, kwnames,
                [](Bolts bolt_positions, double load_kn, double angle_start_deg, double angle_end_deg,
                   std::uint64_t steps) {
                    return mechanics::anchor_load_sweep(bolt_positions, load_kn, angle_start_deg, angle_end_deg,
                                                        steps);
                });
}

// Each docstring opens with the call signature followed by "\n--\n\n", the CPython convention from
// which a built-in function's signature is read. The array has no null sentinel because
// register_anchors walks it with a range-for instead of handing it to the interpreter as a method
// table.
PyMethodDef kFunctions[] = {
    CORVANE_FUNCTION_DEF("resolve_anchor_forces_2d", py_resolve_anchor_forces_2d,
                 "resolve_anchor_forces_2d(bolt_positions, sling_lengths, load_kn, load_angle_deg)\n--\n\n"
                 "Resolve a load over N bolts in the plane of the cliff face.\n\n"
                 "The master point sits at the centroid of the bolts, weighted by their sling lengths;\n"
                 "the load is projected on each sling.\n\n"
                 "Args:\n"
                 "    bolt_positions: list of (x, y) pairs in metres on the cliff face.\n"
                 "    sling_lengths: sling length from each bolt to the master point (m).\n"
                 "    load_kn: total applied load.\n"
                 "    load_angle_deg: angle of load from straight down (positive = right)."),
    CORVANE_FUNCTION_DEF("sliding_x_distribution", py_sliding_x_distribution,
                 "sliding_x_distribution(load_kn, angle_deg)\n--\n\n"
                 "Load on each bolt of a self-equalising sliding X.\n\n"
                 "F_bolt = F_load / (2 · cos(θ/2)), where θ is the angle between the two sling legs\n"
                 "at the master point: each bolt carries F/2 at 0°, F/√3 ≈ 0.577·F at 60°,\n"
                 "F at 120°, and the force grows without bound towards 180°."),
    CORVANE_FUNCTION_DEF("quad_anchor_distribution", py_quad_anchor_distribution,
                 "quad_anchor_distribution(load_kn, angle_deg, extension_limiter)\n--\n\n"
                 "Load on each bolt of a quad anchor.\n\n"
                 "Without extension limiters the quad behaves as a sliding X. With the limiters tied the\n"
                 "force multiplication is capped at θ = 60° (worst case about 1.15·F/2 per bolt),\n"
                 "as manufacturer test data from Metolius and Petzl show."),
    CORVANE_FUNCTION_DEF("cordelette_distribution", py_cordelette_distribution,
                 "cordelette_distribution(bolt_positions, load_kn, load_angle_deg)\n--\n\n"
                 "Load on each bolt of a cordelette.\n\n"
                 "A cordelette is not self-equalising: the bolt closest to the load direction takes\n"
                 "proportionally more force, by its angular deviation."),
    CORVANE_FUNCTION_DEF("simulate_component_failure", py_simulate_component_failure,
                 "simulate_component_failure(bolt_forces, bolt_mbs)\n--\n\n"
                 "Simulate the progressive failure of anchor components.\n\n"
                 "A bolt loaded past its minimum breaking strength fails and its excess load moves to the\n"
                 "intact bolts; the cascade runs until it is stable or every bolt has failed."),
    CORVANE_FUNCTION_DEF("compute_anchor_load_sweep", py_compute_anchor_load_sweep,
                 "compute_anchor_load_sweep(bolt_positions, load_kn, angle_start_deg, angle_end_deg, steps)\n--\n\n"
                 "Sweep the 2-D anchor resolution over a range of load angles.\n\n"
                 "Returns a flat row-major list of steps × bolts forces (kN); the Python layer above\n"
                 "reshapes it."),
};

}  // namespace

// Adds the six functions in array order, then the FailureResult class. It returns -1 at the first
// failure, leaving anything already added on the module, and otherwise returns add_class's result.
int register_anchors(PyObject* m) {
    // def is taken by reference so add_function gets the address of an entry in the static
    // kFunctions array, which lives for the whole program.
    for (PyMethodDef& def : kFunctions) {
        if (add_function(m, &def) < 0) return -1;
    }
    return add_class<mechanics::FailureResult>(m);
}

}  // namespace corvane::py
