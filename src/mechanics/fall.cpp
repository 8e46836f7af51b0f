#include "mechanics/fall.hpp"

#include <cmath>

#include "mechanics/sample_limit.hpp"

namespace corvane::mechanics {

namespace {

// The EN 892 test mass (kg) and its weight (kN), the force at which the
// static elongation is measured.
constexpr double kTestMassKg = 80.0;
constexpr double kStaticTestForceKn = 0.784;
constexpr double kDynamicTestForceKn = 10.0;
// Fall factor of the EN 892 dynamic test.
constexpr double kTestFallFactor = 1.772;

}  // namespace

FormulaResult<double> fall_factor(double fall_distance, double rope_out) {
    if (rope_out <= 0.0) return formula_error("rope_out must be > 0");
    return clamped(fall_distance / rope_out, 0.0, kMaxFallFactor);
}

double uiaa_peak_force(double mass_kg, double fall_factor, double rope_stiffness_kn, double belay_friction) {
    return UiaaPeakForce(mass_kg, rope_stiffness_kn, belay_friction).at(fall_factor);
}

DampedRopeCatch::DampedRopeCatch(double mass_kg, double fall_distance_m, double rope_out_m, double rope_stiffness_kn,
                                 double damping_coeff, double timestep_ms) {
    dt = floored_at(timestep_ms / 1000.0, 1e-6);
    step_limit = sample_limit(3.0, dt, 3000.0, 3'000'000.0);
    k = rope_stiffness_kn * 1000.0 / floored_at(rope_out_m, 0.01);
    m = floored_at(mass_kg, 1.0);
    c = std::sqrt(m * k) * (2.0 * damping_coeff);
    x = 0.0;
    v = std::sqrt(floored_at(fall_distance_m, 0.0) * 19.62);  // free-fall speed, sqrt(2 g d)
}

SampleList integrate_force_curve(double mass_kg, double fall_distance_m, double rope_out_m, double rope_stiffness_kn,
                                 double damping_coeff, double timestep_ms) {
    DampedRopeCatch rope(mass_kg, fall_distance_m, rope_out_m, rope_stiffness_kn, damping_coeff, timestep_ms);
    SampleList samples(kFirstCurveRoom);
    while (samples.size() < rope.step_limit) {
        samples.push_back(rope.force_n() / 1000.0);
        if (rope.rebounded()) break;
        rope.step();
    }
    return samples;
}

double elongation(double static_pct, double dynamic_pct, double applied_force_kn, double rope_length_m) {
    double pct;
    if (applied_force_kn <= kStaticTestForceKn) {
        pct = static_pct;
    } else if (applied_force_kn >= kDynamicTestForceKn) {
        pct = dynamic_pct;
    } else {
        // 9.216 kN is the span between the two test forces.
        pct = static_pct + (dynamic_pct - static_pct) * (applied_force_kn - kStaticTestForceKn) / 9.216;
    }
    return rope_length_m * (pct / 100.0 + 1.0);
}

double diameter_under_load(double nominal_diameter_mm, double sheath_percentage, double applied_force_kn) {
    const double sheath = clamped(sheath_percentage / 100.0, 0.2, 0.6);
    const double reduction = (sheath * -0.5 + 1.0) * 0.0025 * nominal_diameter_mm * applied_force_kn;
    const double capped = smaller_of(reduction, 0.15 * nominal_diameter_mm);
    return larger_of(nominal_diameter_mm - capped, 0.7 * nominal_diameter_mm);
}

double apply_wet_modifier(double impact_force_kn, bool is_wet) {
    return is_wet ? impact_force_kn * 1.12 : impact_force_kn;
}

double temperature_factor(double temp_celsius) {
    if (temp_celsius >= 20.0) return 1.0 - 0.003 * smaller_of(temp_celsius - 20.0, 20.0);
    if (temp_celsius >= 0.0) return 1.0 + 0.005 * (20.0 - temp_celsius);
    // Below freezing; a NaN temperature lands here and counts as the coldest.
    return 1.1 + 0.02 * smaller_of(-temp_celsius, 30.0);
}

double apply_temperature_modifier(double stiffness_kn, double temp_celsius) {
    return stiffness_kn * temperature_factor(temp_celsius);
}

double stiffness_from_spec(double impact_force_kn, double mass_kg) {
    const double w = weight_kn(mass_kg);
    const double f = larger_of(impact_force_kn, w + 0.01);
    // Energy balance of the test fall: (F - W)^2 - W^2 = 2 W ff k.
    const double num = (f - w) * (f - w) - w * w;
    const double den = (w + w) * kTestFallFactor;
    if (num <= 0.0 || den <= 0.0) return 40.0;
    return floored_at(num / den, 1.0);
}

double static_elongation_under_weight(double static_elongation_pct, double load_kg, double rope_length_m) {
    return static_elongation_pct * floored_at(load_kg / kTestMassKg, 0.0) / 100.0 * rope_length_m;
}

double top_rope_impact_force(double rope_stiffness_kn, double climber_mass_kg, double slack_m, double rope_length_m,
                             double belay_friction) {
    const double ff = capped_at(floored_at(2.0 * slack_m, 0.01) / floored_at(rope_length_m, 0.1), kMaxFallFactor);
    // The closed form caps the friction at 0.9 the same way, so the lead-fall
    // formula serves as is.
    return uiaa_peak_force(climber_mass_kg, ff, rope_stiffness_kn, belay_friction);
}

}  // namespace corvane::mechanics
