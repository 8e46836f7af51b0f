// C face of the lead-fall formulas: the same cores as the Python functions,
// with a sentinel where Python raises and the three rope-condition steps of an
// impact force folded into one call.
#include <algorithm>
#include <cstddef>

#include "capi/boundary.hpp"
#include "corvane.h"
#include "mechanics/fall.hpp"

namespace mech = corvane::mechanics;
using corvane::capi::guarded;

// When the core's result is not ok, this returns -1.0 instead of a value.
extern "C" double corvane_compute_fall_factor(double fall_distance, double rope_out) {
    return guarded([&] {
        const auto factor = mech::fall_factor(fall_distance, rope_out);
        return factor.ok() ? factor.value() : -1.0;
    });
}

extern "C" int32_t corvane_compute_force_curve(double mass_kg, double fall_distance_m, double rope_out_m,
                                               double rope_stiffness_kn, double damping_coeff, double timestep_ms,
                                               double* out, int32_t out_len) {
    // Without a buffer or with a length of zero or less, no curve is integrated and 0 samples are
    // reported.
    if (out == nullptr || out_len <= 0) return 0;
    return guarded([&] {
        const mech::SampleList curve = mech::integrate_force_curve(mass_kg, fall_distance_m, rope_out_m,
                                                                   rope_stiffness_kn, damping_coeff, timestep_ms);
        // The curve is cut to fit the buffer: 500 samples into an `out_len` of 200 writes the
        // first 200 and returns 200. Since n ≤ `out_len`, the cast back to int32_t cannot
        // overflow.
        const std::size_t n = std::min(curve.size(), static_cast<std::size_t>(out_len));
        std::copy_n(curve.begin(), n, out);
        return static_cast<int32_t>(n);
    });
}

extern "C" double corvane_compute_impact_force(double mass_kg, double fall_factor, double stiffness_kn,
                                               double belay_friction, int32_t is_wet, double temp_celsius) {
    return guarded([&] {
        // Temperature changes the stiffness before the peak-force formula reads it; wetness then
        // scales the resulting force.
        const double stiffness = mech::apply_temperature_modifier(stiffness_kn, temp_celsius);
        const double force = mech::uiaa_peak_force(mass_kg, fall_factor, stiffness, belay_friction);
        // Any nonzero `is_wet` counts as wet.
        return mech::apply_wet_modifier(force, is_wet != 0);
    });
}

extern "C" double corvane_static_elongation(double static_pct, double load_kg, double rope_length_m) {
    return guarded([&] { return mech::static_elongation_under_weight(static_pct, load_kg, rope_length_m); });
}
