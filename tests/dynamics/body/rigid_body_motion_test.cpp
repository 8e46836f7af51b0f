/*
 * Tests how a rigid body's velocity turns into motion. One test integrates a velocity into a pose,
 * turning about the centre of mass. Another recovers the velocity from two poses, and another
 * predicts a position with the travel capped. The last decides whether a body moves fast enough
 * for continuous collision detection. Each expectation is worked out by hand from the inputs, so
 * the numbers in the comments trace how each result arises.
 */
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_motion.hpp"

#include "dynamics/dynamics_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::dynamics {
namespace {

using test::about_axis;
using test::expect_near;

TEST(RigidBodyVelocityIntegrate, WithoutSpinTheRotationIsOnlyRenormalised) {
    // A start rotation slightly off unit length: one renormalisation step.
    Rotation start(0.6f, 0.0f, 0.0f, 0.81f);
    // Squared norm of the start rotation, 0.36 + 0.6561 = 1.0161. The expected coefficients scale
    // by (3 - n2) / 2 = 0.99195, so w becomes 0.59517.
    const Real n2 = 0.6f * 0.6f + 0.81f * 0.81f;
    const RigidBodyVelocity v{{1, -2, 0.5f}, {0, 0, 0}};
    // With no spin the centre of mass plays no part: the translation is (1, 1, 1) + 0.1 * (1, -2,
    // 0.5) = (1.1, 0.8, 1.05).
    const Pose out = v.integrate(0.1f, {start, {1, 1, 1}}, {0.3f, 0, 0});
    EXPECT_FLOAT_EQ(out.rotation.w(), 0.6f * (3 - n2) / 2);
    EXPECT_FLOAT_EQ(out.rotation.z(), 0.81f * (3 - n2) / 2);
    EXPECT_EQ(out.rotation.x(), 0);
    expect_near(out.translation, Vector3(1.1f, 0.8f, 1.05f));
}

TEST(RigidBodyVelocityIntegrate, TurnsAboutTheCentreOfMass) {
    // A quarter turn about z around the world point (1, 0, 0) carries the
    // origin of the body to (1, -1, 0).
    const RigidBodyVelocity v{{0, 0, 0}, {0, 0, kHalfPi}};
    // The origin sits at (-1, 0, 0) from the centre; a +90° turn about z maps (x, y) to (-y, x),
    // giving (0, -1, 0), and adding the centre back gives (1, -1, 0).
    const Pose out = v.integrate(1, Pose::identity(), {1, 0, 0});
    expect_near(out.translation, Vector3(1, -1, 0));
    expect_near(out.rotation, about_axis({0, 0, 1}, kHalfPi));

    // The centre of mass itself only translates.
    const RigidBodyVelocity moving{{0, 2, 0}, {0, 0, kHalfPi}};
    const Pose start{about_axis({1, 0, 0}, 0.3f), {0, 0, 5}};
    // The centre is given in body coordinates, so its world point is start.transform_point({1, 0,
    // 0}); 2 m/s over 0.5 s lifts it by 1 along y.
    const Pose after = moving.integrate(0.5f, start, {1, 0, 0});
    expect_near(after.transform_point({1, 0, 0}), start.transform_point({1, 0, 0}) + Vector3(0, 1, 0));
}

TEST(RigidBodyVelocityIntegrate, TinyHalfAngleStepsDoNotTurn) {
    // |h|^2 = 1e-14 is under the threshold 1.4210855e-14; 1.44e-14 is over.
    const Pose still = RigidBodyVelocity{{0, 0, 0}, {2e-7f, 0, 0}}.integrate(1, Pose::identity(), Vector3::Zero());
    EXPECT_EQ(still.rotation.coeffs(), Rotation::Identity().coeffs());
    const Pose turned = RigidBodyVelocity{{0, 0, 0}, {2.4e-7f, 0, 0}}.integrate(1, Pose::identity(), Vector3::Zero());
    // The half angle is 2.4e-7 * 1 / 2 = 1.2e-7, and at that size its sine equals it.
    EXPECT_FLOAT_EQ(turned.rotation.x(), 1.2e-7f);
}

TEST(RigidBodyVelocityIntegrate, NaNSpinPropagates) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Pose out = RigidBodyVelocity{{0, 0, 0}, {nan, 0, 0}}.integrate(1, Pose::identity(), Vector3::Zero());
    // No check filters the spin, so the NaN reaches the rotation instead of being treated as zero.
    EXPECT_TRUE(std::isnan(out.rotation.w()));
}

