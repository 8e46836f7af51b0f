/*
 * Tests check four things. The shape constructors of ColliderBuilder give one set of defaults. The
 * sensor flag, the enabled flag and the mass settings carry into the built Collider.
 * CollisionGroups only interact when both sides accept each other. ColliderSet sets up each
 * inserted collider's bookkeeping and pose. Plain insertion keeps the builder's pose, while
 * insert_with_parent derives the world pose from the parent body's pose and the collider's pose
 * relative to it. An insertion under a missing parent stops and leaves both the collider set and
 * the body set as they were.
 */
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using Handles = std::vector<ColliderHandle>;

// The four builders differ only in shape, so every other field must come out identical; the scoped
// trace tags each failure with the shape type's number.
TEST(ColliderBuilder, EveryShapeConstructorGivesTheDefaults) {
    const ColliderBuilder builders[] = {
        ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f),
        ColliderBuilder::cylinder(0.01f, 0.008f),
        ColliderBuilder::capsule_along_y(0.1f, 0.005f),
        ColliderBuilder::trimesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}),
    };
    for (const ColliderBuilder& builder : builders) {
        const Collider c = builder.build();
        SCOPED_TRACE(int(c.shape->shape_type()));
        EXPECT_EQ(c.changes, kColliderAllChanges);
        EXPECT_EQ(c.proxy_index, kU32Max);
        EXPECT_EQ(c.friction, 0.5f);
        EXPECT_EQ(c.restitution, 0);
        EXPECT_EQ(c.mass_spec.kind, MassSpec::Kind::Density);
        EXPECT_EQ(c.mass_spec.value, 1);
        EXPECT_EQ(c.collision_groups.memberships, 0xFFFFFFFFu);
        EXPECT_EQ(c.collision_groups.filter, 0xFFFFFFFFu);
        EXPECT_EQ(c.solver_groups.filter, 0xFFFFFFFFu);
        EXPECT_EQ(c.active_collision_types, 15);
        EXPECT_EQ(c.enabled, ColliderEnabled::Enabled);
        EXPECT_EQ(c.collider_type, ColliderType::Solid);
        EXPECT_FALSE(c.parent.has_value());
        // With no parent the world position is the builder's pose, which defaults to zero
        // translation.
        EXPECT_EQ(c.position.translation, Vector3::Zero());
    }
}

