#include "mechanics/route_friction.hpp"

#include <cmath>
#include <numbers>

#include "math/bounds.hpp"

namespace corvane::mechanics {

namespace {

constexpr double kRadPerDeg = 0.017453292519943295;

// A bend's change of direction in radians; the rope cannot turn back more than 180 degrees.
double bend_rad(double deg) { return clamped(deg, 0.0, 180.0) * kRadPerDeg; }

double total_bend_rad(const std::vector<double>& bend_angles_deg) {
    double sum = 0.0;
    for (double deg : bend_angles_deg) sum += bend_rad(deg);
    return sum;
}

}  // namespace

double capstan_tension_ratio(double mu, double theta_rad) {
    return std::exp(floored_at(theta_rad, 0.0) * floored_at(mu, 0.0));
}

FormulaResult<RouteFriction> route_friction(double climber_tension_kn, const std::vector<double>& bend_angles_deg,
                                            double mu) {
    if (climber_tension_kn < 0.0 || mu < 0.0) return formula_error("climber_tension_kn and mu must be >= 0");
    RouteFriction out;
    out.segment_tensions_kn.reserve(bend_angles_deg.size() + 1);
    out.piece_loads_kn.reserve(bend_angles_deg.size());
    out.segment_tensions_kn.push_back(climber_tension_kn);
    double t = climber_tension_kn;
    for (double deg : bend_angles_deg) {
        const double theta = bend_rad(deg);
        const double below = std::exp(theta * -mu) * t;
        // The two rope strands meet at the angle pi - theta; the piece takes their resultant.
        const double load_sq = std::cos(std::numbers::pi - theta) * ((t + t) * below) + (below * below + t * t);
        out.piece_loads_kn.push_back(std::sqrt(floored_at(load_sq, 0.0)));
        out.segment_tensions_kn.push_back(below);
        t = below;
    }
    out.belay_tension_kn = t;
    // When next to nothing reaches the belay the ratio is meaningless; the drag
    // itself is still e^(mu sum theta).
    out.drag_factor = t > 1e-12 ? climber_tension_kn / t
                                : std::exp(floored_at(mu, 0.0) * total_bend_rad(bend_angles_deg));
    return out;
}

double route_transmission_fraction(const std::vector<double>& bend_angles_deg, double mu) {
    return std::exp(-floored_at(mu, 0.0) * total_bend_rad(bend_angles_deg));
}

}  // namespace corvane::mechanics
