// Registration group "route friction": the class RouteFriction, the capstan
// ratio of one bend, the propagation down a pitch and its transmission fraction.
#include "mechanics/route_friction.hpp"
#include "module/binding.hpp"
#include "module/registration.hpp"

namespace corvane::py {

// Python view of mechanics::RouteFriction, published as RouteFriction with documented attributes,
// a text form and no methods table.
template <>
struct ClassDef<mechanics::RouteFriction> {
    using R = mechanics::RouteFriction;
    static constexpr const char* name = "RouteFriction";
    static constexpr const char* doc = "Result of propagating a climber-side peak tension down a protected pitch.";
    // With three pieces the segment list has four tensions, index 0 climber to top piece and index
    // 3 bottom piece to belayer, while piece_loads_kn has three entries.
    static constexpr auto attributes = std::make_tuple(
        attribute("segment_tensions_kn", &R::segment_tensions_kn,
                  "Tension in each rope segment, kN. Index 0 = climber→top-piece segment;\n"
                  "last = bottom-piece→belayer segment. Length = n_pieces + 1."),
        attribute("piece_loads_kn", &R::piece_loads_kn,
                  "Resultant load on each piece, kN (same order as `bend_angles_deg`)."),
        attribute("belay_tension_kn", &R::belay_tension_kn, "Tension reaching the belay device, kN."),
        attribute("drag_factor", &R::drag_factor, "Overall drag factor e^(μ·Σθ) = climber tension / belay tension."));
    // The piece count in the text form is the length of piece_loads_kn, one entry per piece.
    static std::string text(const R& r) {
        return format("RouteFriction(pieces={}, belay={:.2} kN, drag×{:.2})",
                      {r.piece_loads_kn.size(), r.belay_tension_kn, r.drag_factor});
    }
};

namespace {

// Bound directly; θ is in radians, e.g. mu 0.2 and θ = π give e^(0.2π) ≈ 1.87, so the tension on
// one side of the bend is about 1.87 times that on the other.
PyObject* py_capstan_tension_ratio(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"capstan_tension_ratio", {"mu", "theta_rad"}};
    return call(sig, args, nargs, kwnames,
                mechanics::capstan_tension_ratio);
}

// The angles arrive as a vector of doubles in degrees, top piece first, unlike
// capstan_tension_ratio, which takes radians; climber_tension_kn is the climber-side peak, e.g.
// from the impact-force functions.
PyObject* py_compute_route_friction(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"compute_route_friction", {"climber_tension_kn", "bend_angles_deg", "mu"}};
    return call(sig, args, nargs, kwnames,
                [](double climber_tension_kn, const std::vector<double>& bend_angles_deg, double mu) {
                    return mechanics::route_friction(climber_tension_kn, bend_angles_deg, mu);
                });
}

// Takes the same angle list and mu but no tension, because the fraction is the inverse of the drag
// factor: a drag factor of 1.87 lets about 0.53 of the climber-side force reach the belay.
PyObject* py_route_transmission_fraction(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Signature sig{"route_transmission_fraction", {"bend_angles_deg", "mu"}};
    return call(sig, args, nargs, kwnames, [](const std::vector<double>& bend_angles_deg, double mu) {
        return mechanics::route_transmission_fraction(bend_angles_deg, mu);
    });
}

// Three entries and no null entry; the range-for in register_route_friction walks them by array
// length.
PyMethodDef kFunctions[] = {
    CORVANE_FUNCTION_DEF("capstan_tension_ratio", py_capstan_tension_ratio,
                 "capstan_tension_ratio(mu, theta_rad)\n--\n\n"
                 "Tension ratio e^(μθ) across a single bend. θ in radians."),
    CORVANE_FUNCTION_DEF("compute_route_friction", py_compute_route_friction,
                 "compute_route_friction(climber_tension_kn, bend_angles_deg, mu)\n--\n\n"
                 "Propagate a climber-side tension through every carabiner on the pitch.\n\n"
                 "climber_tension_kn: climber-side peak tension, e.g. from `compute_impact_force_uiaa`\n"
                 "    or `compute_impact_force_nonlinear`.\n"
                 "bend_angles_deg: the rope's change of direction at each piece, top first (typically\n"
                 "    150–180° at the top piece, 0–20° for a well-extended draw in line).\n"
                 "mu: rope-on-carabiner friction coefficient."),
    CORVANE_FUNCTION_DEF("route_transmission_fraction", py_route_transmission_fraction,
                 "route_transmission_fraction(bend_angles_deg, mu)\n--\n\n"
                 "Fraction of the climber-side force that reaches the belay device, 1/e^(μ·Σθ).\n\n"
                 "Usable in place of a guessed scalar `belay_friction`."),
};

}  // namespace

// Adds the class first, then the functions; any negative result ends registration with -1, leaving
// earlier additions in place, and 0 reports success.
int register_route_friction(PyObject* module) {
    if (add_class<mechanics::RouteFriction>(module) < 0) return -1;
    for (PyMethodDef& def : kFunctions) {
        if (add_function(module, &def) < 0) return -1;
    }
    return 0;
}

}  // namespace corvane::py
