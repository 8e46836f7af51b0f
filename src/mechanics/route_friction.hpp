#pragma once
// Rope friction over the carabiners of a protected pitch by the capstan law:
// across a bend of theta radians the tension drops by the factor e^(-mu theta).
// Bends are given in degrees, top piece first, each clamped to [0, 180].
#include <vector>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

struct RouteFriction {
    std::vector<double> segment_tensions_kn;  // climber->top piece first, piece->belayer last
    std::vector<double> piece_loads_kn;       // one resultant per bend, same order
    double belay_tension_kn;
    double drag_factor;  // e^(mu sum theta) = climber tension / belay tension
};

// Tension ratio e^(mu theta) across one bend; negative angle or friction count as 0.
double capstan_tension_ratio(double mu, double theta_rad);

// Propagates the climber-side tension down through every bend. Rejects a
// negative tension or friction with "climber_tension_kn and mu must be >= 0".
FormulaResult<RouteFriction> route_friction(double climber_tension_kn, const std::vector<double>& bend_angles_deg,
                                            double mu);

// Fraction of the climber-side force that reaches the belay, 1 / e^(mu sum theta).
double route_transmission_fraction(const std::vector<double>& bend_angles_deg, double mu);

}  // namespace corvane::mechanics
