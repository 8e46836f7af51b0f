/*
 * Checks the world's double-precision read-outs: link positions of every rope, in the order the
 * ropes were added, and the climber's position and velocity, which read as zero when there is no
 * climber.
 */
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::world {
namespace {

TEST(ReadOuts, RopePositionsAndClimberInDoublePrecision) {
    World w(9.81);
    EXPECT_TRUE(w.get_rope_positions().empty());
    EXPECT_EQ(w.climber_position(), (Point3{0, 0, 0}));
    EXPECT_EQ(w.climber_velocity(), (Point3{0, 0, 0}));

    const auto first = w.add_rope({0, 10, 0}, {0, 9, 0}, 1.5, 0.065, 0.5, 50, 5).value();
    w.add_rope({0.1, 5, 0}, {0.1, 4, 0}, 1.0, 0.065, 1.0, 50, 5).value();
    // Coordinates are the single-precision values widened to double, so 0.1 reads as double(0.1f).
    const std::vector<Point3> expected = {
        {0, 10, 0}, {0, double(9.5f), 0}, {0, 9, 0}, {double(0.1f), 5, 0}, {double(0.1f), 4, 0}};
    EXPECT_EQ(w.get_rope_positions(), expected);

    // 0.9 m below the last link, where his joint holds him.
    w.add_climber(first.back(), 80).value();
    // The expected y is summed in single precision first, then widened.
    EXPECT_EQ(w.climber_position(), (Point3{0, double(9.0f + (-0.5f - 0.4f)), 0}));
    EXPECT_EQ(w.climber_velocity(), (Point3{0, 0, 0}));
    w.bodies.get_mut(*w.climber)->set_linear_velocity(Vector3(0.1f, -2, 0), true);
    EXPECT_EQ(w.climber_velocity(), (Point3{double(0.1f), -2, 0}));
}

}  // namespace
}  // namespace corvane::world
