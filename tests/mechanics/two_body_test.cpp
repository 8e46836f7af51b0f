#include "mechanics/two_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using corvane::mechanics::two_body_catch;
using corvane::mechanics::TwoBodyResult;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The defaults of the Python face: damping 0.15, mu 0.25 over 170 degrees, 0.1 ms.
TwoBodyResult catch_with_defaults(double climber, double belayer, double fall, double rope, double stiffness) {
    return two_body_catch(climber, belayer, fall, rope, stiffness, 0.15, 0.25, 170.0, 0.1).value();
}

TEST(TwoBodyCatch, LiftedBelayerSoftensTheCatch) {
    const TwoBodyResult r = catch_with_defaults(80.0, 60.0, 3.0, 10.0, 20.0);
    EXPECT_NEAR(r.max_belayer_lift_m, 1.77, 0.01);
    EXPECT_NEAR(r.peak_climber_kn, 2.76, 0.01);
    EXPECT_NEAR(r.peak_fixed_anchor_kn, 3.26, 0.01);
    EXPECT_NEAR(r.reduction_pct, 15.0, 0.5);
    EXPECT_NEAR(r.reduction_pct, (1.0 - r.peak_climber_kn / r.peak_fixed_anchor_kn) * 100.0, 1e-12);
    // The top piece carries the climber side plus the fraction e^(-mu theta) passed on.
    const double tau = std::exp(-0.25 * 170.0 * std::numbers::pi / 180.0);
    EXPECT_NEAR(tau, 0.476, 1e-3);
    EXPECT_NEAR(r.peak_belay_kn, tau * r.peak_climber_kn, 1e-12);
    EXPECT_NEAR(r.peak_top_piece_kn, (1.0 + tau) * r.peak_climber_kn, 1e-12);
    EXPECT_EQ(r.timestep_ms, 0.1);
    EXPECT_EQ(r.force_curve_kn.front(), 0.0);
    EXPECT_EQ(*std::max_element(r.force_curve_kn.begin(), r.force_curve_kn.end()), r.peak_climber_kn);

    const TwoBodyResult heavy = catch_with_defaults(80.0, 120.0, 3.0, 10.0, 20.0);
    EXPECT_NEAR(heavy.reduction_pct, 2.0, 1.0);
    EXPECT_EQ(heavy.peak_fixed_anchor_kn, r.peak_fixed_anchor_kn);
}

TEST(TwoBodyCatch, RigidAnchorMeetsClosedFormWithoutDamping) {
    // A belayer too heavy to lift, no damping: the peak of a spring k/L caught
    // after a free fall h, W + sqrt(W^2 + 2 W k h / L) (kN).
    const double w = 80.0 * 9.81 / 1000.0;
    const double closed = w + std::sqrt(w * w + 2.0 * w * 20.0 * 3.0 / 10.0);
    const TwoBodyResult r = two_body_catch(80.0, 1e6, 3.0, 10.0, 20.0, 0.0, 0.25, 170.0, 0.01).value();
    EXPECT_NEAR(r.peak_fixed_anchor_kn, closed, 1e-3 * closed);
    EXPECT_EQ(r.peak_climber_kn, r.peak_fixed_anchor_kn);
    EXPECT_EQ(r.max_belayer_lift_m, 0.0);
    EXPECT_EQ(r.reduction_pct, 0.0);
}

