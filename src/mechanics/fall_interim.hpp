/*
 * Gives the peak impact force of a lead fall in closed form and the force-time curve of its catch,
 * both inline functions of their arguments alone. uiaa_peak_force uses the energy model with the
 * fall factor kept in [0, 2], and the belay passes on 1 - mu, or 1 - 0.9 once mu exceeds 0.9.
 * integrate_force_curve treats the rope as a damped spring that pulls only while taut, advances it
 * by classic RK4 and records the tension once per step.
 */
#pragma once
// TEMPORARY stand-in for mechanics/fall.hpp (peak force and force curve of a
// lead fall), which is being written on another branch. Delete this file and
// include mechanics/fall.hpp once that header is on main.
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/bounds.hpp"

namespace corvane::mechanics {

inline constexpr double kGravity = 9.81;

inline double uiaa_peak_force(double mass_kg, double fall_factor, double rope_stiffness_kn, double belay_friction) {
    const double w = mass_kg * 9.81 / 1000.0;
    const double ff = clamped(fall_factor, 0.0, 2.0);
    const double k = floored_at(rope_stiffness_kn, 0.0);
    const double mu = raised_to(belay_friction, 0.0);
    const double t = mu > 0.9 ? 1.0 - 0.9 : 1.0 - mu;
    return (std::sqrt((w + w) * ff * k + w * w) + w) * t;
}

inline std::vector<double> integrate_force_curve(double mass_kg, double fall_distance_m, double rope_out_m,
                                                 double rope_stiffness_kn, double damping_coeff, double timestep_ms) {
    const double dt = floored_at(timestep_ms / 1000.0, 1e-6);
    // The limit is enough steps for 3 s of catch, kept within [3000, 3000000]: a 1 ms step gives
    // 3000 samples and 0.1 ms gives 30000. A negative or NaN count is read as 0 and then raised to
    // 3000.
    const double steps = std::ceil(3.0 / dt);
    std::uint64_t n = steps > 0.0 ? static_cast<std::uint64_t>(steps) : 0;
    n = capped_at<std::uint64_t>(floored_at<std::uint64_t>(n, 3000), 3000000);
    const double k = rope_stiffness_kn * 1000.0 / floored_at(rope_out_m, 0.01);
    const double m = floored_at(mass_kg, 1.0);
    // The damping ratio times the critical damping 2 sqrt(m k).
    const double c = std::sqrt(m * k) * (2.0 * damping_coeff);
    double x = 0.0;
    // 19.62 is 2 g, so v is the free-fall speed sqrt(2 g d) at the moment the rope comes taut.
    double v = std::sqrt(floored_at(fall_distance_m, 0.0) * 19.62);
    auto accel = [&](double xi, double vi) { return xi > 0.0 ? 9.81 - (c * vi + k * xi) / m : 9.81; };
    std::vector<double> out;
    out.reserve(1500);
    while (out.size() < n) {
        out.push_back((x > 0.0 ? floored_at(c * v + k * x, 0.0) : 0.0) / 1000.0);
        // Stops once the climber rises with the rope slack, after that sample is recorded, so
        // there is always at least one sample.
        if (v < 0.0 && x <= 0.0) break;
        const double h = 0.5 * dt;
        const double a1 = accel(x, v);
        const double v2 = v + h * a1;
        const double a2 = accel(x + h * v, v2);
        const double v3 = v + h * a2;
        const double a3 = accel(x + h * v2, v3);
        const double v4 = v + dt * a3;
        const double a4 = accel(x + dt * v3, v4);
        const double nx = x + (v + 2.0 * v2 + 2.0 * v3 + v4) * dt / 6.0;
        v = v + (a1 + 2.0 * a2 + 2.0 * a3 + a4) * dt / 6.0;
        // Extension is kept at 0 or above, so a slack rope pulls nothing.
        x = floored_at(nx, 0.0);
    }
    return out;
}

}  // namespace corvane::mechanics
