/*
 * Checks the rope-drag model along a route of bends. It covers the capstan ratio e^(mu θ) for one
 * bend, the tension left on each segment as bends add up, the load on each piece from the two
 * strands around it, and the drag factor with its reciprocal, the fraction reaching the belay.
 * Expected values come from the same formulas written out in the tests.
 */
#include "mechanics/route_friction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using corvane::mechanics::capstan_tension_ratio;
using corvane::mechanics::route_friction;
using corvane::mechanics::route_transmission_fraction;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

double rad(double deg) { return deg * kPi / 180.0; }

// A negative or NaN friction or angle gives a ratio of 1; 0.25 × pi gives e^0.785 ≈ 2.193.
TEST(CapstanRatio, ExponentialOfFrictionTimesAngle) {
    struct Case { double mu, theta, expected; };
    const Case cases[] = {
        {0.25, kPi, 2.1933}, {0.25, 0.0, 1.0}, {0.25, -1.0, 1.0}, {-0.3, kPi, 1.0},
        {0.25, 4.0 * kPi, std::exp(kPi)},  // wraps are not limited
        {kNaN, 1.0, 1.0}, {0.25, kNaN, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(capstan_tension_ratio(c.mu, c.theta), c.expected, 1e-4 * c.expected) << c.mu << " " << c.theta;
    }
}

// Tension after bend i is the climber's tension times e^(-mu × the angle turned so far). With
// 170°, 20° and 15° at mu 0.25, 5 kN falls to 2.381, 2.182 and 2.044 kN, and the drag is e^(0.25 ×
// 205° in radians) ≈ 2.446. There is one more segment than there are bends.
TEST(RouteFriction, TensionsFallByCapstanLawAndPiecesTakeTheResultant) {
    const std::vector<double> bends{170.0, 20.0, 15.0};
    const auto r = route_friction(5.0, bends, 0.25).value();
    ASSERT_EQ(r.segment_tensions_kn.size(), 4u);
    ASSERT_EQ(r.piece_loads_kn.size(), 3u);
    double above = 5.0;
    double turned = 0.0;
    for (std::size_t i = 0; i < bends.size(); ++i) {
        turned += rad(bends[i]);
        const double below = 5.0 * std::exp(-0.25 * turned);
        EXPECT_NEAR(r.segment_tensions_kn[i + 1], below, 1e-12);
        // Law of cosines: the strands leave the piece at pi - theta to each other.
        const double load = std::sqrt(above * above + below * below - 2.0 * above * below * std::cos(rad(bends[i])));
        EXPECT_NEAR(r.piece_loads_kn[i], load, 1e-12);
        above = below;
    }
    const double expected_tensions[] = {5.0, 2.3814, 2.1824, 2.0441};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.segment_tensions_kn[i], expected_tensions[i], 1e-4);
    const double expected_loads[] = {7.3568, 0.8164, 0.5684};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.piece_loads_kn[i], expected_loads[i], 1e-4);
    EXPECT_EQ(r.belay_tension_kn, r.segment_tensions_kn.back());
    EXPECT_NEAR(r.drag_factor, 2.4461, 1e-4);
    EXPECT_NEAR(r.drag_factor, std::exp(0.25 * turned), 1e-12);
}

