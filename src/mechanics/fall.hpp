#pragma once
// Closed-form formulas of a lead fall on a dynamic rope and the force-time
// curve of the catch. Every function is a pure function of its arguments:
// the sweeps run them on worker threads, the C face calls them directly.
//
// Units: kg, m, kN at the interfaces (the integrator works in N), timestep in
// ms. Rope stiffness is length-normalised: force per unit strain in kN, so a
// rope of length L out has the spring rate stiffness * 1000 / L in N/m.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "math/bounds.hpp"
#include "math/double_lanes.hpp"
#include "mechanics/catch_step.hpp"
#include "mechanics/formula_result.hpp"
#include "mechanics/sample_list.hpp"

namespace corvane::mechanics {

inline constexpr double kGravity = 9.81;
// The largest fall factor a lead fall can have: twice the rope out.
inline constexpr double kMaxFallFactor = 2.0;
// Samples a force curve has room for before it first grows.
inline constexpr std::size_t kFirstCurveRoom = 1500;

// The weight (kN) of a mass (kg).
template <class T>
T weight_kn(const T& mass_kg) {
    return mass_kg * kGravity / 1000.0;
}

// Fall distance over rope out, kept in [0, 2]. Rejects rope_out <= 0 (also
// -0.0) with "rope_out must be > 0"; a NaN rope_out gives NaN.
FormulaResult<double> fall_factor(double fall_distance, double rope_out);

// Peak impact force (kN) of the UIAA 101 / EN 892 energy model:
// F = (sqrt(2 W ff k + W^2) + W) * (1 - mu), W the climber's weight in kN.
double uiaa_peak_force(double mass_kg, double fall_factor, double rope_stiffness_kn, double belay_friction);

// The same formula with the climber, the rope and the belay fixed, for many
// fall factors: at(ff) is uiaa_peak_force(mass_kg, ff, rope_stiffness_kn,
// belay_friction) to the bit, for T = double or lane by lane for T =
// DoubleLanes (several falls side by side).
class UiaaPeakForce {
public:
    UiaaPeakForce(double mass_kg, double rope_stiffness_kn, double belay_friction)
        : w_(weight_kn(mass_kg)),
          k_(floored_at(rope_stiffness_kn, 0.0)),
          transmitted_(transmitted_fraction(raised_to(belay_friction, 0.0))) {}

    template <class T>
    T at(const T& fall_factor) const {
        using std::sqrt;
        const T ff = clamped(fall_factor, T(0.0), T(kMaxFallFactor));
        return (sqrt((w_ + w_) * ff * k_ + w_ * w_) + w_) * transmitted_;
    }

private:
    // The device never absorbs more than 90 %; 1 - 0.9 is the double written out.
    static double transmitted_fraction(double mu) { return mu > 0.9 ? 0.09999999999999998 : 1.0 - mu; }

    double w_;            // the climber's weight, kN
    double k_;            // stiffness, kN
    double transmitted_;  // the fraction the belay passes on
};

// A catch integrated by classic RK4 as a damped spring that pulls only while
// taut: its coefficients and state. T is double for one catch, or DoubleLanes
// for several catches stepped side by side, each lane computing exactly what
// a catch of its own computes.
template <class T>
struct DampedSpringCatch {
    T dt;  // s
    T k;   // spring rate, N/m
    T m;   // kg
    T c;   // damping, N*s/m
    T x;   // rope extension, m, positive downward
    T v;   // m/s, positive downward

    // Rope tension now, N (0 while slack).
    T force_n() const { return select(x > T(0.0), floored_at(c * v + k * x, T(0.0)), T(0.0)); }
    // The climber is rising again with the rope slack: the catch is over.
    decltype(T() < T()) rebounded() const { return (v < T(0.0)) & (x <= T(0.0)); }
    // Advances one step of dt.
    void step() {
        rk4_catch_step(x, v, dt, [this](const T& xi, const T& vi) { return accel(xi, vi); });
    }

private:
    T accel(const T& xi, const T& vi) const {
        return select(xi > T(0.0), T(kGravity) - (c * vi + k * xi) / m, T(kGravity));
    }
};

// One catch from its parameters, with the number of samples it may write.
// integrate_force_curve drives it; it is public so that the step can be timed
// on its own and so that batches can step several side by side.
struct DampedRopeCatch : DampedSpringCatch<double> {
    std::uint64_t step_limit;

    DampedRopeCatch(double mass_kg, double fall_distance_m, double rope_out_m, double rope_stiffness_kn,
                    double damping_coeff, double timestep_ms);
};

// Rope force in kN, one sample per timestep from the moment the rope comes
// taut (the first sample is 0), until the climber rebounds with the rope
// slack or the step limit is reached. Between 1 and step_limit samples.
SampleList integrate_force_curve(double mass_kg, double fall_distance_m, double rope_out_m, double rope_stiffness_kn,
                                 double damping_coeff, double timestep_ms);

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