// The table covers all four combinations of the sensor and enabled flags, so the collider type and
// the enabled state are shown to depend on one flag each.
TEST(ColliderBuilder, FlagsAndMassCarryIntoTheCollider) {
    struct Case {
        const char* name;
        bool sensor, enabled;
        ColliderType type;
        ColliderEnabled state;
    };
    // Only the sensor flag makes a sensor: default colliders are solid, so
    // their pairs reach the contact graph.
    const Case cases[] = {
        {"default", false, true, ColliderType::Solid, ColliderEnabled::Enabled},
        {"sensor", true, true, ColliderType::Sensor, ColliderEnabled::Enabled},
        {"disabled", false, false, ColliderType::Solid, ColliderEnabled::Disabled},
        {"disabled sensor", true, false, ColliderType::Sensor, ColliderEnabled::Disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColliderBuilder builder = ColliderBuilder::cuboid(1, 1, 1);
        builder.sensor = c.sensor;
        builder.enabled = c.enabled;
        const Collider collider = builder.build();
        EXPECT_EQ(collider.collider_type, c.type);
        EXPECT_EQ(collider.is_sensor(), c.sensor);
        EXPECT_EQ(collider.enabled, c.state);
    }

    ColliderBuilder builder = ColliderBuilder::cuboid(1, 1, 1);
    // The explicit mass properties set here are replaced by the later mass(3) call, so the last
    // setting wins: kind Mass, value 3.
    builder.mass_spec = MassSpec::explicit_mass_properties(geometry::MassProperties::from_cuboid({1, 1, 1}, 2));
    const Collider heavy = builder.mass(3).build();
    EXPECT_EQ(heavy.mass_spec.kind, MassSpec::Kind::Mass);
    EXPECT_EQ(heavy.mass_spec.value, 3);
}

// The two default cubes share the origin, so their world boxes overlap; the ASSERT proves the
// overlap before checking that overlap alone does not make them sensors.
TEST(ColliderBuilder, TwoOverlappingDefaultCollidersAreSolidAndASensorFlaggedOneIsASensor) {
    ColliderSet colliders;
    const ColliderHandle a = colliders.insert(ColliderBuilder::cuboid(1, 1, 1).build());
    const ColliderHandle b = colliders.insert(ColliderBuilder::cuboid(1, 1, 1).build());
    ColliderBuilder sensor = ColliderBuilder::cuboid(1, 1, 1);
    sensor.sensor = true;
    const ColliderHandle s = colliders.insert(sensor.build());
    ASSERT_TRUE(colliders[a].shape->posed_aabb(colliders[a].position).intersects(
        colliders[b].shape->posed_aabb(colliders[b].position)));
    EXPECT_FALSE(colliders[a].is_sensor());
    EXPECT_FALSE(colliders[b].is_sensor());
    EXPECT_TRUE(colliders[s].is_sensor());
}

TEST(CollisionGroups, BothSidesMustAcceptTheOther) {
    struct Case {
        CollisionGroups a, b;
        bool interact;
    };
    // Each case is checked from both sides, so the result must not depend on which group calls
    // test. In the third case b's masks are both 0x2 and share no bit with a's 0x1, so one side
    // refuses. In the fourth, a zero mask refuses everything.
    const Case cases[] = {
        {{}, {}, true},
        {{0x1, 0x2}, {0x2, 0x1}, true},
        {{0x1, 0x2}, {0x2, 0x2}, false},
        {{0x1, 0x0}, {0x2, 0xF}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.test(c.b), c.interact);
        EXPECT_EQ(c.b.test(c.a), c.interact);
    }
}

// The caller sets changes to 0 and proxy_index to 12, but insert overwrites both: the stored
// collider comes back fully changed with kU32Max as its proxy index, and it is listed as modified.
TEST(ColliderSet, InsertWithoutParentKeepsItsPose) {
    ColliderSet colliders;
    ColliderBuilder builder = ColliderBuilder::cuboid(1, 1, 1);
    builder.pose.translation = {0, 4, 0};
    Collider collider = builder.build();
    collider.changes = 0;
    collider.proxy_index = 12;
    const ColliderHandle h = colliders.insert(collider);
    // The first insertion into an empty set takes slot 0 at generation 0.
    EXPECT_EQ(h, (ColliderHandle{0, 0}));
    EXPECT_EQ(colliders[h].changes, kColliderAllChanges);
    EXPECT_EQ(colliders[h].proxy_index, kU32Max);
    EXPECT_EQ(colliders[h].position.translation, Vector3(0, 4, 0));
    EXPECT_FALSE(colliders[h].parent.has_value());
    EXPECT_EQ(colliders.modified_colliders(), (Handles{h}));
}

// Two kinds of missing parent are tried: index 5 was never used, and the real body's index with
// generation 1 is a stale handle.
TEST(ColliderSet, InsertUnderAMissingParentStopsAndStoresNothing) {
    RigidBodySet bodies;
    const RigidBodyHandle body = bodies.insert(RigidBodyBuilder::dynamic().build());
    // Clearing the body set's modified list first means the empty check below can only pass if the
    // failed insertions touched nothing.
    bodies.take_modified();
    ColliderSet colliders;
    for (RigidBodyHandle missing : {RigidBodyHandle{5, 0}, RigidBodyHandle{body.index, 1}}) {
        EXPECT_STOPS_WITH(colliders.insert_with_parent(ColliderBuilder::cuboid(1, 1, 1).build(), missing, bodies),
                          "Parent rigid body not found.");
    }
    EXPECT_TRUE(colliders.is_empty());
    EXPECT_TRUE(colliders.modified_colliders().empty());
    EXPECT_TRUE(bodies.modified_bodies().empty());
    EXPECT_TRUE(bodies[body].colliders.handles.empty());
    // The slot the failed insertions never took is the first one handed out.
    EXPECT_EQ(colliders.insert_with_parent(ColliderBuilder::cuboid(1, 1, 1).build(), body, bodies),
              (ColliderHandle{0, 0}));
}

// The world pose is the parent's pose composed with the relative pose. With identity rotations,
// (2, 0, 0) plus (0, 1, 0) gives (2, 1, 0).
TEST(ColliderSet, ACollidersOwnParentKeepsItsRelativePose) {
    RigidBodySet bodies;
    RigidBodyBuilder at_two = RigidBodyBuilder::dynamic();
    at_two.pose.translation = {2, 0, 0};
    const RigidBodyHandle first = bodies.insert(at_two.build());
    const RigidBodyHandle second = bodies.insert(RigidBodyBuilder::fixed().build());
    ColliderSet colliders;

    ColliderBuilder builder = ColliderBuilder::cuboid(1, 1, 1);
    builder.pose.translation = {0, 1, 0};
    const ColliderHandle h = colliders.insert_with_parent(builder.build(), first, bodies);
    EXPECT_EQ(colliders[h].position.translation, Vector3(2, 1, 0));
    EXPECT_EQ(colliders[h].parent->pos_wrt_parent.translation, Vector3(0, 1, 0));

    // Re-inserting a copy under another body keeps the relative pose, not the
    // world pose it had.
    const ColliderHandle again = colliders.insert_with_parent(colliders[h], second, bodies);
    EXPECT_EQ(colliders[again].parent->handle, second);
    EXPECT_EQ(colliders[again].parent->pos_wrt_parent.translation, Vector3(0, 1, 0));
    // The second body is fixed with default pose, so its world translation equals the kept
    // relative one, (0, 1, 0), not the copy's old world (2, 1, 0).
    EXPECT_EQ(colliders[again].position.translation, Vector3(0, 1, 0));
}

}  // namespace
}  // namespace corvane::dynamics
