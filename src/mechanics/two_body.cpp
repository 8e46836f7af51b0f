/*
 * Simulates one lead-fall catch twice with the same semi-implicit Euler integrator: once with a
 * belayer of finite mass whom the rope can lift, and once with an infinite mass standing for a
 * rigid anchor. two_body_catch checks its inputs, clamps the timestep and turns top-piece friction
 * into a capstan transmission factor. It then runs the live catch, which also records the
 * climber-side force curve, and the rigid catch without a curve. The rigid peak is the reference
 * for the percentage by which the belayer's movement lowers the climber's peak.
 */
#include "mechanics/two_body.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "math/bounds.hpp"
#include "mechanics/fall.hpp"
#include "mechanics/sample_limit.hpp"

namespace corvane::mechanics {

namespace {

// Running maxima of one integration: tensions in kN on each rope side and at the top piece, which
// carries both sides, and the belayer's highest lift in metres.
struct CatchPeaks {
    double climber_kn = 0.0;
    double belay_kn = 0.0;
    double top_piece_kn = 0.0;
    double lift_m = 0.0;
};

// One catch by semi-implicit Euler, belayer before climber. An infinite
// belayer mass is the rigid anchor. The climber-side force curve goes into
// `curve` when one is given.
CatchPeaks integrate_two_body(double climber_kg, double belayer_kg, double fall_distance_m, double rope_m,
                              double stiffness_kn, double damping_ratio, double transmission, double dt,
                              std::vector<double>* curve) {
    const double k = stiffness_kn * 1000.0;  // N per unit strain
    // Damping coefficient is damping_ratio times the critical value 2·sqrt(k/L·m) at the initial
    // rope length; e.g. 20 kN, 10 m, 80 kg, ratio 0.1: sqrt(2000·80) = 400, times 0.2 gives 80
    // N·s/m.
    const double c = std::sqrt(k / rope_m * climber_kg) * (2.0 * damping_ratio);
    // The loop ends after this many samples even when the climber has not yet rebounded.
    const std::uint64_t limit = sample_limit(5.0, dt, 3000.0, 5000000.0);
    if (curve != nullptr) curve->reserve(2048);
    // An infinite mass makes the belayer branch skip, so y_b stays 0 and the rope end behaves as a
    // fixed anchor.
    const bool belayer_can_move = std::isfinite(belayer_kg);

    double x_c = 0.0;  // climber drop, m, down positive
    // Speed when the rope comes taut is sqrt(2·9.81·h), with a negative fall counted as 0; e.g. 4
    // m gives about 8.86 m/s.
    double v_c = std::sqrt(floored_at(fall_distance_m, 0.0) * 19.62);
    double y_b = 0.0;  // belayer lift, m, up positive
    double v_b = 0.0;
    CatchPeaks peaks;
    for (std::uint64_t samples = 1;; ++samples) {
        const double stretch = x_c - y_b;
        // Slack rope carries nothing; a taut rope gives damping on the closing speed plus a spring
        // term whose length grows with the belayer's lift, floored at 0 so the rope never pushes.
        const double t_c =
            stretch <= 0.0 ? 0.0
                           : floored_at((v_c - v_b) * c + k / floored_at(rope_m + y_b, 0.01) * stretch, 0.0);
        // The curve gets this sample before the end test, so the last sample is included.
        if (curve != nullptr) curve->push_back(t_c / 1000.0);
        // Capstan friction passes only this fraction to the belayer side.
        const double t_b = transmission * t_c;
        peaks.climber_kn = larger_of(peaks.climber_kn, t_c / 1000.0);
        peaks.belay_kn = larger_of(peaks.belay_kn, t_b / 1000.0);
        peaks.top_piece_kn = larger_of(peaks.top_piece_kn, (t_c + t_b) / 1000.0);
        peaks.lift_m = larger_of(peaks.lift_m, y_b);
        if (v_c < 0.0 && stretch <= 0.0) break;  // rising with the rope slack: the catch is over
        // The belayer leaves the ground once the rope outweighs them.
        if (belayer_can_move && (y_b > 0.0 || t_b > kGravity * belayer_kg)) {
            // Velocity is updated first and the position then uses the new velocity, which is what
            // makes the step semi-implicit.
            v_b += (t_b / belayer_kg - kGravity) * dt;
            y_b += dt * v_b;
            // The ground stops the belayer: the lift cannot go below 0, and a downward speed is
            // dropped on landing.
            if (y_b <= 0.0) {
                y_b = 0.0;
                if (v_b < 0.0) v_b = 0.0;
            }
        }
        // The climber is updated after the belayer but with t_c from the start of this step.
        v_c += (kGravity - t_c / climber_kg) * dt;
        x_c += dt * v_c;
        if (samples >= limit) break;
    }
    return peaks;
}

}  // namespace

FormulaResult<TwoBodyResult> two_body_catch(double climber_kg, double belayer_kg, double fall_distance_m,
                                            double climber_side_rope_m, double rope_stiffness_kn,
                                            double damping_ratio, double mu_top, double theta_top_deg,
                                            double timestep_ms) {
    // Written as a negated conjunction, so a NaN in any of these values is also rejected.
    if (!(climber_kg > 0.0 && belayer_kg > 0.0 && climber_side_rope_m > 0.0 && rope_stiffness_kn > 0.0)) {
        return formula_error("masses, climber_side_rope_m and rope_stiffness_kn must be > 0");
    }
    // The step in seconds is kept within 1e-6 to 0.001; e.g. 0.5 ms becomes 0.0005 s.
    const double dt = capped_at(floored_at(timestep_ms / 1000.0, 1e-6), 0.001);
    const double theta = floored_at(theta_top_deg, 0.0);
    // Bends beyond 180° count as 180°; e.g. 90° with mu 0.2 gives exp(-0.2·1.5708) ≈ 0.73
    // transmitted.
    const double theta_rad = theta > 180.0 ? std::numbers::pi : theta * 0.017453292519943295;
    const double transmission = std::exp(theta_rad * -floored_at(mu_top, 0.0));

    TwoBodyResult out;
    const CatchPeaks live = integrate_two_body(climber_kg, belayer_kg, fall_distance_m, climber_side_rope_m,
                                               rope_stiffness_kn, damping_ratio, transmission, dt,
                                               &out.force_curve_kn);
    // Same fall against an immovable anchor, used only for its climber peak.
    const CatchPeaks rigid = integrate_two_body(climber_kg, std::numeric_limits<double>::infinity(),
                                                fall_distance_m, climber_side_rope_m, rope_stiffness_kn,
                                                damping_ratio, transmission, dt, nullptr);
    out.peak_climber_kn = live.climber_kn;
    out.peak_belay_kn = live.belay_kn;
    out.peak_top_piece_kn = live.top_piece_kn;
    out.max_belayer_lift_m = live.lift_m;
    out.peak_fixed_anchor_kn = rigid.climber_kn;
    // E.g. live 6 kN against rigid 8 kN gives 25 %; a rigid peak below 1e-9 kN reports 0 rather
    // than dividing by it.
    out.reduction_pct =
        rigid.climber_kn > 1e-9 ? (1.0 - live.climber_kn / rigid.climber_kn) * 100.0 : 0.0;
    // Reports the clamped step that was actually used, not the requested one.
    out.timestep_ms = dt * 1000.0;
    return out;
}

}  // namespace corvane::mechanics
