/*
 * Tests how anchor calculations split a load among bolts, for a load of 10 kN or similar. Two-bolt
 * rigs are checked against the closed form in `per_bolt`. Multi-bolt solvers return a result that
 * is either a vector of forces in bolt order or an error carrying a message; the tests check
 * `ok()` before reading `value()`. The sweep is checked against single `resolve_anchor_forces`
 * calls, and its size guard is checked to throw `std::bad_alloc` for products that cannot be
 * allocated.
 */
#include "mechanics/anchors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace {

using corvane::mechanics::BoltPosition;
namespace m = corvane::mechanics;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;
// This absolute tolerance is for closed-form two-bolt results; the solver cases use 1e-9.
constexpr double kTol = 1e-12;

// Each leg of a pair at angle theta carries load / (2 cos(theta/2)), and theta·π/360 is that half
// angle in radians. For example, 60 degrees gives 10 / (2 · 0.866) ≈ 5.774, and 120 degrees gives
// 10 / (2 · 0.5) = 10.
double per_bolt(double load, double theta_deg) { return load / (2.0 * std::cos(theta_deg * kPi / 360.0)); }

struct TwoBoltCase {
    const char* name;
    double angle_deg;
    bool limiter;
    double expected_each;  // load 10 kN
};

// The cases show how the angle is treated: negative or NaN angles act as 0, 175 acts as 170, and
// the limiter caps the angle at 60.
TEST(TwoBoltDistribution, QuadAndSlidingXByLegAngle) {
    const TwoBoltCase cases[] = {
        {"straight legs share evenly", 0.0, false, 5.0},
        {"60 degrees", 60.0, false, 10.0 / std::sqrt(3.0)},
        {"120 degrees carries the whole load", 120.0, false, 10.0},
        {"cut at 170", 175.0, false, per_bolt(10.0, 170.0)},
        {"negative angle counts as 0", -30.0, false, 5.0},
        {"NaN angle counts as 0", kNaN, false, 5.0},
        {"limiter caps at 60", 120.0, true, 10.0 / std::sqrt(3.0)},
        {"limiter below its cap", 30.0, true, per_bolt(10.0, 30.0)},
        {"limiter with a NaN angle", kNaN, true, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [qa, qb] = m::quad_anchor_distribution(10.0, c.angle_deg, c.limiter);
        EXPECT_NEAR(qa, c.expected_each, kTol);
        // Both bolts must carry exactly the same value, not just a close one.
        EXPECT_EQ(qa, qb);
        if (!c.limiter) {
            // Without its limiter the quad is a sliding X.
            const auto [xa, xb] = m::sliding_x_distribution(10.0, c.angle_deg);
            // Exact equality: a quad without its limiter must give the same bits as a sliding X.
            EXPECT_EQ(xa, qa);
            EXPECT_EQ(xb, qb);
        }
    }
}

TEST(TwoBoltDistribution, NegativeAndNaNLoadsRunThrough) {
    // The load itself is not clamped: -10 at 0 degrees splits into -5 per bolt, and a NaN load
    // gives NaN.
    EXPECT_DOUBLE_EQ(m::sliding_x_distribution(-10.0, 0.0).first, -5.0);
    EXPECT_TRUE(std::isnan(m::sliding_x_distribution(kNaN, 30.0).second));
}

struct ResolveCase {
    const char* name;
    std::vector<BoltPosition> bolts;
    std::vector<double> slings;
    double load_angle_deg;
    std::vector<double> expected;  // load 10 kN
};

TEST(ResolveAnchorForces, SharesTheLoadAmongOpposingBolts) {
    // Bolts (-1, 1), (1, 1), (0, 0) with a short sling on the first: the master
    // point moves to (-0.25, 0.75), so the legs rise 0.25 over runs of 0.75 and 1.25.
    const double ha = 0.25 / std::hypot(0.75, 0.25);
    // `ha` and `hb` are each leg's rise over its length: about 0.316 and 0.196. The load splits in
    // proportion to them, giving about 6.17 and 3.83 kN, while the lower bolt takes nothing.
    const double hb = 0.25 / std::hypot(1.25, 0.25);
    const ResolveCase cases[] = {
        {"level pair, load straight down: nobody opposes, even split", {{-0.5, 0}, {0.5, 0}}, {1, 1}, 0.0, {5, 5}},
        {"level pair, load to the right: the left bolt holds", {{-0.5, 0}, {0.5, 0}}, {1, 1}, 30.0, {10, 0}},
        {"level pair, load to the left: the right bolt holds", {{-0.5, 0}, {0.5, 0}}, {1, 1}, -30.0, {0, 10}},
        {"vertical pair: the upper bolt holds", {{0, 1}, {0, -1}}, {1, 1}, 0.0, {10, 0}},
        {"single bolt, straight down", {{3, 2}}, {0.4}, 0.0, {10}},
        {"single bolt, sideways", {{3, 2}}, {0.4}, 70.0, {10}},
        {"symmetric V over a lower bolt", {{-1, 1}, {1, 1}, {0, 0}}, {1, 1, 1}, 0.0, {5, 5, 0}},
        {"short sling pulls the master point",
         {{-1, 1}, {1, 1}, {0, 0}},
         {0.5, 1, 1},
         0.0,
         {10 * ha / (ha + hb), 10 * hb / (ha + hb), 0}},
        {"NaN angle: nobody opposes, even split", {{0, 1}, {0, -1}}, {1, 1}, kNaN, {5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = m::resolve_anchor_forces(c.bolts, c.slings, 10.0, c.load_angle_deg);
        // An error stops only the current case, so the size check never reads a missing value.
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.value().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(r.value()[i], c.expected[i], 1e-9) << i;
    }
}

TEST(ResolveAnchorForces, SlingsAtOrBelowOneCentimetreCountAsOne) {
    const std::vector<BoltPosition> bolts = {{-1, 1}, {1, 1}, {0, 0}};
    // A sling of 0.01 is the reference. Zero, negative, 0.005 and NaN slings must give exactly the
    // same vector, because vector equality compares the doubles exactly.
    const auto reference = m::resolve_anchor_forces(bolts, std::vector<double>{0.01, 1, 1}, 10.0, 10.0).value();
    for (double sling : {0.0, -3.0, 0.005, kNaN}) {
        SCOPED_TRACE(sling);
        EXPECT_EQ(m::resolve_anchor_forces(bolts, std::vector<double>{sling, 1, 1}, 10.0, 10.0).value(), reference);
    }
}

TEST(ResolveAnchorForces, Errors) {
    const std::vector<BoltPosition> none;
    const std::vector<BoltPosition> two = {{0, 0}, {1, 0}};
    // With no bolts and one sling the sizes also differ, yet the empty-list message comes back. So
    // the empty check runs before the size check.
    EXPECT_EQ(m::resolve_anchor_forces(none, std::vector<double>{1.0}, 10, 0).error().message,
              "bolt_positions must not be empty");
    EXPECT_EQ(m::resolve_anchor_forces(two, std::vector<double>{1.0}, 10, 0).error().message,
              "sling_lengths must have the same length as bolt_positions");
}

TEST(CordeletteDistribution, BoltsOnTheFarSideOfTheLoadTakeMost) {
    const std::vector<BoltPosition> level = {{-0.5, 0}, {0.5, 0}};
    const std::vector<BoltPosition> vertical = {{0, 0.5}, {0, -0.5}};
    // `cordelette_distribution` takes no slings, so each case leaves that field empty. The
    // expected values are weights scaled to 12. In the level pair, each bolt gets 0.5 + 0.1, and
    // 12 · 0.6 / 1.2 = 6.
    const ResolveCase cases[] = {
        {"level pair, straight down", level, {}, 0.0, {6, 6}},
        {"vertical pair, straight down: upper 1.1 to lower 0.1", vertical, {}, 0.0, {11, 1}},
        {"load pulling right loads the left bolt", level, {}, 90.0, {11, 1}},
        {"load pulling left loads the right bolt", level, {}, -90.0, {1, 11}},
        {"single bolt", {{2, 2}}, {}, 33.0, {12}},
        // Load at 45 degrees: the reference direction is 135 degrees; the upper
        // bolt is 45 degrees off it (weight 0.5 + 0.1), the lower 135 (0.1).
        {"vertical pair, diagonal load", vertical, {}, 45.0, {12 * 0.6 / 0.7, 12 * 0.1 / 0.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = m::cordelette_distribution(c.bolts, 12.0, c.load_angle_deg);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.value().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(r.value()[i], c.expected[i], 1e-9) << i;
    }
}

TEST(CordeletteDistribution, NaNAngleLeavesOnlyTheFloorWeights) {
    auto r = m::cordelette_distribution(std::vector<BoltPosition>{{0, 1}, {1, 0}, {-1, -1}}, 9.0, kNaN).value();
    ASSERT_EQ(r.size(), 3u);
    // With a NaN angle every bolt keeps only the 0.1 floor weight, so 9 splits into three equal
    // shares of 3.
    for (double f : r) EXPECT_NEAR(f, 3.0, kTol);
}

TEST(CordeletteDistribution, Errors) {
    EXPECT_EQ(m::cordelette_distribution(std::vector<BoltPosition>{}, 12, 0).error().message,
              "bolt_positions must not be empty");
}

TEST(AnchorLoadSweep, SamplesAnglesStepMajor) {
    const std::vector<BoltPosition> level = {{-0.5, 0}, {0.5, 0}};
    // One step samples the middle of the range.
    EXPECT_EQ(m::anchor_load_sweep(level, 10, -30, 90, 1).value(), (std::vector<double>{10, 0}));
    // Three steps hit -30, 0 and 30.
    auto three = m::anchor_load_sweep(level, 10, -30, 30, 3).value();
    const std::vector<double> expected = {0, 10, 5, 5, 10, 0};
    ASSERT_EQ(three.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(three[i], expected[i], 1e-9) << i;
    // Each row is resolve_anchor_forces with equal slings at its angle.
    const std::vector<BoltPosition> three_bolts = {{-1, 1}, {1, 1.5}, {0.2, 0}};
    auto sweep = m::anchor_load_sweep(three_bolts, 7, -40, 20, 4).value();
    ASSERT_EQ(sweep.size(), 12u);
    // Four steps over -40..20 include both endpoints, spaced 60 / 3 = 20 apart.
    const double angles[] = {-40, -20, 0, 20};
    for (int j = 0; j < 4; ++j) {
        auto row = m::resolve_anchor_forces(three_bolts, std::vector<double>{1, 1, 1}, 7, angles[j]).value();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(sweep[j * 3 + i], row[i], 1e-12);
    }
}

TEST(AnchorLoadSweep, Errors) {
    const std::vector<BoltPosition> none;
    // The steps argument is checked before the bolts: with no bolts and zero steps, the steps
    // message comes back.
    EXPECT_EQ(m::anchor_load_sweep(none, 10, 0, 1, 0).error().message, "steps must be > 0");
    EXPECT_EQ(m::anchor_load_sweep(none, 10, 0, 1, 5).error().message, "bolt_positions must not be empty");
}

TEST(AnchorLoadSweep, RefusesAnImpossibleSizeBeforeAllocating) {
    const std::vector<BoltPosition> two = {{-0.5, 0}, {0.5, 0}};
    const std::vector<BoltPosition> one = {{0, 0}};
    // steps x bolts overflows 64 bits.
    EXPECT_THROW(m::anchor_load_sweep(two, 10, 0, 1, std::numeric_limits<std::uint64_t>::max()), std::bad_alloc);
    // 2^63 × 2 wraps to zero in 64 bits, so a check on the wrapped product alone would see a tiny
    // size. The call must still throw.
    EXPECT_THROW(m::anchor_load_sweep(two, 10, 0, 1, (std::uint64_t{1} << 63)), std::bad_alloc);
    // Fits 64 bits but no vector of doubles can be that long.
    EXPECT_THROW(m::anchor_load_sweep(one, 10, 0, 1, std::uint64_t{1} << 62), std::bad_alloc);
}

}  // namespace
