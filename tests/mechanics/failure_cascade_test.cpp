/*
 * Checks the bolt-failure cascade. Every bolt whose force exceeds its strength fails, is capped at
 * that strength, and its excess is split evenly among the bolts still holding; these passes repeat
 * until a pass fails nothing. Failures found in one pass are judged on the same forces, and when a
 * pass leaves no bolt holding, that pass's failures keep their forces. Failed indices come back in
 * the order they failed.
 */
#include "mechanics/failure_cascade.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace {

namespace m = corvane::mechanics;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CascadeCase {
    const char* name;
    std::vector<double> forces;
    std::vector<double> mbs;
    std::vector<std::uint64_t> failed;
    std::vector<double> final_forces;
    bool cascade;
};

// Fifth row traced: bolt 1's excess of 5 gives 2.5 to each other bolt (7.5, 10, 11.5), then bolt
// 2's 1.5 goes to bolt 0 alone, giving 9.
TEST(ComponentFailure, Cascades) {
    const CascadeCase cases[] = {
        {"one bolt fails, its excess is shared", {12, 5, 5}, {10, 10, 10}, {0}, {10, 6, 6}, false},
        {"the last bolt keeps its force uncapped", {30, 8}, {10, 10}, {0, 1}, {10, 28}, true},
        // The second pass sheds only bolt 1's excess of 1: bolt 0's excess of 4
        // was handed on in the first pass and must not be handed on again.
        {"excess is counted once per pass", {14, 9, 5}, {10, 10, 10}, {0, 1}, {10, 10, 8}, true},
        {"failures of one pass judged together", {12, 13, 4}, {10, 10, 10}, {0, 1}, {10, 10, 9}, true},
        {"indices in the order of failure", {5, 15, 9}, {10, 10, 10}, {1, 2}, {9, 10, 10}, true},
        {"a force equal to its strength holds", {10, 10}, {10, 10}, {}, {10, 10}, false},
        {"every bolt fails in the first pass", {11, 12}, {10, 10}, {0, 1}, {11, 12}, true},
        {"no bolts", {}, {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = m::simulate_component_failure(c.forces, c.mbs);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().failed_indices, c.failed);
        EXPECT_EQ(r.value().redistributed_forces, c.final_forces);
        EXPECT_EQ(r.value().cascade_occurred, c.cascade);
    }
}

TEST(ComponentFailure, RedistributionConservesTheTotal) {
    const std::vector<double> forces = {7.5, 3.25, 12.0, 4.0, 9.0};
    const std::vector<double> mbs = {8.0, 9.0, 10.0, 12.0, 8.5};
    // In pass one, bolts 2 and 4 shed 2 + 0.5, or 0.8333 each to bolts 0, 1 and 3, which lifts
    // bolt 0 to 8.333, above its 8.
    auto r = m::simulate_component_failure(forces, mbs).value();
    // Bolts 2 and 4 fail in the first pass, bolt 0 in the second; 1 and 3 hold.
    EXPECT_EQ(r.failed_indices, (std::vector<std::uint64_t>{2, 4, 0}));
    const auto& f = r.redistributed_forces;
    // Capping and sharing move force without losing any; DOUBLE_EQ allows a few ulps of rounding
    // from the shares.
    EXPECT_DOUBLE_EQ(std::accumulate(f.begin(), f.end(), 0.0), std::accumulate(forces.begin(), forces.end(), 0.0));
    EXPECT_EQ(f[0], 8.0);
    EXPECT_EQ(f[2], 10.0);
    EXPECT_EQ(f[4], 8.5);
    EXPECT_LE(f[1], 9.0);
    EXPECT_LE(f[3], 12.0);
}

TEST(ComponentFailure, NaNNeverFails) {
    // Any comparison with NaN is false, so a NaN force or a NaN strength never counts as exceeded.
    auto r = m::simulate_component_failure(std::vector<double>{kNaN, 5}, std::vector<double>{10, kNaN}).value();
    EXPECT_TRUE(r.failed_indices.empty());
    EXPECT_TRUE(std::isnan(r.redistributed_forces[0]));
    EXPECT_EQ(r.redistributed_forces[1], 5.0);
}

TEST(ComponentFailure, LengthMismatch) {
    EXPECT_EQ(m::simulate_component_failure(std::vector<double>{1, 2}, std::vector<double>{1}).error().message,
              "bolt_forces and bolt_mbs must have the same length");
}

}  // namespace
