// Rigid motion of a shape: pose at a time, freezing and prepended frames.
#include "geometry/query/shape_motion.hpp"
#include "query_test_support.hpp"

#include <gtest/gtest.h>

namespace corvane::geometry {
namespace {

using qt::about;
using qt::expect_near;

void expect_pose_near(const Pose& a, const Pose& b, Real tol = 2e-6f) {
    expect_near(a.translation, b.translation, tol);
    // q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(a.rotation.dot(b.rotation)), 1.0f, tol);
}

struct MotionCase {
    const char* name;
    ShapeMotion motion;
    Real t;
    Pose expected;
};

TEST(ShapeMotion, PositionAtTimeTurnsAboutTheWorldCentreThenTranslates) {
    const Rotation quarter_z = about(Vector3::UnitZ(), kHalfPi);
    const Rotation tilt = about(Vector3(1, 1, 0), 0.3f);
    const MotionCase cases[] = {
        {"resting", ShapeMotion::constant({tilt, Vector3(1, 2, 3)}), 5.0f, {tilt, Vector3(1, 2, 3)}},
        {"pure translation",
         {{tilt, Vector3(1, 0, 0)}, Vector3(0.5f, 0, 0), Vector3(0, 2, 0), Vector3::Zero()},
         1.5f,
         {tilt, Vector3(1, 3, 0)}},
        // Centre (1, 0, 0) in the world; the origin of the shape, one unit
        // beyond it on +x, swings to +y, then the centre moves by (0, 0, 3).
        {"quarter turn about an offset centre",
         {Pose::from_translation(Vector3(2, 0, 0)), Vector3(-1, 0, 0), Vector3(0, 0, 3), Vector3(0, 0, kHalfPi)},
         1.0f,
         {quarter_z, Vector3(1, 1, 3)}},
        // The increment acts in the world frame, before the start rotation.
        {"world-frame increment",
         {{tilt, Vector3::Zero()}, Vector3::Zero(), Vector3::Zero(), Vector3(0, 0, kPi)},
         0.5f,
         {quarter_z * tilt, Vector3::Zero()}},
        // Half the rotation vector has squared length 1e-14: below the floor.
        {"rotation below the floor",
         {{tilt, Vector3(0, 1, 0)}, Vector3(3, 0, 0), Vector3::Zero(), Vector3(2e-7f, 0, 0)},
         1.0f,
         {tilt, Vector3(0, 1, 0)}},
        {"at time 0", {{tilt, Vector3(4, 0, 0)}, Vector3(1, 1, 1), Vector3(9, 9, 9), Vector3(3, 2, 1)}, 0.0f,
         {tilt, Vector3(4, 0, 0)}},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_pose_near(c.motion.position_at_time(c.t), c.expected);
    }
}

TEST(ShapeMotion, TheCentreOfRotationMovesWithTheLinearVelocityOnly) {
    qt::Random rng(7);
    for (int i = 0; i < 50; ++i) {
        const ShapeMotion m{rng.pose(3), rng.vector(-1, 1), rng.vector(-2, 2), rng.vector(-4, 4)};
        const Real t = rng.uniform(0, 2);
        const Vector3 c0 = m.start.transform_point(m.local_center);
        expect_near(m.position_at_time(t).transform_point(m.local_center), c0 + m.linear_velocity * t, 2e-5f);
    }
}

// A point fixed in the shape follows the pose at every time, and no faster
// than its speed bound: sampled positions one small step apart never move
// farther than the bound allows.
TEST(ShapeMotion, APointFollowsThePoseWithinItsSpeedBound) {
    qt::Random rng(11);
    for (int i = 0; i < 50; ++i) {
        ShapeMotion m{rng.pose(3), rng.vector(-1, 1), rng.vector(-2, 2), rng.vector(-4, 4)};
        if (i % 5 == 0) m.angular_velocity = Vector3::Zero();
        const Vector3 p = rng.vector(-0.5f, 0.5f);
        const Real t = rng.uniform(0, 2);
        expect_near(m.point_at_time(p, t), m.position_at_time(t).transform_point(p), 2e-5f);
        const Real bound = m.point_speed_bound(p);
        constexpr Real dt = 1e-3f;
        EXPECT_LE(norm(m.point_at_time(p, t + dt) - m.point_at_time(p, t)), bound * dt * 1.001f + 1e-5f);
    }
}

TEST(ShapeMotion, FreezeKeepsThePoseAndStops) {
    ShapeMotion m{{about(Vector3::UnitY(), 0.4f), Vector3(1, 2, 3)}, Vector3(0, 1, 0), Vector3(1, 0, 0),
                  Vector3(0, 2, 1)};
    const Pose at = m.position_at_time(0.7f);
    m.freeze(0.7f);
    expect_pose_near(m.start, at, 0);
    EXPECT_EQ(m.local_center, Vector3(0, 1, 0));
    expect_pose_near(m.position_at_time(10.0f), at, 0);
}

TEST(ShapeMotion, PrependedFramesFollowTheShape) {
    qt::Random rng(11);
    for (int i = 0; i < 50; ++i) {
        const ShapeMotion m{rng.pose(3), rng.vector(-1, 1), rng.vector(-2, 2), rng.vector(-4, 4)};
        const Pose part = rng.pose(2);
        const Vector3 shift = rng.vector(-2, 2);
        const Real t = rng.uniform(0, 2);
        expect_pose_near(m.prepend(part).position_at_time(t), m.position_at_time(t) * part, 3e-5f);
        expect_pose_near(m.prepend_translation(shift).position_at_time(t),
                         m.position_at_time(t) * Pose::from_translation(shift), 3e-5f);
    }
}

TEST(ShapeMotion, IdentityRestsAtTheOrigin) {
    expect_pose_near(ShapeMotion::identity().position_at_time(3.0f), Pose::identity(), 0);
}

}  // namespace
}  // namespace corvane::geometry
