// Registration group "sweeps": the four batch sweeps. Arguments are copied
// into native vectors by the binding layer before the pool runs, and results
// become Python lists only after every job has finished; the interpreter lock
// stays held throughout and no worker touches an interpreter object.
#include <tuple>
#include <vector>

#include "mechanics/sweeps.hpp"
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {
namespace {

using mechanics::worker_pool;

// Follows CPython's fast-call-with-keywords convention. The first parameter is the module and is
// unused. `args` holds `nargs` positional values, followed by one value for each name in
// `kwnames`.
PyObject* py_batch_sweep_fall_factors(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Static and constexpr, so the signature is built once. Its names pair up, in order, with the
    // lambda's parameters below, so reordering one without the other mismatches the arguments.
    static constexpr Signature sig{"batch_sweep_fall_factors", {"mass_kg", "ff_values", "stiffness_kn", "belay_friction"}};
    return call(sig, args, nargs, kwnames,
                [](double mass_kg, const std::vector<double>& ff_values, double stiffness_kn, double belay_friction) {
                    // Every sweep runs on the one shared pool from worker_pool(). The result holds
                    // one peak force per entry of ff_values, in the same order, and an empty list
                    // gives an empty result.
                    return mechanics::batch_sweep_fall_factors(worker_pool(), mass_kg, ff_values, stiffness_kn,
                                                               belay_friction);
                });
}

PyObject* py_batch_sweep_rope_out(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // steps is unsigned 64-bit, so a negative count cannot reach the lambda as a valid value. The
    // spacing between min and max is computed in mechanics, not here.
    static constexpr Signature sig{"batch_sweep_rope_out",
                                   {"mass_kg", "fall_distance_m", "rope_out_min_m", "rope_out_max_m", "steps",
                                    "stiffness_kn", "belay_friction"}};
    return call(sig, args, nargs, kwnames,
                [](double mass_kg, double fall_distance_m, double rope_out_min_m, double rope_out_max_m,
                   std::uint64_t steps, double stiffness_kn, double belay_friction) {
                    return mechanics::batch_sweep_rope_out(worker_pool(), mass_kg, fall_distance_m, rope_out_min_m,
                                                           rope_out_max_m, steps, stiffness_kn, belay_friction);
                });
}

using CurveTuple = std::tuple<double, double, double, double, double, double>;

PyObject* py_parallel_force_curves(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"parallel_force_curves", {"params"}};
    // Each element of params arrives as a tuple of exactly six doubles.
    return call(sig, args, nargs, kwnames, [](const std::vector<CurveTuple>& params) {
        std::vector<mechanics::ForceCurveParams> jobs;
        // One job per tuple. An empty params list passes an empty job vector to the pool.
        jobs.reserve(params.size());
        // The binding order must match both the docstring's tuple order and the member order of
        // ForceCurveParams, because the braced push_back fills the members by position.
        for (const auto& [mass, fall, rope_out, stiffness, damping, timestep] : params) {
            jobs.push_back({mass, fall, rope_out, stiffness, damping, timestep});
        }
        // One curve comes back per job, in job order.
        return mechanics::parallel_force_curves(worker_pool(), jobs);
    });
}

// Each climber height is modelled as a lead fall from above the last protection. The result is
// flat, three values per step.
PyObject* py_sweep_climber_height(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"sweep_climber_height",
                                   {"mass_kg", "belay_height_m", "last_pro_height_m", "height_min_m", "height_max_m",
                                    "steps", "stiffness_kn", "belay_friction"}};
    return call(sig, args, nargs, kwnames,
                [](double mass_kg, double belay_height_m, double last_pro_height_m, double height_min_m,
                   double height_max_m, std::uint64_t steps, double stiffness_kn, double belay_friction) {
                    // The eight arguments are forwarded in the same order as the names in sig.
                    return mechanics::sweep_climber_height(worker_pool(), mass_kg, belay_height_m, last_pro_height_m,
                                                           height_min_m, height_max_m, steps, stiffness_kn,
                                                           belay_friction);
                });
}

// The table has no null sentinel entry, because it is walked only by the range-for in
// register_sweeps. It lives at namespace scope because the function objects Python creates keep
// pointers into it. Each docstring begins "name(args)\n--\n\n", the layout CPython reads as a text
// signature.
PyMethodDef kFunctions[] = {
    CORVANE_FUNCTION_DEF("batch_sweep_fall_factors", py_batch_sweep_fall_factors,
                 "batch_sweep_fall_factors(mass_kg, ff_values, stiffness_kn, belay_friction)\n--\n\n"
                 "Compute peak impact force for a list of fall factors in parallel.\n\n"
                 "Returns one peak force (kN) per fall factor, in the same order; useful for\n"
                 "plotting peak force against fall factor."),
    CORVANE_FUNCTION_DEF("batch_sweep_rope_out", py_batch_sweep_rope_out,
                 "batch_sweep_rope_out(mass_kg, fall_distance_m, rope_out_min_m, rope_out_max_m, steps, "
                 "stiffness_kn, belay_friction)\n--\n\n"
                 "For a fixed fall distance, sweep rope-out length and return peak force (kN).\n\n"
                 "Returns `steps` values, evenly spaced from rope_out_min_m to rope_out_max_m."),
    CORVANE_FUNCTION_DEF("parallel_force_curves", py_parallel_force_curves,
                 "parallel_force_curves(params)\n--\n\n"
                 "Compute multiple RK4 force-time curves in parallel.\n\n"
                 "params: list of tuples (mass_kg, fall_distance_m, rope_out_m, stiffness_kn,\n"
                 "damping_ratio, timestep_ms). Each curve is a list of kN values, one per timestep."),
    CORVANE_FUNCTION_DEF("sweep_climber_height", py_sweep_climber_height,
                 "sweep_climber_height(mass_kg, belay_height_m, last_pro_height_m, height_min_m, height_max_m, "
                 "steps, stiffness_kn, belay_friction)\n--\n\n"
                 "Sweep climber height above ground, modelling each as a lead-fall.\n\n"
                 "The last piece of protection is at last_pro_height_m, the belay at\n"
                 "belay_height_m (usually 0.0). Returns a flat row-major list of steps × 3 values:\n"
                 "[height_m, fall_distance_m, peak_force_kn, …]."),
};

}  // namespace

// Adds the four functions in table order. It stops at the first failure, which leaves any
// functions already added in the module.
int register_sweeps(PyObject* module) {
    // The reference is non-const because add_function takes a mutable PyMethodDef pointer.
    for (PyMethodDef& def : kFunctions) {
        if (add_function(module, &def) < 0) return -1;
    }
    return 0;
}

}  // namespace corvane::py
