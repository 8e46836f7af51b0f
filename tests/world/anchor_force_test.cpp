// The anchor force where it is easy to get wrong: in the step in which the
// climber falls asleep, whose zeroed velocity is no deceleration, and for a
// force whose components' squares overflow single precision.
#include "math/vector_ops.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;
constexpr double kClimberKg = 80;

Real mass_of(const World& w, RigidBodyHandle body) {
    return 1.0f / w.bodies.get(body)->mprops.local_mass_properties.inverse_mass;
}

// A climber on four 0.25 m links hanging straight down, stepped for a
// second, is given `velocity` and made to fall asleep, with all the rope, in
// the next step; whatever the world's sleep thresholds, any speed counts as
// still. That step zeroes his velocity without a force doing it: he reads
// his weight, m g, and not the jerk m v / dt of a stop within the step
// (0.19 kN at 0.01 m/s, 19 kN at 1 m/s).
TEST(SleepingClimber, ReadsHisWeightInTheStepHeFallsAsleep) {
    for (const Vector3& velocity : {Vector3(0.006f, -0.008f, 0), Vector3(0.5f, 0.8f, -0.3f)}) {
        SCOPED_TRACE(velocity.transpose());
        World w(kG);
        const std::vector<RigidBodyHandle> rope = w.add_rope({0, 10, 0}, {0, 9.25, 0}, 1, 0.065, 0.25, 50, 5).value();
        const RigidBodyHandle climber = w.add_climber(rope.back(), kClimberKg).value();
        for (int i = 0; i < 240; ++i) ASSERT_TRUE(w.step(1.0 / 240).ok());
        ASSERT_FALSE(w.bodies.get(climber)->is_sleeping());

        for (auto [handle, body] : w.bodies.iter_mut_internal()) {
            if (!body.is_dynamic()) continue;
            body.activation.linear_threshold = 1e6f;
            body.activation.angular_threshold = 1e6f;
            body.activation.time_since_can_sleep = body.activation.time_until_sleep;
        }
        w.bodies.index_mut_internal(climber).velocity.linear = velocity;
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        ASSERT_TRUE(w.bodies.get(climber)->is_sleeping());
        EXPECT_NEAR(w.anchor_force_kn, mass_of(w, climber) * kG / 1000, 1e-6);

        // Asleep, he goes on reading his weight.
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        ASSERT_TRUE(w.bodies.get(climber)->is_sleeping());
        EXPECT_NEAR(w.anchor_force_kn, mass_of(w, climber) * kG / 1000, 1e-6);
    }
}

// The heaviest climber the world accepts (10^6 kg) stopped within the
// shortest step it takes (1 us): 5 x 10^19 N, whose squares overflow single
// precision. No step of the world's ranges reaches such a speed; the speeds
// are set by hand.
TEST(AnchorForcePastOverflow, AForceWhoseSquaresOverflowKeepsItsLength) {
    World w(kG);
    const RigidBodyHandle bolt = w.add_bolt({0, 10, 0}, 25).value();
    const RigidBodyHandle climber = w.add_climber(bolt, 1e6).value();
    constexpr Real kDt = 1e-6f;
    const Vector3 before(3e7f, -1e7f, 2e7f);
    const Vector3 after(-1e7f, 2e7f, 0);
    w.bodies.index_mut_internal(climber).velocity.linear = after;
    w.update_anchor_force(before, kDt);

    const double m = mass_of(w, climber);
    const double force[3] = {m * ((double(after.x()) - before.x()) / kDt),
                             m * ((double(after.y()) - before.y()) / kDt + kG),
                             m * ((double(after.z()) - before.z()) / kDt)};
    ASSERT_FALSE(std::isfinite(float(force[0]) * float(force[0])));
    const double expected_kn = std::sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2]) / 1000;
    EXPECT_NEAR(w.anchor_force_kn, expected_kn, 1e-6 * expected_kn);
}

}  // namespace
}  // namespace corvane::world
