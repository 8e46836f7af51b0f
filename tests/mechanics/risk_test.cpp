/*
 * Checks the climbing-risk formulas against table rows: the chance of a fall from the gap between
 * route and climber grade, the severity of one fall as a share of a rated fall, and projections
 * that turn chance, attempts and impact force into expected falls, force and rope life. Each row
 * is named through SCOPED_TRACE and compared to 1e-12, so every clamp and floor shows exactly.
 */
#include "mechanics/risk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

namespace m = corvane::mechanics;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Largest std::uint32_t, reported as the climbs remaining when a series uses up no rope.
constexpr std::uint32_t kUnlimited = 4294967295u;

double logistic(double x) { return 1 / (1 + std::exp(-x)); }

// The rows fit a logistic of 3 per grade step, shifted by -0.72 for trad and +0.6 for boulder,
// then kept in [0.01, 0.95]. For example, 11 against 10 gives logistic(3) ≈ 0.953, which is cut to
// 0.95, and 8 against 10 gives logistic(-6) ≈ 0.0025, which is raised to 0.01. Style names match
// in any case.
TEST(FallProbability, LogisticOfTheGradeGap) {
    struct Case {
        double route, climber;
        const char* style;
        double p;
    } cases[] = {
        {10, 10, "sport", 0.5},
        {10, 10, "trad", logistic(-0.72)},
        {10, 10, "Boulder", logistic(0.6)},
        {10.1, 10, "sport", logistic(0.3)},
        {9, 10, "sport", logistic(-3)},  // about 4.7 %
        {11, 10, "sport", 0.95},         // cut at 0.95
        {8, 10, "sport", 0.01},          // raised to 0.01
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_NEAR(m::fall_probability(c.route, c.climber, c.style).value(), c.p, 1e-12);
    }
    EXPECT_NEAR(m::fall_probability(10, 10, "trad").value(), 0.3274, 1e-4);
    EXPECT_NEAR(m::fall_probability(10, 10, "boulder").value(), 0.6457, 1e-4);
    // The enum overload returns a plain double, and a NaN grade stays NaN instead of being
    // clamped.
    EXPECT_TRUE(std::isnan(m::fall_probability(kNaN, 10, m::ClimbingStyle::sport)));
    EXPECT_EQ(m::fall_probability(10, 10, "alpine").error().message, "unknown style: alpine");
}

// The rows fit force divided by 7 kN, kept in [0.05, 2].
TEST(FallSeverity, RatedFallsPerFall) {
    EXPECT_EQ(m::fall_severity(7), 1.0);
    EXPECT_EQ(m::fall_severity(3.5), 0.5);
    EXPECT_EQ(m::fall_severity(0), 0.05);
    EXPECT_EQ(m::fall_severity(30), 2.0);
}

// Falls are probability, clamped to [0, 1], times attempts, and total force is falls times force.
// Life used is falls taken before plus falls times severity, over the rated falls (0 counts as 1),
// capped at 100 %. In row one that gives 1.5 falls, 10.5 kN and 1.5 / 5 = 30 %, and the 70 % left
// covers 2 more such series. A series that uses no life leaves kUnlimited.
TEST(CumulativeRisk, Projection) {
    struct Case {
        const char* name;
        double p;
        std::uint32_t attempts;
        double force;
        std::uint32_t rated, taken;
        double falls, total_force, life;
        std::uint32_t remaining;
    } cases[] = {
        {"five attempts at 30 %", 0.3, 5, 7, 5, 0, 1.5, 10.5, 30, 2},
        {"a series that costs nothing", 0, 5, 7, 5, 0, 0, 0, 0, kUnlimited},
        {"probability cut at 1", 1.5, 2, 7, 10, 0, 2, 14, 20, 4},
        {"negative probability counts as 0", -0.5, 2, 7, 10, 4, 0, 0, 40, kUnlimited},
        {"hard falls count double", 0.5, 4, 14, 10, 0, 2, 28, 40, 1},
        {"soft falls count 0.05", 1, 10, 0, 10, 0, 10, 0, 5, 19},
        {"no rated falls counts as one", 0.5, 2, 7, 0, 0, 1, 7, 100, 0},
        {"rope already past its rating", 0.5, 2, 7, 5, 9, 1, 7, 100, 0},
        {"negative force carries no force", 0.5, 2, -7, 5, 0, 1, 0, 1, 99},
    };
    // In the last row the force is floored at 0, but severity keeps its 0.05 floor, so each series
    // uses 1 % of a 5-fall rope and 99 remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const m::CumulativeRisk r = m::project_cumulative_risk(c.p, c.attempts, c.force, c.rated, c.taken);
        EXPECT_NEAR(r.expected_falls, c.falls, 1e-12);
        EXPECT_NEAR(r.expected_total_force_kn, c.total_force, 1e-12);
        EXPECT_NEAR(r.rope_life_consumed_pct, c.life, 1e-12);
        EXPECT_EQ(r.retirement_climbs_remaining, c.remaining);
    }
}

// A NaN force adds no force but counts the whole rope as used, so no climbs remain.
TEST(CumulativeRisk, NaNForceUsesUpTheRope) {
    const m::CumulativeRisk r = m::project_cumulative_risk(0.3, 5, kNaN, 5, 0);
    EXPECT_EQ(r.expected_falls, 1.5);
    EXPECT_EQ(r.expected_total_force_kn, 0.0);
    EXPECT_EQ(r.rope_life_consumed_pct, 100.0);
    EXPECT_EQ(r.retirement_climbs_remaining, 0u);
}

// The critical index is the first pitch where the running total of rated falls reaches the rating,
// and -1 if none does. It stays -1 even when the rope was already past its rating before the day
// (row six). The retire flag goes with life reaching 100 %.
TEST(DailyExposure, Pitches) {
    using P = std::vector<m::Pitch>;
    struct Case {
        const char* name;
        P pitches;
        double force;
        std::uint32_t rated, taken;
        double falls, total_force, life;
        std::int32_t critical;
        bool retire;
    } cases[] = {
        {"rated falls reached on the second pitch", P{{0.5, 2}, {0.5, 4}}, 7, 3, 0, 3, 21, 100, 1, true},
        {"reached exactly on the first pitch", P{{1, 5}, {0.2, 1}}, 7, 5, 0, 5.2, 36.4, 100, 0, true},
        {"a quiet day", P{{0.1, 2}}, 7, 10, 0, 0.2, 1.4, 2, -1, false},
        {"falls taken before count", P{{0.5, 2}}, 3.5, 10, 9, 1, 3.5, 95, -1, false},
        {"probabilities clamped to [0, 1]", P{{-1, 3}, {2, 1}}, 7, 4, 0, 1, 7, 25, -1, false},
        {"no pitches, rope already used up", P{}, 7, 3, 5, 0, 0, 100, -1, true},
        {"no rated falls counts as one", P{{0.5, 2}}, 7, 0, 0, 1, 7, 100, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const m::DailyExposureReport r = m::daily_exposure(c.pitches, c.force, c.rated, c.taken);
        EXPECT_NEAR(r.total_expected_falls, c.falls, 1e-12);
        EXPECT_NEAR(r.total_expected_force_kn, c.total_force, 1e-12);
        EXPECT_NEAR(r.rope_life_consumed_pct, c.life, 1e-12);
        EXPECT_EQ(r.critical_pitch_index, c.critical);
        EXPECT_EQ(r.retirement_projected, c.retire);
    }
}

}  // namespace
