#pragma once
// Closed-form formulas of a lead fall on a dynamic rope and the force-time
// curve of the catch. Every function is a pure function of its arguments:
// the sweeps run them on worker threads, the C face calls them directly.
//
// Units: kg, m, kN at the interfaces (the integrator works in N), timestep in
// ms. Rope stiffness is length-normalised: force per unit strain in kN, so a
// rope of length L out has the spring rate stiffness * 1000 / L in N/m.
#include <cstdint>
#include <vector>

#include "math/bounds.hpp"
#include "mechanics/catch_step.hpp"
#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

inline constexpr double kGravity = 9.81;

// Fall distance over rope out, kept in [0, 2]. Rejects rope_out <= 0 (also
// -0.0) with "rope_out must be > 0"; a NaN rope_out gives NaN.
FormulaResult<double> fall_factor(double fall_distance, double rope_out);

// Peak impact force (kN) of the UIAA 101 / EN 892 energy model:
// F = (sqrt(2 W ff k + W^2) + W) * (1 - mu), W the climber's weight in kN.
double uiaa_peak_force(double mass_kg, double fall_factor, double rope_stiffness_kn, double belay_friction);

// One catch integrated by classic RK4 as a damped spring that pulls only while
// taut. integrate_force_curve drives it; it is public so that the step can be
// timed on its own.
struct DampedRopeCatch {
    double dt;                 // s
    std::uint64_t step_limit;  // number of samples at most
    double k;                  // spring rate, N/m
    double m;                  // kg
    double c;                  // damping, N*s/m
    double x = 0.0;            // rope extension, m, positive downward
    double v;                  // m/s, positive downward

    DampedRopeCatch(double mass_kg, double fall_distance_m, double rope_out_m, double rope_stiffness_kn,
                    double damping_coeff, double timestep_ms);

    // Rope tension now, N (0 while slack).
    double force_n() const {
        return x > 0.0 ? floored_at(c * v + k * x, 0.0) : 0.0;
    }
    // The climber is rising again with the rope slack: the catch is over.
    bool rebounded() const { return v < 0.0 && x <= 0.0; }
    // Advances one step of dt.
    void step() {
        rk4_catch_step(x, v, dt, [this](double xi, double vi) { return accel(xi, vi); });
    }

private:
    double accel(double xi, double vi) const {
        return xi > 0.0 ? kGravity - (c * vi + k * xi) / m : kGravity;
    }
};

// Rope force in kN, one sample per timestep from the moment the rope comes
// taut (the first sample is 0), until the climber rebounds with the rope
// slack or the step limit is reached. Between 1 and step_limit samples.
std::vector<double> integrate_force_curve(double mass_kg, double fall_distance_m, double rope_out_m,
                                          double rope_stiffness_kn, double damping_coeff, double timestep_ms);

// Rope length (m) under an applied force, the elongation interpolated between
// the static value (at 0.784 kN, 80 kg) and the dynamic one (at 10 kN).
double elongation(double static_pct, double dynamic_pct, double applied_force_kn, double rope_length_m);

// Rope diameter (mm) under axial load: radial compression that grows with the
// load, is smaller for a heavier sheath, and never exceeds 15 % (nor leaves
// less than 70 %) of the nominal diameter.
double diameter_under_load(double nominal_diameter_mm, double sheath_percentage, double applied_force_kn);

// Impact force on a wet rope: 12 % higher.
double apply_wet_modifier(double impact_force_kn, bool is_wet);

// Stiffness factor of nylon at a temperature: softer when warm (0.94 from
// 40 C), stiffer when cold (1.1 at 0 C, 1.7 from -30 C; NaN counts as cold).
double temperature_factor(double temp_celsius);
double apply_temperature_modifier(double stiffness_kn, double temp_celsius);

// Length-normalised stiffness (kN) implied by a rope's EN 892 test result
// (fall factor 1.772 with mass_kg): 40 when the force cannot come from a
// spring, else at least 1.
double stiffness_from_spec(double impact_force_kn, double mass_kg);

// Elongation (m) under a hanging load, scaled from the 80 kg static test.
double static_elongation_under_weight(double static_elongation_pct, double load_kg, double rope_length_m);

// Peak impact force (kN) of a top-rope catch: the slack, doubled, over the
// rope length is the fall factor.
double top_rope_impact_force(double rope_stiffness_kn, double climber_mass_kg, double slack_m,
                             double rope_length_m, double belay_friction);

}  // namespace corvane::mechanics
