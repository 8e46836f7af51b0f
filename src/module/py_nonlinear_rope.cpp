// Registration group "nonlinear rope": the class NonlinearRope, its calibration
// and the peak force and force curve of a fall on it.
#include "mechanics/nonlinear_rope.hpp"
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {

namespace {

// Python method of NonlinearRope: call_method is given self and the C++ type, and the lambda gets
// the rope by const reference, so evaluating the force does not alter the calibrated fields.
PyObject* force_at_strain(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The one name, eps, lines up with the lambda's only argument after the rope.
    static constexpr Signature sig{"force_at_strain", {"eps"}, 1, "NonlinearRope"};
    return call_method<mechanics::NonlinearRope>(
        sig, self, args, nargs, kwnames,
        [](const mechanics::NonlinearRope& rope, double eps) { return rope.force_at_strain(eps); });
}

// methods() hands this table out as a bare pointer, so the all-null last entry is what marks its
// end, as CPython method tables require; new methods go before it.
PyMethodDef kMethods[] = {
    CORVANE_METHOD_DEF("force_at_strain", force_at_strain,
               "force_at_strain($self, eps)\n--\n\nForce (kN) at strain ε (Python-visible)."),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// This ClassDef specialisation is what add_class reads to publish NonlinearRope: its Python name,
// docstring, attributes bound to the struct's four fields, the method table and a text form.
template <>
struct ClassDef<mechanics::NonlinearRope> {
    using R = mechanics::NonlinearRope;
    static constexpr const char* name = "NonlinearRope";
    static constexpr const char* doc = "Calibrated nonlinear rope. Construct via `calibrate_nonlinear_rope`.";
    static constexpr auto attributes = std::make_tuple(
        attribute("a_kn", &R::a_kn, "Linear coefficient a (kN per unit strain)"),
        attribute("b_kn", &R::b_kn, "Cubic coefficient b (kN per unit strain³)"),
        attribute("eps_star", &R::eps_star, "Calibration strain ε* (dynamic elongation as a fraction)"),
        attribute("tangent_kn", &R::tangent_kn,
                  "Tangent stiffness at ε* used for linear extension (kN per unit strain)"));
    static PyMethodDef* methods() { return kMethods; }
    static std::string text(const R& r) {
        return format("NonlinearRope(a={:.2} kN, b={:.2} kN, eps*={:.3}, tangent={:.2} kN)",
                      {r.a_kn, r.b_kn, r.eps_star, r.tangent_kn});
    }
};

namespace {

// The mechanics function is handed to call unwrapped, so the three names must keep the order of
// its parameters; the NonlinearRope it returns is what the two functions below take as `rope`,
// e.g. calibrate_nonlinear_rope(9.0, 33.0, 80.0) for a single rope tested at 80 kg.
PyObject* py_calibrate_nonlinear_rope(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"calibrate_nonlinear_rope", {"impact_force_kn", "dynamic_elongation_pct", "mass_kg"}};
    return call(sig, args, nargs, kwnames, mechanics::calibrate_nonlinear_rope);
}

// The rope arrives as a const reference to an existing NonlinearRope object, so one calibration
// can serve many falls with different masses, fall factors and belay friction.
PyObject* py_compute_impact_force_nonlinear(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_impact_force_nonlinear",
                                   {"mass_kg", "fall_factor", "rope", "belay_friction"}};
    return call(sig, args, nargs, kwnames,
                [](double mass_kg, double fall_factor, const mechanics::NonlinearRope& rope, double belay_friction) {
                    return mechanics::nonlinear_peak_force(mass_kg, fall_factor, rope, belay_friction);
                });
}

// The lambda's six parameters follow the six names one for one, with the rope fourth, between the
// rope length and the damping coefficient.
PyObject* py_compute_force_curve_nonlinear(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_force_curve_nonlinear",
                                   {"mass_kg", "fall_distance_m", "rope_out_m", "rope", "damping_coeff",
                                    "timestep_ms"}};
    return call(sig, args, nargs, kwnames,
                [](double mass_kg, double fall_distance_m, double rope_out_m, const mechanics::NonlinearRope& rope,
                   double damping_coeff, double timestep_ms) {
                    return mechanics::integrate_nonlinear_force_curve(mass_kg, fall_distance_m, rope_out_m, rope,
                                                                      damping_coeff, timestep_ms);
                });
}

PyMethodDef kFunctions[] = {
    CORVANE_FUNCTION_DEF("calibrate_nonlinear_rope", py_calibrate_nonlinear_rope,
                 "calibrate_nonlinear_rope(impact_force_kn, dynamic_elongation_pct, mass_kg)\n--\n\n"
                 "Calibrate the cubic force–strain law from a rope's published EN 892 spec.\n\n"
                 "impact_force_kn: rated impact force F* of the first drop (80 kg, fall factor 1.772).\n"
                 "dynamic_elongation_pct: dynamic elongation in the same test, e.g. 33.0.\n"
                 "mass_kg: test mass, 80.0 for single ropes and 55.0 for half ropes."),
    CORVANE_FUNCTION_DEF("compute_impact_force_nonlinear", py_compute_impact_force_nonlinear,
                 "compute_impact_force_nonlinear(mass_kg, fall_factor, rope, belay_friction)\n--\n\n"
                 "Peak impact force (kN) of a fall held by a calibrated nonlinear rope.\n\n"
                 "The peak follows from the energy balance m·g·(ff + ε_pk) = U(ε_pk), solved by\n"
                 "bisection. belay_friction is, as in the linear model, the fraction of force not\n"
                 "transmitted (0.0 to 0.9)."),
    CORVANE_FUNCTION_DEF("compute_force_curve_nonlinear", py_compute_force_curve_nonlinear,
                 "compute_force_curve_nonlinear(mass_kg, fall_distance_m, rope_out_m, rope, damping_coeff, "
                 "timestep_ms)\n--\n\n"
                 "RK4 force–time curve for the nonlinear rope (kN per timestep).\n\n"
                 "The integration scheme and stopping rules are those of `compute_force_curve`,\n"
                 "with the spring term replaced by F(δ/L)."),
};

}  // namespace

// Adds the class first, then the functions; any negative result stops at once with -1, leaving
// whatever was already added on the module, and 0 means all of them are in.
int register_nonlinear_rope(PyObject* module) {
    if (add_class<mechanics::NonlinearRope>(module) < 0) return -1;
    // kFunctions has no null entry, and the range-for walks exactly its three elements by the
    // array's own length.
    for (PyMethodDef& def : kFunctions) {
        if (add_function(module, &def) < 0) return -1;
    }
    return 0;
}

}  // namespace corvane::py
