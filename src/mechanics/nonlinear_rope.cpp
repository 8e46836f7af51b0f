#include "mechanics/nonlinear_rope.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "math/bounds.hpp"
#include "mechanics/catch_step.hpp"
#include "mechanics/fall.hpp"
#include "mechanics/sample_limit.hpp"

namespace corvane::mechanics {

namespace {

// Fall factor of the EN 892 standard drop.
constexpr double kStandardDropFactor = 1.772;
// Fraction of the force that still reaches the anchor at the friction cap 0.9.
constexpr double kCappedTransmission = 1.0 - 0.9;

}  // namespace

double NonlinearRope::force_at_strain(double eps) const {
    if (eps <= 0.0) return 0.0;
    if (eps <= eps_star) return b_kn * eps * eps * eps + a_kn * eps;
    const double f_star = eps_star * eps_star * eps_star * b_kn + a_kn * eps_star;
    return (eps - eps_star) * tangent_kn + f_star;
}

double NonlinearRope::energy_at_strain(double eps) const {
    if (eps <= 0.0) return 0.0;
    const double s = smaller_of(eps, eps_star);
    double u = b_kn * (s * s * (s * s)) * 0.25 + s * a_kn * s * 0.5;
    if (eps > eps_star) {
        const double d = eps - eps_star;
        const double f_star = eps_star * eps_star * eps_star * b_kn + a_kn * eps_star;
        u += 0.5 * tangent_kn * d * d + f_star * d;
    }
    return u;
}

FormulaResult<NonlinearRope> calibrate_nonlinear_rope(double impact_force_kn, double dynamic_elongation_pct,
                                                      double mass_kg) {
    if (!(impact_force_kn > 0.0 && dynamic_elongation_pct >= 1.0 && dynamic_elongation_pct <= 60.0 &&
          mass_kg > 0.0)) {
        return formula_error("impact_force_kn > 0, 1 <= dynamic_elongation_pct <= 60, mass_kg > 0 required");
    }
    const double eps = dynamic_elongation_pct / 100.0;
    const double w = weight_kn(mass_kg);
    // Four times the energy of the drop per unit length, W (1.772 + eps*): the
    // law must store it at eps* (a eps*^2 / 2 + b eps*^4 / 4) and give F* there.
    const double e = (kStandardDropFactor + eps) * w * 4.0;
    const double a = (e - impact_force_kn * eps) / (eps * eps);
    if (a <= 0.0) return formula_error("spec inconsistent: derived initial stiffness non-positive");
    const double b = (impact_force_kn * 2.0 * eps - e) / (eps * eps * (eps * eps));
    const double tangent = floored_at(3.0 * b * eps * eps + a, 1.0);
    return NonlinearRope{a, b, eps, tangent};
}

double nonlinear_peak_force(double mass_kg, double fall_factor, const NonlinearRope& rope, double belay_friction) {
    const double w = weight_kn(mass_kg);
    const double ff = clamped(fall_factor, 0.0, 2.0);
    const double mu = floored_at(belay_friction, 0.0);
    // At strain eps the rope holds less than the fall has released: W (ff + eps).
    auto short_of_energy = [&](double eps) { return rope.energy_at_strain(eps) < (ff + eps) * w; };

    double hi = floored_at(rope.eps_star, 0.1);
    while (short_of_energy(hi)) {
        hi *= 2.0;
        if (hi > 100.0) return std::numeric_limits<double>::quiet_NaN();
    }
    double lo = 1e-9;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) * 0.5;
        if (short_of_energy(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double peak = rope.force_at_strain((lo + hi) * 0.5);
    return peak * (mu > 0.9 ? kCappedTransmission : 1.0 - mu);
}

std::vector<double> integrate_nonlinear_force_curve(double mass_kg, double fall_distance_m, double rope_out_m,
                                                    const NonlinearRope& rope, double damping_coeff,
                                                    double timestep_ms) {
    const double dt = floored_at(timestep_ms / 1000.0, 1e-6);
    const std::uint64_t limit = sample_limit(3.0, dt, 3000.0, 3000000.0);
    const double m = floored_at(mass_kg, 1.0);
    const double len = floored_at(rope_out_m, 0.01);
    // Damping ratio times the critical damping of the initial stiffness a * 1000 / L.
    const double c = std::sqrt(rope.a_kn * 1000.0 / len * m) * (2.0 * damping_coeff);

    auto force_n = [&](double x, double v) {
        return x > 0.0 ? floored_at(c * v + 1000.0 * rope.force_at_strain(x / len), 0.0) : 0.0;
    };
    auto accel = [&](double x, double v) { return kGravity - force_n(x, v) / m; };

    double x = 0.0;
    double v = std::sqrt(floored_at(fall_distance_m, 0.0) * 19.62);
    std::vector<double> curve;
    curve.reserve(1500);
    while (curve.size() < limit) {
        curve.push_back(force_n(x, v) / 1000.0);
        if (v < 0.0 && x <= 0.0) break;  // rising with the rope slack: the catch is over
        rk4_catch_step(x, v, dt, accel);
    }
    return curve;
}

}  // namespace corvane::mechanics
