#include "mechanics/nonlinear_rope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

using corvane::mechanics::calibrate_nonlinear_rope;
using corvane::mechanics::integrate_nonlinear_force_curve;
using corvane::mechanics::nonlinear_peak_force;
using corvane::mechanics::NonlinearRope;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

NonlinearRope single_rope() { return calibrate_nonlinear_rope(8.8, 33.0, 80.0).value(); }

TEST(NonlinearRopeCalibration, PublishedSpecGivesCubicThroughTheTestPoint) {
    const NonlinearRope r = single_rope();
    EXPECT_NEAR(r.a_kn, 33.9265, 1e-4);
    EXPECT_NEAR(r.b_kn, -66.6654, 1e-4);
    EXPECT_EQ(r.eps_star, 0.33);
    EXPECT_NEAR(r.tangent_kn, 12.1470, 1e-4);
    // The defining conditions: the published force at eps*, and the energy of
    // the standard drop, W (1.772 + eps*), stored there.
    const double w = 80.0 * 9.81 / 1000.0;
    EXPECT_NEAR(r.force_at_strain(0.33), 8.8, 1e-12);
    EXPECT_NEAR(r.energy_at_strain(0.33), w * (1.772 + 0.33), 1e-12);
    // The tangent is the slope of the cubic at eps*.
    EXPECT_NEAR(r.tangent_kn, 3.0 * r.b_kn * 0.33 * 0.33 + r.a_kn, 1e-12);
}

TEST(NonlinearRopeCalibration, TangentNeverBelowOne) {
    // 5 kN at 40 %: the cubic has turned down at eps*, so its slope there is below 1.
    const NonlinearRope r = calibrate_nonlinear_rope(5.0, 40.0, 80.0).value();
    EXPECT_LT(3.0 * r.b_kn * 0.4 * 0.4 + r.a_kn, 1.0);
    EXPECT_EQ(r.tangent_kn, 1.0);
}

TEST(NonlinearRopeCalibration, RejectsOutOfRangeSpecs) {
    const std::string range = "impact_force_kn > 0, 1 <= dynamic_elongation_pct <= 60, mass_kg > 0 required";
    const std::string inconsistent = "spec inconsistent: derived initial stiffness non-positive";
    struct Case { double force, pct, mass; const std::string* message; };
    const Case cases[] = {
        {8.8, 0.5, 80.0, &range},  {8.8, 61.0, 80.0, &range},  {0.0, 33.0, 80.0, &range},
        {8.8, 33.0, 0.0, &range},  {-1.0, 33.0, 80.0, &range}, {8.8, kNaN, 80.0, &range},
        {kNaN, 33.0, 80.0, &range}, {8.8, 33.0, kNaN, &range},
        // A force far above what the drop's energy can produce at that elongation.
        {200.0, 5.0, 80.0, &inconsistent}, {kInf, 33.0, 80.0, &inconsistent},
    };
    for (const auto& c : cases) {
        const auto r = calibrate_nonlinear_rope(c.force, c.pct, c.mass);
        ASSERT_FALSE(r.ok()) << c.force << " " << c.pct << " " << c.mass;
        EXPECT_EQ(r.error().message, *c.message);
    }
    // The range ends themselves are accepted.
    EXPECT_TRUE(calibrate_nonlinear_rope(8.8, 60.0, 80.0).ok());
    EXPECT_TRUE(calibrate_nonlinear_rope(2.0, 1.0, 80.0).ok());
}

TEST(NonlinearRopeLaw, ForceAndEnergyPiecewise) {
    const NonlinearRope r{30.0, -50.0, 0.3, 16.5};
    const double f_star = -50.0 * 0.027 + 30.0 * 0.3;  // 7.65
    struct Case { double eps, force, energy; };
    const Case cases[] = {
        {-1.0, 0.0, 0.0},
        {0.0, 0.0, 0.0},
        {0.1, -50.0 * 0.001 + 3.0, -50.0 * 1e-4 / 4 + 30.0 * 0.01 / 2},
        {0.3, f_star, -50.0 * 0.0081 / 4 + 30.0 * 0.09 / 2},
        // Beyond eps*: the tangent line, and the energy of the cubic part plus the trapezoid.
        {0.5, f_star + 0.2 * 16.5, -50.0 * 0.0081 / 4 + 30.0 * 0.09 / 2 + 0.5 * 16.5 * 0.04 + f_star * 0.2},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(r.force_at_strain(c.eps), c.force, 1e-12) << c.eps;
        EXPECT_NEAR(r.energy_at_strain(c.eps), c.energy, 1e-12) << c.eps;
    }
    EXPECT_TRUE(std::isnan(r.force_at_strain(kNaN)));
}