TEST(TwoBodyCatch, StepOrderBelayerBeforeClimberSemiImplicit) {
    // A 1 kg belayer leaves the ground at the first taut sample; follow two steps by hand.
    const double dt = 0.001, k = 20000.0, rope = 10.0, mc = 80.0, mb = 1.0;
    const double c = std::sqrt(k / rope * mc) * 0.3;
    const double tau = std::exp(170.0 * 0.017453292519943295 * -0.25);
    const TwoBodyResult r = two_body_catch(mc, mb, 1.0, rope, 20.0, 0.15, 0.25, 170.0, 1.0).value();
    // Step 0: slack rope, only gravity on the climber (new velocity moves the climber).
    double vc = std::sqrt(19.62) + 9.81 * dt;
    double xc = dt * vc;
    const double tc1 = vc * c + k / rope * xc;
    // Step 1: the belayer moves first, with the tension of this step.
    const double vb = (tau * tc1 / mb - 9.81) * dt;
    const double yb = dt * vb;
    vc += (9.81 - tc1 / mc) * dt;
    xc += dt * vc;
    const double tc2 = (vc - vb) * c + k / (rope + yb) * (xc - yb);
    ASSERT_GE(r.force_curve_kn.size(), 3u);
    EXPECT_EQ(r.force_curve_kn[0], 0.0);
    EXPECT_DOUBLE_EQ(r.force_curve_kn[1], tc1 / 1000.0);
    EXPECT_DOUBLE_EQ(r.force_curve_kn[2], tc2 / 1000.0);
}

TEST(TwoBodyCatch, TimestepAndTopPieceInputs) {
    struct Case { double timestep_ms, used_ms; };
    const Case steps[] = {{5.0, 1.0}, {1.0, 1.0}, {0.1, 0.1}, {0.0, 0.001}, {-3.0, 0.001}, {kNaN, 0.001}};
    for (const auto& c : steps) {
        const auto r = two_body_catch(80.0, 60.0, 1.0, 10.0, 20.0, 0.15, 0.25, 170.0, c.timestep_ms).value();
        EXPECT_NEAR(r.timestep_ms, c.used_ms, 1e-12) << c.timestep_ms;
    }
    // Angles above 180 count as a half turn, negative ones and negative friction as none.
    struct Bend { double mu, theta_deg, tau; };
    const Bend bends[] = {
        {0.25, 250.0, std::exp(-0.25 * std::numbers::pi)},
        {0.25, -40.0, 1.0},
        {-0.25, 170.0, 1.0},
        {0.0, 170.0, 1.0},
    };
    for (const auto& b : bends) {
        const auto r = two_body_catch(80.0, 60.0, 3.0, 10.0, 20.0, 0.15, b.mu, b.theta_deg, 1.0).value();
        EXPECT_NEAR(r.peak_belay_kn, b.tau * r.peak_climber_kn, 1e-12) << b.mu << " " << b.theta_deg;
    }
}

TEST(TwoBodyCatch, SampleLimitAndNoFall) {
    // Heavy damping keeps the rope taut: the curve runs to 5 s (at least 3000 samples).
    struct Case { double timestep_ms; std::size_t samples; };
    const Case cases[] = {{1.0, 5000}, {0.5, 10000}};
    for (const auto& c : cases) {
        const auto r = two_body_catch(80.0, 200.0, 1.0, 10.0, 20.0, 2.0, 0.25, 170.0, c.timestep_ms).value();
        EXPECT_EQ(r.force_curve_kn.size(), c.samples) << c.timestep_ms;
    }
    // No free fall: the rope takes up the climber's weight from rest.
    const auto still = two_body_catch(80.0, 200.0, -1.0, 10.0, 20.0, 0.15, 0.25, 170.0, 1.0).value();
    EXPECT_GT(still.peak_climber_kn, 0.0);
    EXPECT_EQ(still.force_curve_kn[0], 0.0);
}

TEST(TwoBodyCatch, RejectsNonPositiveMassesRopeAndStiffness) {
    struct Case { double climber, belayer, rope, stiffness; };
    const Case cases[] = {{0.0, 60.0, 10.0, 20.0}, {80.0, 0.0, 10.0, 20.0}, {80.0, 60.0, 0.0, 20.0},
                          {80.0, 60.0, 10.0, -1.0}, {kNaN, 60.0, 10.0, 20.0}, {80.0, 60.0, kNaN, 20.0}};
    for (const auto& c : cases) {
        const auto r = two_body_catch(c.climber, c.belayer, 3.0, c.rope, c.stiffness, 0.15, 0.25, 170.0, 0.1);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "masses, climber_side_rope_m and rope_stiffness_kn must be > 0");
    }
}

}  // namespace
