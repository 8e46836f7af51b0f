// The engine's one guarded inverse: 0 for magnitudes at the floor or below
// (the floor itself by the chosen rule), 1/x otherwise, NaN through, and the
// four-wide form lane by lane equal to the scalar one.
#include "math/guarded_inverse.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane {
namespace {

std::uint32_t bits(Real x) { return std::bit_cast<std::uint32_t>(x); }

struct Case {
    Real x;
    Real at_floor_no_inverse;
    Real at_floor_inverted;
};

TEST(GuardedInverse, ZeroAtAndBelowTheFloorByRule) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real inf = std::numeric_limits<Real>::infinity();
    const Case cases[] = {
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {9e-21f, 0, 0},
        {-9e-21f, 0, 0},
        {kInverseFloor, 0, 1 / kInverseFloor},
        {-kInverseFloor, 0, -1 / kInverseFloor},
        {2e-20f, 1 / 2e-20f, 1 / 2e-20f},
        {4.0f, 0.25f, 0.25f},
        {-0.5f, -2.0f, -2.0f},
        {inf, 0, 0},
        {nan, nan, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const Real no_inverse = guarded_inv(c.x);
        const Real inverted = guarded_inv<AtInverseFloor::Inverted>(c.x);
        if (std::isnan(c.x)) {
            EXPECT_TRUE(std::isnan(no_inverse));
            EXPECT_TRUE(std::isnan(inverted));
            continue;
        }
        EXPECT_EQ(bits(no_inverse), bits(c.at_floor_no_inverse));
        EXPECT_EQ(bits(inverted), bits(c.at_floor_inverted));
        // Four lanes of the same value give the scalar's bits in each lane.
        for (const Real lane : lane_values(guarded_inv(Simd4f::splat(c.x)))) EXPECT_EQ(bits(lane), bits(no_inverse));
        for (const Real lane : lane_values(guarded_inv<AtInverseFloor::Inverted>(Simd4f::splat(c.x)))) {
            EXPECT_EQ(bits(lane), bits(inverted));
        }
    }
}

}  // namespace
}  // namespace corvane
