// Registration group "two-body catch": the class TwoBodyResult and the catch
// with a liftable belayer.
#include "mechanics/two_body.hpp"
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {

// The specialization tells the binding layer how to expose TwoBodyResult: its Python name, its
// docstring, one read attribute per member, and its text form.
template <>
struct ClassDef<mechanics::TwoBodyResult> {
    using R = mechanics::TwoBodyResult;
    static constexpr const char* name = "TwoBodyResult";
    static constexpr const char* doc = "Result of a two-body catch simulation.";
    // Each entry pairs a Python attribute name with a member pointer and that attribute's
    // docstring.
    static constexpr auto attributes = std::make_tuple(
        attribute("peak_climber_kn", &R::peak_climber_kn, "Peak force on the climber, kN."),
        attribute("peak_belay_kn", &R::peak_belay_kn, "Peak tension on the belayer side of the top piece, kN."),
        attribute("peak_top_piece_kn", &R::peak_top_piece_kn,
                  "Peak resultant load on the top piece (T_c + T_b at climber peak), kN."),
        attribute("max_belayer_lift_m", &R::max_belayer_lift_m, "Maximum height the belayer is lifted, m."),
        attribute("peak_fixed_anchor_kn", &R::peak_fixed_anchor_kn,
                  "Peak climber force with the belayer replaced by a rigid anchor, kN."),
        attribute("reduction_pct", &R::reduction_pct, "Force reduction vs the fixed anchor, percent."),
        attribute("force_curve_kn", &R::force_curve_kn, "Climber-side force curve, kN per timestep."),
        attribute("timestep_ms", &R::timestep_ms, "Timestep of the curve, ms."));
    static std::string text(const R& r) {
        // Four placeholders take the four values in order. {:.2} writes two fixed decimals, so
        // 3.456 becomes "3.46", and {:.1} turns a reduction of 12.34 into "−12.3%". The minus sign
        // is copied from the template as text.
        return format("TwoBodyResult(climber={:.2} kN, top={:.2} kN, lift={:.2} m, −{:.1}% vs fixed)",
                      {r.peak_climber_kn, r.peak_top_piece_kn, r.max_belayer_lift_m, r.reduction_pct});
    }
};

namespace {

PyObject* py_simulate_two_body_fall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The 5 matches the five leading parameters that have no default in the docstring. The four
    // values given to defaults below fill damping_ratio, mu_top, theta_top_deg and timestep_ms, in
    // that order.
    static constexpr Signature sig{"simulate_two_body_fall",
                                   {"climber_kg", "belayer_kg", "fall_distance_m", "climber_side_rope_m",
                                    "rope_stiffness_kn", "damping_ratio", "mu_top", "theta_top_deg", "timestep_ms"},
                                   5};
    // two_body_catch is passed directly, so its parameter order must follow the names in sig.
    return call(sig, args, nargs, kwnames, defaults(0.15, 0.25, 170.0, 0.1),
                mechanics::two_body_catch);
}

// The PyMethodDef is at namespace scope, so it outlives the function object that points to it.
PyMethodDef kSimulateTwoBodyFall = CORVANE_FUNCTION_DEF(
    "simulate_two_body_fall", py_simulate_two_body_fall,
    "simulate_two_body_fall(climber_kg, belayer_kg, fall_distance_m, climber_side_rope_m, rope_stiffness_kn, "
    "damping_ratio=0.15, mu_top=0.25, theta_top_deg=170.0, timestep_ms=0.1)\n--\n\n"
    "Simulate a lead-fall catch with a dynamic (liftable) belayer.\n\n"
    "climber_kg, belayer_kg: the two masses.\n"
    "fall_distance_m: free fall before the rope comes taut.\n"
    "climber_side_rope_m: unstretched rope from the top piece to the climber.\n"
    "rope_stiffness_kn: length-normalised stiffness, as from `compute_stiffness_from_spec`.\n"
    "damping_ratio: ζ, as in `compute_force_curve`.\n"
    "mu_top, theta_top_deg: capstan friction at the top piece; the defaults reproduce a\n"
    "    pulley ratio of about 1.6 to 1.7.\n"
    "timestep_ms: integrator step, 0.1 ms by default.");

}  // namespace

int register_two_body(PyObject* module) {
    // The class is added first. If adding it fails, the function is never added.
    if (add_class<mechanics::TwoBodyResult>(module) < 0) return -1;
    return add_function(module, &kSimulateTwoBodyFall);
}

}  // namespace corvane::py