TEST(NonlinearPeakForce, EnergyBalanceAndTransmission) {
    const NonlinearRope r = single_rope();
    // The calibration drop returns the published force.
    EXPECT_NEAR(nonlinear_peak_force(80.0, 1.772, r, 0.0), 8.8, 1e-9);
    const double ff1 = nonlinear_peak_force(80.0, 1.0, r, 0.0);
    EXPECT_NEAR(ff1, 7.3942, 1e-4);
    struct Case { double ff, friction, factor; };
    const Case cases[] = {
        {1.0, 0.35, 0.65}, {1.0, 5.0, 1.0 - 0.9}, {1.0, 0.9, 1.0 - 0.9},
        {1.0, -0.5, 1.0}, {1.0, kNaN, 1.0},  // no friction
        {3.0, 0.0, 0.0},  // fall factor 3 counts as 2
    };
    for (const auto& c : cases) {
        const double expected = c.ff == 3.0 ? nonlinear_peak_force(80.0, 2.0, r, 0.0) : ff1 * c.factor;
        EXPECT_EQ(nonlinear_peak_force(80.0, c.ff, r, c.friction), expected) << c.ff << " " << c.friction;
    }
    // The peak strain solves m g (ff + eps) = U(eps).
    const double w = 80.0 * 9.81 / 1000.0;
    const NonlinearRope linear{20.0, 0.0, 10.0, 20.0};
    // Pure spring a eps: eps^2 a / 2 = W (ff + eps)  =>  F = W + sqrt(W^2 + 2 a W ff), the closed form.
    EXPECT_NEAR(nonlinear_peak_force(80.0, 0.4, linear, 0.0), w + std::sqrt(w * w + 2.0 * 20.0 * w * 0.4), 1e-12);
}

TEST(NonlinearPeakForce, NoRootBelowStrainHundredIsNaN) {
    // A rope that barely stiffens cannot stop a heavy fall before strain 100.
    const NonlinearRope soft{1e-3, 0.0, 0.5, 1e-3};
    EXPECT_TRUE(std::isnan(nonlinear_peak_force(80.0, 1.0, soft, 0.0)));
    EXPECT_TRUE(std::isnan(nonlinear_peak_force(80.0, 1.0, soft, 0.5)));
}

TEST(NonlinearForceCurve, UndampedPeakMatchesClosedForm) {
    // A pure spring (b = 0, eps* far away): the RK4 peak meets W + sqrt(W^2 + 2 W k ff).
    const NonlinearRope linear{20.0, 0.0, 10.0, 20.0};
    const auto curve = integrate_nonlinear_force_curve(80.0, 4.0, 10.0, linear, 0.0, 0.1);
    double peak = 0.0;
    for (double f : curve) peak = std::max(peak, f);
    EXPECT_NEAR(peak, 4.414223, 1e-4);
    EXPECT_EQ(curve.front(), 0.0);
    // It ends when the climber rebounds with the rope slack, long before 3 s.
    EXPECT_LT(curve.size(), 30000u);
    EXPECT_EQ(curve.back(), 0.0);
}

TEST(NonlinearForceCurve, DampedCatchOfCalibratedRope) {
    const NonlinearRope r = single_rope();
    const auto curve = integrate_nonlinear_force_curve(80.0, 4.0, 8.0, r, 0.15, 0.1);
    ASSERT_GE(curve.size(), 2u);
    EXPECT_EQ(curve[0], 0.0);
    // The second sample is almost all damping: c v with c = 0.3 sqrt(a 1000 / L m).
    const double c = 0.3 * std::sqrt(r.a_kn * 1000.0 / 8.0 * 80.0);
    EXPECT_NEAR(curve[1], c * std::sqrt(4.0 * 19.62) / 1000.0, 0.01);
    double peak = 0.0;
    for (double f : curve) peak = std::max(peak, f);
    EXPECT_NEAR(peak, 4.86, 0.01);
}

TEST(NonlinearForceCurve, SampleLimits) {
    const NonlinearRope r = single_rope();
    // Critical damping never lets the rope go slack again: the curve runs to its limit.
    struct Case { double timestep_ms; std::size_t samples; };
    const Case cases[] = {{1.0, 3000}, {5.0, 3000}, {0.5, 6000}, {0.0, 3000000}, {-1.0, 3000000}, {kNaN, 3000000}};
    for (const auto& c : cases) {
        EXPECT_EQ(integrate_nonlinear_force_curve(80.0, 2.0, 10.0, r, 1.0, c.timestep_ms).size(), c.samples)
            << c.timestep_ms;
    }
}

}  // namespace
