/*
 * Tests what RigidBodyBuilder::build writes into a RigidBody. Each test sets a few builder fields,
 * builds, and checks the body's fields. The cases cover three things: the defaults that fixed and
 * dynamic builders share, how can_sleep and sleeping together set the activation data and
 * velocities, and which additional mass properties survive the build.
 */
#include "dynamics/body/rigid_body_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

namespace corvane::dynamics {
namespace {

// Both types get the same pose, velocity and sweep distance, so any field that differs here could
// only come from the type. A fresh body has every change bit set and next_position equal to
// position. Its CCD thickness starts at kMaxReal and its max distance at 0; attaching colliders
// later lowers the first to the thinnest shape and raises the second to the farthest one.
TEST(RigidBodyBuilder, DefaultsOfFixedAndDynamicDifferOnlyInType) {
    for (RigidBodyType type : {RigidBodyType::Fixed, RigidBodyType::Dynamic}) {
        SCOPED_TRACE(int(type));
        RigidBodyBuilder builder = type == RigidBodyType::Fixed ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
        builder.pose.translation = {1, 2, 3};
        builder.linear_velocity = {4, 5, 6};
        builder.sweep_distance = 0.25f;
        const RigidBody body = builder.build();

        EXPECT_EQ(body.body_type, type);
        EXPECT_EQ(body.changes, kBodyAllChanges);
        EXPECT_EQ(body.ccd.ccd_thickness, kMaxReal);
        EXPECT_EQ(body.ccd.ccd_max_dist, 0);
        EXPECT_EQ(body.ccd.sweep_distance, 0.25f);
        EXPECT_FALSE(body.ccd.ccd_active);
        EXPECT_FALSE(body.ccd.ccd_enabled);
        EXPECT_EQ(body.pos.position.translation, Vector3(1, 2, 3));
        EXPECT_EQ(body.pos.next_position.translation, Vector3(1, 2, 3));
        EXPECT_EQ(body.velocity.linear, Vector3(4, 5, 6));
        EXPECT_EQ(body.mean_velocity, RigidBodyVelocity::zero());
        EXPECT_EQ(body.forces.gravity_scale, 1);
        EXPECT_TRUE(body.mprops.local_mass_properties.is_zero());
        EXPECT_EQ(body.mprops.effective_inv_mass, Vector3::Zero());
        EXPECT_FALSE(body.mprops.additional_mass_properties.has_value());
        EXPECT_TRUE(body.colliders.handles.empty());
        EXPECT_EQ(body.activation.linear_threshold, 0.4f);
        EXPECT_EQ(body.activation.angular_threshold, 0.5f);
        EXPECT_EQ(body.activation.time_until_sleep, 2.0f);
        EXPECT_EQ(body.activation.time_since_can_sleep, 0);
        EXPECT_FALSE(body.activation.sleeping);
        EXPECT_TRUE(body.enabled);
    }
}

// can_sleep false puts -1 in both thresholds and clears sleeping even if it was asked for. In the
// "asleep" case, time_since_can_sleep is set to time_until_sleep (2.0), so the body counts as
// having waited long enough.
TEST(RigidBodyBuilder, SleepOptions) {
    struct Case {
        const char* name;
        bool can_sleep, sleeping;
        Real threshold, time_since;
        bool asleep;
    };
    const Case cases[] = {
        {"awake", true, false, 0.4f, 0, false},
        {"asleep", true, true, 0.4f, 2.0f, true},
        {"never sleeps", false, false, -1.0f, 0, false},
        {"never sleeps, sleeping ignored", false, true, -1.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The velocities below are non-zero, so a zero velocity after build can only come from the
        // body being built asleep.
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.can_sleep = c.can_sleep;
        builder.sleeping = c.sleeping;
        builder.linear_velocity = {1, 0, 0};
        builder.angular_velocity = {0, 2, 0};
        const RigidBody body = builder.build();
        EXPECT_EQ(body.activation.linear_threshold, c.threshold);
        EXPECT_EQ(body.activation.angular_threshold, c.can_sleep ? 0.5f : -1.0f);
        EXPECT_EQ(body.activation.time_until_sleep, 2.0f);
        EXPECT_EQ(body.activation.time_since_can_sleep, c.time_since);
        EXPECT_EQ(body.activation.sleeping, c.asleep);
        // A body built asleep is at rest.
        EXPECT_EQ(body.velocity.linear, c.asleep ? Vector3::Zero() : Vector3(1, 0, 0));
        EXPECT_EQ(body.velocity.angular, c.asleep ? Vector3::Zero() : Vector3(0, 2, 0));
    }
}

// The additional mass is a variant holding either a mass or a full distribution. build drops it
// when it adds nothing: a zero distribution (even with a frame differing only in sign), a mass of
// 0, or a mass of -0. A NaN mass is kept because NaN never compares equal to zero. A shifted
// centre is kept even though its mass is zero.
TEST(RigidBodyBuilder, AdditionalMassIsKeptOnlyWhenItAddsSomething) {
    geometry::MassProperties flipped_zero = geometry::MassProperties::zero();
    flipped_zero.principal_frame = Rotation(-1, 0, 0, 0);
    geometry::MassProperties shifted = geometry::MassProperties::zero();
    shifted.local_center_of_mass = {0, 1, 0};
    struct Case {
        const char* name;
        RigidBodyAdditionalMassProps props;
        bool kept;
    };
    const Case cases[] = {
        {"zero distribution", geometry::MassProperties::zero(), false},
        {"zero distribution, negated frame", flipped_zero, false},
        {"mass 0", Real(0), false},
        {"mass -0", Real(-0.0f), false},
        {"mass 2", Real(2), true},
        {"mass NaN", std::numeric_limits<Real>::quiet_NaN(), true},
        {"shifted centre", shifted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.additional_mass_properties = c.props;
        const RigidBody body = builder.build();
        EXPECT_EQ(body.mprops.additional_mass_properties.has_value(), c.kept);
        // Comparing index() checks that the same variant alternative, mass or distribution, came
        // through.
        if (c.kept) {
            EXPECT_EQ(body.mprops.additional_mass_properties->index(), c.props.index());
        }
    }
}

}  // namespace
}  // namespace corvane::dynamics
