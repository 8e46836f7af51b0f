/*
 * Checks how each bound helper treats NaN. floored_at, larger_of and smaller_of give the other
 * operand when one is NaN, while capped_at, raised_to and clamped pass NaN through. Ordinary
 * inputs confirm the usual bounding.
 */
#include "math/bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Bounds, NaNReadingPerBoundKind) {
    EXPECT_EQ(corvane::floored_at(kNaN, 1.0), 1.0);
    EXPECT_EQ(corvane::floored_at(0.5, 1.0), 1.0);
    EXPECT_EQ(corvane::floored_at(2.0, 1.0), 2.0);
    EXPECT_TRUE(std::isnan(corvane::capped_at(kNaN, 1.0)));
    EXPECT_EQ(corvane::capped_at(3.0, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(corvane::raised_to(kNaN, 0.0)));
    EXPECT_EQ(corvane::raised_to(-1.0, 0.0), 0.0);
    EXPECT_TRUE(std::isnan(corvane::clamped(kNaN, 0.0, 1.0)));
    EXPECT_EQ(corvane::clamped(-2.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(corvane::clamped(2.0, 0.0, 1.0), 1.0);
    EXPECT_EQ(corvane::larger_of(kNaN, 2.0), 2.0);
    EXPECT_EQ(corvane::larger_of(2.0, kNaN), 2.0);
    EXPECT_EQ(corvane::smaller_of(kNaN, 2.0), 2.0);
    EXPECT_EQ(corvane::smaller_of(3.0, 2.0), 2.0);
}

}  // namespace
