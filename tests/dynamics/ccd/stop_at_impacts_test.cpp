#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/ccd/ccd_solver.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::dynamics {
namespace {

constexpr Real kDt = 1.0f / 60.0f;
const Real kNaN = std::numeric_limits<Real>::quiet_NaN();

// A body 0.01 thick moving along x at `speed` from the origin, whose solver
// result (next position) lies far away at x = 5.
struct MovingBody {
    explicit MovingBody(Real speed, Real spin = 0) {
        handle = bodies.insert(RigidBodyBuilder::dynamic().build());
        RigidBody& body = bodies.index_mut_internal(handle);
        body.ccd.ccd_thickness = 0.01f;
        body.ccd.ccd_max_dist = 0.1f;
        body.mean_velocity.linear = Vector3(speed, 0, 0);
        body.mean_velocity.angular = Vector3(0, 0, spin);
        body.pos.next_position = Pose::from_translation(Vector3(5, 0, 0));
    }
    Real next_x() const { return bodies[handle].pos.next_position.translation.x(); }

    RigidBodySet bodies;
    RigidBodyHandle handle;
};

struct StopCase {
    const char* name;
    Real speed;
    Real spin;
    Real toi;
    Real expected_x;
};

class StopAtImpacts : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAtImpacts, MovesTheNextPositionBackToTheImpact) {
    const StopCase& c = GetParam();
    MovingBody scene(c.speed, c.spin);
    Impacts impacts;
    impacts.times[scene.handle] = c.toi;
    CcdSolver::stop_at_impacts(kDt, scene.bodies, impacts);
    EXPECT_NEAR(scene.next_x(), c.expected_x, 1e-7f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopAtImpacts,
    ::testing::Values(
        // An impact at the start still lets the body cover 15 % of its
        // thickness: min_toi = 0.01 * 0.15 / 10, a travel of 0.0015 m.
        StopCase{"ImpactAtStartKeepsFifteenPercentOfThickness", 10, 0, 0, 0.0015f},
        StopCase{"LaterImpactStopsAtIt", 10, 0, 0.01f, 0.1f},
        // Spinning at 100 rad/s with a 0.1 m reach doubles the fastest point
        // speed, halving the minimum travel time.
        StopCase{"SpinShortensTheMinimumTime", 10, 100, 0, 0.00075f},
        // A slow body would need longer than the step: the minimum is dt.
        StopCase{"MinimumTimeCappedAtDt", 0.05f, 0, 0, 0.05f * kDt},
        StopCase{"ResterStaysPut", 0, 0, 0, 0},
        StopCase{"NaNImpactTakesTheMinimumTime", 10, 0, kNaN, 0.0015f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StopAtImpacts, OtherResultsLeaveNextPositionsAlone) {
    MovingBody scene(10);
    CcdSolver::stop_at_impacts(kDt, scene.bodies, NoImpacts{});
    CcdSolver::stop_at_impacts(kDt, scene.bodies, ImpactsAfterEndTime{0.5f});
    EXPECT_EQ(scene.next_x(), 5);
}

TEST(StopAtImpacts, MissingBodyStops) {
    MovingBody scene(10);
    Impacts impacts;
    impacts.times[RigidBodyHandle{7, 0}] = 0;
    EXPECT_STOPS_WITH(CcdSolver::stop_at_impacts(kDt, scene.bodies, impacts), "No element at index");
}

}  // namespace
}  // namespace corvane::dynamics
