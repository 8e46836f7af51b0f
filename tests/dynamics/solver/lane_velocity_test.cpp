// Solver velocities move into four lanes and back by solver index, and an
// index beyond the velocities stops before anything is read or written.
#include "dynamics/solver/lane_velocity.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

TEST(LaneVelocity, FourBodiesGoIntoLanesByIndexAndBack) {
    std::vector<SolverVelocity> v(6);
    for (int i = 0; i < 6; ++i) v[i] = {Vector3(i, 10 + i, 20 + i), Vector3(-i, -10 - i, -20 - i)};
    const std::array<std::size_t, 4> lanes{4, 0, 5, 2};

    LaneSolverVelocity<Simd4f> wide = gather_velocity(v, lanes);
    EXPECT_EQ(wide.linear.y.lanes()[0], 14);
    EXPECT_EQ(wide.angular.z.lanes()[2], -25);
    EXPECT_EQ(gather_velocity(v, std::size_t(5)).linear.x, 5);

    wide.linear = wide.linear + LaneVector3<Simd4f>::splat(Vector3(1, 1, 1));
    scatter_velocity(v, lanes, wide);
    EXPECT_EQ(v[4].linear, Vector3(5, 15, 25));
    EXPECT_EQ(v[0].linear, Vector3(1, 11, 21));
    EXPECT_EQ(v[1].linear, Vector3(1, 11, 21));  // untouched
    EXPECT_EQ(v[2].angular, Vector3(-2, -12, -22));

    // Read at run time, so the compiler does not flag the access the stop prevents.
    const std::array<std::size_t, 4> beyond{0, 1, std::stoul("6"), 2};
    EXPECT_STOPS_WITH(gather_velocity(v, beyond), "index out of bounds: the len is 6 but the index is 6");
    const std::vector<SolverVelocity> before = v;
    EXPECT_STOPS_WITH(scatter_velocity(v, beyond, wide), "index out of bounds: the len is 6 but the index is 6");
    EXPECT_EQ(v[0], before[0]);
}

}  // namespace
}  // namespace corvane::dynamics