TEST(RigidBodyPosition, VelocityToNextPositionInvertsIntegration) {
    const RigidBodyVelocity v{{0.5f, -1, 2}, {0.3f, -0.2f, 0.9f}};
    const Vector3 com(0.2f, 0.1f, -0.4f);
    const Pose start{about_axis({1, 2, 3}, 0.7f), {1, 2, 3}};
    // The 0.1 s step below is undone by passing 10, its inverse, as the rate; the rotation is
    // recovered only approximately, hence the 2e-4 tolerance.
    const RigidBodyPosition pos{start, v.integrate(0.1f, start, com)};
    const RigidBodyVelocity back = pos.velocity_to_next_position(10, com);
    expect_near(back.linear, v.linear, 2e-4f);
    expect_near(back.angular, v.angular, 2e-4f);

    // The quaternion's sign does not change the answer.
    RigidBodyPosition negated = pos;
    // q and -q are the same rotation; the recovered spin must not flip with the sign.
    negated.next_position.rotation.coeffs() *= -1;
    const RigidBodyVelocity same = negated.velocity_to_next_position(10, com);
    expect_near(same.angular, back.angular, 1e-6f);

    // A zero rate gives exactly zero velocity rather than a scaled difference.
    EXPECT_EQ(pos.velocity_to_next_position(0, com), RigidBodyVelocity::zero());
    EXPECT_EQ((RigidBodyPosition{start, start}.velocity_to_next_position(10, com).angular), Vector3::Zero());
}

TEST(RigidBodyPredictPosition, LinearTravelIsCutAtTheMaximum) {
    RigidBody body = RigidBodyBuilder::dynamic().build();
    body.velocity.linear = {20, 0, 0};
    // 20 m/s over 0.01 s is 0.2 m: cut to 0.1 m, the time scaled to 0.005 s.
    expect_near(body.predict_position(0.01f, 0.1f).translation, Vector3(0.1f, 0, 0));
    // 0.2 m is under the 1.0 m cap, so the full step is taken.
    expect_near(body.predict_position(0.01f, 1.0f).translation, Vector3(0.2f, 0, 0));
    // No time step, or no travel allowed: no motion.
    EXPECT_EQ(body.predict_position(0, 0.1f).translation, Vector3::Zero());
    EXPECT_EQ(body.predict_position(0.01f, 0).translation, Vector3::Zero());

    // Force enters through the effective inverse mass.
    body.velocity.linear = Vector3::Zero();
    body.forces.force = {0, -10, 0};
    body.mprops.effective_inv_mass = {0.5f, 0.5f, 0.5f};
    // Acceleration is -10 * 0.5 = -5; the velocity is updated first, -0.5, then moves the body by
    // -0.5 * 0.1 = -0.05, not by half that.
    expect_near(body.predict_position(0.1f, 10).translation, Vector3(0, -0.05f, 0));
}

TEST(RigidBodyCcd, IsMovingFast) {
    RigidBodyCcd ccd;
    ccd.ccd_thickness = 0.1f;  // threshold 0.01
    ccd.ccd_max_dist = 2;
    RigidBodyForces forces;
    forces.force = {0, 10, 0};
    struct Case {
        const char* name;
        Real dt;
        RigidBodyVelocity v;
        const RigidBodyForces* f;
        bool fast;
    };
    // With dt 0.01: 0.9 travels 0.009 (below 0.01) and 1.1 travels 0.011. The spin 0.6 sweeps 0.6
    // * 0.01 * 2 = 0.012 at the reach. The force case travels only 5e-5 by velocity, so the force
    // alone must push it over.
    const Case cases[] = {
        {"slow translation", 0.01f, {{0.9f, 0, 0}, Vector3::Zero()}, nullptr, false},
        {"fast translation", 0.01f, {{1.1f, 0, 0}, Vector3::Zero()}, nullptr, true},
        {"fast through the reach", 0.01f, {{0, 0, 0}, {0, 0.6f, 0}}, nullptr, true},
        {"forces: not scaled by dt", 0.01f, {{0.005f, 0, 0}, Vector3::Zero()}, &forces, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ccd.is_moving_fast(c.dt, c.v, c.f), c.fast);
    }
    // Without colliders the threshold is F32_MAX / 10.
    const RigidBodyCcd none;
    // 1e18 m in one second is still far under about 3.4e37, while kMaxReal / 5 is twice the
    // threshold.
    EXPECT_FALSE(none.is_moving_fast(1, {{1e18f, 0, 0}, Vector3::Zero()}));
    EXPECT_TRUE(none.is_moving_fast(1, {{kMaxReal / 5, 0, 0}, Vector3::Zero()}));
}

}  // namespace
}  // namespace corvane::dynamics
