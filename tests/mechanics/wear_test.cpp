/*
 * Checks the two steps of sheath wear: abrasion_increment turns one rock contact into a wear
 * increment, and accumulate_sheath_wear adds that increment to a running score. The expected
 * increments match force^1.3 times contact time times sliding speed times a per-rock coefficient,
 * capped at 1. The accumulated score is scaled by sheath thickness, rated, and turned into an
 * estimate of falls left. The sheath_state tests check the rating bands and their names.
 */
#include "mechanics/wear.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

namespace m = corvane::mechanics;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest 32-bit unsigned value. The tables expect it as the falls remaining whenever the
// increment adds no wear and the rope is not yet critical.
constexpr std::uint64_t kUnlimited = 4294967295u;

TEST(Abrasion, IncrementPerContact) {
    struct Case {
        const char* rock;
        double force, duration, speed, increment;
    } cases[] = {
        {"granite", 2, 1, 1, std::pow(2.0, 1.3) * 0.0019549999999999997},
        {"Sandstone", 3, 2, 0.5, std::pow(3.0, 1.3) * 0.0023},
        {"LIMESTONE", 1, 4, 1, 4 * 0.00115},
        {"basalt", 1, 1, 1, 0.001495},
        {"ice", 10, 1, 1, std::pow(10.0, 1.3) * 0.00023},
        {"granite", 2, 0, 1, 0},       // no contact time
        {"granite", 2, 1, 0, 0},       // no sliding
        {"granite", -2, 1, 1, 0},      // negatives count as 0
        {"granite", 2, -1, 1, 0},
        {"granite", 2, 1, kNaN, 0},    // NaN counts as 0
        {"sandstone", 50, 100, 10, 1}, // cut at 1
    };
    // The rock names differ only in letter case from one row to the next, so a case-insensitive
    // name lookup is part of what these rows check.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rock) + " " + std::to_string(c.force));
        EXPECT_NEAR(m::abrasion_increment(c.rock, c.force, c.duration, c.speed).value(), c.increment, 1e-15);
    }
    // The granite value is pinned as a literal, so a change made in both the table's formula and
    // the code cannot pass unseen.
    EXPECT_NEAR(m::abrasion_increment("granite", 2, 1, 1).value(), 0.0048138, 1e-7);
    // Infinite force over no time has no defined wear: it stays NaN.
    EXPECT_TRUE(std::isnan(m::abrasion_increment(m::RockType::granite, kInf, 0, 1)));
}

TEST(Abrasion, UnknownRock) {
    // The unknown name is echoed after the colon; an empty name leaves nothing after it.
    EXPECT_EQ(m::abrasion_increment("slate", 2, 1, 1).error().message, "unknown rock type: slate");
    EXPECT_EQ(m::abrasion_increment("", 2, 1, 1).error().message, "unknown rock type: ");
}

TEST(SheathWear, ScoreRatingAndFallsLeft) {
    struct Case {
        const char* name;
        double score, increment, sheath;
        double new_score;
        std::uint64_t remaining;
        // Falls left is the room up to 0.85 divided by the scaled increment, rounded down. With
        // the reference sheath, (0.85 − 0.1) / 0.1 = 7.5 gives 7. A thin sheath of 20 gives (0.85
        // − 0.185) / 0.185 ≈ 3.6, so 3. Bands as the rows show: under 0.05 NEW, from 0.05 GOOD,
        // 0.45 already WORN, from 0.85 CRITICAL.
        const char* rating;
    } cases[] = {
        {"reference sheath", 0, 0.1, 37, 0.1, 7, "GOOD"},
        {"thin sheath wears 1.85-fold", 0, 0.1, 20, 0.185, 3, "GOOD"},
        {"sheath under 20 % counts as 20", 0, 0.1, 5, 0.185, 3, "GOOD"},
        {"NaN sheath counts as 20", 0, 0.1, kNaN, 0.185, 3, "GOOD"},
        {"heavy sheath wears 37/55-fold", 0, 0.1, 60, 0.1 * 37 / 55, 11, "GOOD"},
        {"a margin of exactly 16 increments", 0, 0.05, 37, 0.05, 16, "GOOD"},
        {"crossing into retirement", 0.84, 0.02, 37, 0.86, 0, "CRITICAL"},
        {"no wear leaves unlimited falls", 0.5, 0, 37, 0.5, kUnlimited, "WORN"},
        {"a negative increment is no wear", 0.3, -0.2, 37, 0.3, kUnlimited, "GOOD"},
        {"a NaN increment is no wear", 0.01, kNaN, 37, 0.01, kUnlimited, "NEW"},
        {"0.05 rates GOOD", 0.05, 0, 37, 0.05, kUnlimited, "GOOD"},
        {"0.45 rates WORN", 0.45, 0, 37, 0.45, kUnlimited, "WORN"},
        {"0.85 rates CRITICAL", 0.85, 0, 37, 0.85, 0, "CRITICAL"},
        // A rope due for retirement has no falls left, also when the increment is 0.
        {"retired rope, no wear", 0.9, 0, 37, 0.9, 0, "CRITICAL"},
        {"score above 1 is cut", 3, 0, 37, 1, 0, "CRITICAL"},
        {"negative score counts as 0", -1, 0, 37, 0, kUnlimited, "NEW"},
        {"a NaN score reads as worn out", kNaN, 0.1, 37, 1, 0, "CRITICAL"},
        {"one increment cut at 1", 0, 5, 37, 1, 0, "CRITICAL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const m::SheathCondition r = m::accumulate_sheath_wear(c.score, c.increment, c.sheath);
        EXPECT_NEAR(r.abrasion_score, c.new_score, 1e-15);
        EXPECT_EQ(r.estimated_falls_remaining, c.remaining);
        EXPECT_EQ(r.visual_rating, c.rating);
        // Retirement is expected exactly when the rating is CRITICAL, so the two fields cannot
        // disagree.
        EXPECT_EQ(r.needs_retirement, std::string(c.rating) == "CRITICAL");
    }
}

TEST(SheathWear, StatesAndNames) {
    // Values just below 0.05 and 0.85 pin which side of each band edge is inclusive; a NaN score
    // falls into critical.
    EXPECT_EQ(m::sheath_state(0.0), m::SheathState::fresh);
    EXPECT_EQ(m::sheath_state(0.0499), m::SheathState::fresh);
    EXPECT_EQ(m::sheath_state(0.8499), m::SheathState::worn);
    EXPECT_EQ(m::sheath_state(kNaN), m::SheathState::critical);
    EXPECT_EQ(m::sheath_state_name(m::SheathState::fresh), "NEW");
    EXPECT_EQ(m::sheath_state_name(m::SheathState::good), "GOOD");
    EXPECT_EQ(m::sheath_state_name(m::SheathState::worn), "WORN");
    EXPECT_EQ(m::sheath_state_name(m::SheathState::critical), "CRITICAL");
}

}  // namespace