// Bends outside [0°, 180°] are clamped before use, for both the tension drop and the piece load.
TEST(RouteFriction, BendsAreClampedToAHalfTurn) {
    struct Case { double bend, clamped_to; };
    const Case cases[] = {{200.0, 180.0}, {-30.0, 0.0}, {180.0, 180.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        const auto r = route_friction(4.0, {c.bend}, 0.3).value();
        const double below = 4.0 * std::exp(-0.3 * rad(c.clamped_to));
        EXPECT_NEAR(r.belay_tension_kn, below, 1e-12) << c.bend;
        // A full reversal loads the piece with both strands; a straight run not at all.
        if (c.clamped_to == 180.0) {
            EXPECT_NEAR(r.piece_loads_kn[0], 4.0 + below, 1e-12);
        } else if (c.clamped_to == 0.0) {
            EXPECT_EQ(r.piece_loads_kn[0], 0.0);
        }
    }
}

// With no bends the tension is unchanged and the drag is 1. A negative climber tension or friction
// is an error, even one barely below 0, while zero for both is accepted.
TEST(RouteFriction, NoBendsAndRejections) {
    const auto r = route_friction(5.0, {}, 0.25).value();
    EXPECT_EQ(r.segment_tensions_kn, std::vector<double>{5.0});
    EXPECT_TRUE(r.piece_loads_kn.empty());
    EXPECT_EQ(r.belay_tension_kn, 5.0);
    EXPECT_EQ(r.drag_factor, 1.0);

    struct Case { double tension, mu; };
    const Case bad[] = {{-1.0, 0.25}, {5.0, -0.1}, {-0.0001, -1.0}};
    for (const auto& c : bad) {
        const auto e = route_friction(c.tension, {170.0}, c.mu);
        ASSERT_FALSE(e.ok());
        EXPECT_EQ(e.error().message, "climber_tension_kn and mu must be >= 0");
    }
    EXPECT_TRUE(route_friction(0.0, {170.0}, 0.0).ok());
}

// The drag factor is the climber-to-belay tension ratio while the belay tension is usable. When
// nothing or almost nothing reaches the belay it is e^(mu × total clamped angle) instead, so a
// zero tension still reports the route's drag. For example, 200° and -10° at mu 0.5 count as 180°
// and 0°, giving e^(0.5 pi).
TEST(RouteFriction, DragFactorWhenNothingReachesTheBelay) {
    // Ten reversals at mu 1 leave 5 e^(-10 pi) ~ 1e-13 kN: the drag is still e^(10 pi).
    const auto r = route_friction(5.0, std::vector<double>(10, 180.0), 1.0).value();
    EXPECT_LT(r.belay_tension_kn, 1e-12);
    EXPECT_NEAR(r.drag_factor, std::exp(10.0 * kPi), 1e-9 * std::exp(10.0 * kPi));
    // No tension at all: the drag of the route is unchanged.
    struct Case { std::vector<double> bends; double mu, drag; };
    const Case cases[] = {
        {{170.0, 20.0, 15.0}, 0.25, std::exp(0.25 * rad(205.0))},
        {{200.0, -10.0}, 0.5, std::exp(0.5 * kPi)},
        {{}, 0.25, 1.0},
        {{90.0}, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        const auto z = route_friction(0.0, c.bends, c.mu).value();
        EXPECT_EQ(z.belay_tension_kn, 0.0);
        EXPECT_NEAR(z.drag_factor, c.drag, 1e-12 * c.drag);
    }
    // Above the threshold the ratio itself is reported.
    const auto small = route_friction(1e-9, {90.0}, 0.2).value();
    EXPECT_EQ(small.drag_factor, 1e-9 / small.belay_tension_kn);
}

// Returns e^(-mu × total clamped angle), and 1 for negative friction or no bends. The 0.4088 here
// is 1 / 2.4461 from the drag test, and the last check requires its product with the drag factor
// to be 1.
TEST(TransmissionFraction, ReciprocalOfTheDrag) {
    struct Case { std::vector<double> bends; double mu, expected; };
    const Case cases[] = {
        {{170.0, 20.0, 15.0}, 0.25, 0.4088},
        {{200.0}, 0.25, std::exp(-0.25 * kPi)},
        {{180.0}, 0.25, std::exp(-0.25 * kPi)},
        {{170.0, 20.0}, -0.5, 1.0},
        {{}, 0.25, 1.0},
        {{-20.0, 90.0}, 0.1, std::exp(-0.1 * kPi / 2.0)},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(route_transmission_fraction(c.bends, c.mu), c.expected, 1e-4 * c.expected);
    }
    const std::vector<double> bends{170.0, 20.0, 15.0};
    EXPECT_NEAR(route_transmission_fraction(bends, 0.25) * route_friction(5.0, bends, 0.25).value().drag_factor, 1.0,
                1e-12);
}

}  // namespace
