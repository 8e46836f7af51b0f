#pragma once
// A lead-fall catch in which the belayer is a second mass that the rope can
// lift. Climber and belayer are coupled by the rope over the top piece, where
// capstan friction passes only a fraction of the climber-side tension on to
// the belayer side. The same fall held by a rigid anchor is the reference.
#include <vector>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

struct TwoBodyResult {
    double peak_climber_kn;
    double peak_belay_kn;
    double peak_top_piece_kn;
    double max_belayer_lift_m;
    double peak_fixed_anchor_kn;
    double reduction_pct;
    std::vector<double> force_curve_kn;
    double timestep_ms;
};

// Catch of a climber falling fall_distance_m before the rope (climber_side_rope_m
// from the top piece, length-normalised stiffness in kN) comes taut, with
// damping_ratio and friction mu_top over a top-piece bend of
// theta_top_deg; integrated with a step of timestep_ms (kept within 1 us to
// 1 ms). Rejects a non-positive mass, rope length or stiffness with
// "masses, climber_side_rope_m and rope_stiffness_kn must be > 0".
FormulaResult<TwoBodyResult> two_body_catch(double climber_kg, double belayer_kg, double fall_distance_m,
                                            double climber_side_rope_m, double rope_stiffness_kn,
                                            double damping_ratio, double mu_top, double theta_top_deg,
                                            double timestep_ms);

}  // namespace corvane::mechanics
