/*
 * Tests the user-change stage of a step, in which `apply_collider_changes` and then
 * `apply_body_changes` consume the lists of colliders and bodies marked modified. From them the
 * stage updates the active dynamic and kinematic lists with each body's index in them, collider
 * world poses, gathered mass, the enabled states of colliders and joints, and the collider change
 * words that follow from a body's changes. `Scene` runs the stage in the step's order, and
 * `clear_changes` zeroes the change words afterwards as the step does. Most tests edit a body, run
 * one pass and check the lists, ids and change words. Others call the two functions on hand-built
 * lists to cover duplicates, stale handles and a missing parent.
 */
#include "dynamics/pipeline/user_changes.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace corvane::dynamics {
namespace {

using Handles = std::vector<RigidBodyHandle>;
using ColliderHandles = std::vector<ColliderHandle>;

// The engine sets of a scene, with the user-change stage of a step as the
// step runs it: colliders first, then the body list taken, then bodies.
struct Scene {
    RigidBodySet bodies;
    ColliderSet colliders;
    IslandManager islands;
    ImpulseJointSet joints;
    MultibodyJointSet multibody_joints;
    // The lists the last pass consumed and produced.
    ColliderHandles modified_colliders;
    // Taken only after the collider pass, because that pass can mark bodies (a shape change marks
    // its body's mass); taking the list earlier would leave those bodies for the next step.
    Handles modified_bodies;

    RigidBodyHandle add_body(const RigidBodyBuilder& builder) { return bodies.insert(builder.build()); }
    ColliderHandle attach(ColliderBuilder builder, RigidBodyHandle body) {
        return colliders.insert_with_parent(builder.build(), body, bodies);
    }

    void apply_changes(bool with_islands = true) {
        // This member is also handed to the body pass, which appends the colliders its body
        // changes touch, so after a pass it holds both what was consumed and what was produced.
        modified_colliders = colliders.take_modified();
        apply_collider_changes(bodies, colliders, modified_colliders);
        modified_bodies = bodies.take_modified();
        // A null island manager leaves both active lists alone while poses and mass are still
        // updated.
        apply_body_changes(with_islands ? &islands : nullptr, bodies, colliders, joints, multibody_joints,
                           modified_bodies, modified_colliders);
    }

    // What the step does after collision detection.
    void clear_changes() {
        // Zeroing goes through the internal accessors rather than `get_mut`, which marks an entry
        // modified, and the `if` skips handles that no longer resolve.
        for (const ColliderHandle h : modified_colliders) {
            if (Collider* c = colliders.get_mut_internal(h)) c->changes = 0;
        }
        for (const RigidBodyHandle h : modified_bodies) {
            if (RigidBody* b = bodies.get_mut_internal(h)) b->changes = 0;
        }
        modified_colliders.clear();
        modified_bodies.clear();
    }

    void step_changes() {
        apply_changes();
        clear_changes();
    }

    // The body's index within whichever active list holds it, so a kinematic body and a dynamic
    // body can both have id 0.
    std::size_t active_id(RigidBodyHandle h) const { return bodies[h].ids.active_set_id; }
};

// A 20 cm cube, enabled or disabled on its own.
ColliderBuilder small_cube(bool enabled = true) {
    ColliderBuilder cube = ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f);
    cube.enabled = enabled;
    return cube;
}

// Field by field: the record has tail padding, whose bytes are whatever the
// stack held before.
bool same_bits(const geometry::MassProperties& a, const geometry::MassProperties& b) {
    // Byte comparison of each field, so the test demands the exact same bits: a recomputed mass
    // that is merely equal in value could still differ, for example in the sign of a zero.
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.principal_frame.coeffs(), b.principal_frame.coeffs()) &&
           same(a.local_center_of_mass, b.local_center_of_mass) && same(a.inverse_mass, b.inverse_mass) &&
           same(a.inverse_sqrt_inertia, b.inverse_sqrt_inertia);
}

// A protection piece is a fixed body; when it fails the world releases it:
// `get_mut`, then `set_body_type(Dynamic, true)`, and the next step's pass
// must make it a moving body without touching anything else.
class ReleaseFailedPiece : public ::testing::Test {
protected:
    void SetUp() override {
        // Two dynamic cubes fill active ids 0 and 1, so the released piece must land at id 2.
        for (int i = 0; i < 2; ++i) scene.attach(small_cube(), scene.add_body(RigidBodyBuilder::dynamic()));
        kinematic = scene.add_body(RigidBodyBuilder::of_type(RigidBodyType::KinematicVelocityBased));
        RigidBodyBuilder fixed = RigidBodyBuilder::fixed();
        fixed.pose.translation = Vector3(1, 2, 3);
        piece = scene.add_body(fixed);
        piece_collider = scene.attach(ColliderBuilder::cylinder(0.05f, 0.01f), piece);
        // This first pass lists the dynamic and kinematic bodies and then clears every change
        // word, so each test sees only the release.
        scene.step_changes();

        ASSERT_EQ(scene.islands.active_dynamic_set.size(), 2u);
        ASSERT_EQ(scene.islands.active_kinematic_set, Handles{kinematic});
        mass_before = scene.bodies[piece].mprops.local_mass_properties;
        // The fixed piece already has its collider's mass gathered; the release must keep that
        // record rather than compute a new one.
        ASSERT_GT(mass_before.inverse_mass, 0);
    }

    Scene scene;
    RigidBodyHandle kinematic, piece;
    ColliderHandle piece_collider;
    geometry::MassProperties mass_before;
};

TEST_F(ReleaseFailedPiece, JoinsTheActiveSetAndRefiltersItsColliderOnly) {
    scene.bodies.get_mut(piece)->set_body_type(RigidBodyType::Dynamic, true);
    EXPECT_EQ(scene.bodies[piece].changes, kBodyModified | kBodyType);
    // The same change word written as raw bits, pinning the flag values as well as the
    // combination.
    EXPECT_EQ(scene.bodies[piece].changes, 0x11u);

    scene.apply_changes();

    const Handles& active = scene.islands.active_dynamic_set;
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[2], piece);
    EXPECT_EQ(scene.active_id(piece), 2u);
    EXPECT_EQ(scene.modified_colliders, ColliderHandles{piece_collider});
    // Pinned to exact bits: the collider is marked for what the parent's type change requires and
    // for nothing else.
    EXPECT_EQ(scene.colliders[piece_collider].changes, 0x081u);
    EXPECT_TRUE(same_bits(scene.bodies[piece].mprops.local_mass_properties, mass_before));
    EXPECT_EQ(scene.islands.active_kinematic_set, Handles{kinematic});
    // Nothing here clears change words.
    EXPECT_EQ(scene.bodies[piece].changes, 0x11u);
}

TEST_F(ReleaseFailedPiece, ASecondPassOverTheSameListsChangesNothing) {
    scene.bodies.get_mut(piece)->set_body_type(RigidBodyType::Dynamic, true);
    scene.apply_changes();
    const Handles active = scene.islands.active_dynamic_set;
    // A copy, because the second pass may append to the live list.
    const ColliderHandles appended = scene.modified_colliders;

    // A duplicate of the body on the list (and the collider already listed)
    // appends nothing more.
    const Handles twice{piece, piece};
    // The body is already in the active list by its id, so neither the duplicate entry nor the
    // collider already on the list is added again.
    apply_body_changes(&scene.islands, scene.bodies, scene.colliders, scene.joints, scene.multibody_joints, twice,
                       scene.modified_colliders);
    EXPECT_EQ(scene.islands.active_dynamic_set, active);
    EXPECT_EQ(scene.modified_colliders, appended);
    EXPECT_EQ(scene.active_id(piece), 2u);
}

TEST(UserChanges, NewBodiesEnterTheirListOnceWithCollidersPlacedAndMassGathered) {
    Scene scene;
    RigidBodyBuilder moving = RigidBodyBuilder::dynamic();
    moving.pose.translation = Vector3(0, 5, 0);
    const RigidBodyHandle dynamic = scene.add_body(moving);
    ColliderBuilder box = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
    box.pose.translation = Vector3(1, 0, 0);
    const ColliderHandle box_collider = scene.attach(box, dynamic);
    const RigidBodyHandle fixed = scene.add_body(RigidBodyBuilder::fixed());
    scene.attach(ColliderBuilder::cuboid(1, 1, 1), fixed);
    const RigidBodyHandle kinematic = scene.add_body(RigidBodyBuilder::of_type(RigidBodyType::KinematicPositionBased));
    // Stale pose left on purpose: the pass must place the collider again.
    scene.colliders.index_mut_internal(box_collider).position = Pose();

    scene.apply_changes();

    EXPECT_EQ(scene.islands.active_dynamic_set, Handles{dynamic});
    EXPECT_EQ(scene.islands.active_kinematic_set, Handles{kinematic});
    EXPECT_EQ(scene.active_id(dynamic), 0u);
    EXPECT_EQ(scene.active_id(kinematic), 0u);
    // The body's (0, 5, 0) composed with the collider's local (1, 0, 0).
    test::expect_near(scene.colliders[box_collider].position.translation, Vector3(1, 5, 0));
    // Both colliders were listed at insertion and are not listed again.
    EXPECT_EQ(scene.modified_colliders.size(), 2u);
    // A unit-density box of side 1 weighs 1 kg, centred 1 m out on x.
    const geometry::MassProperties& mass = scene.bodies[dynamic].mprops.local_mass_properties;
    EXPECT_FLOAT_EQ(mass.inverse_mass, 1.0f);
    test::expect_near(mass.local_center_of_mass, Vector3(1, 0, 0));
    // The world centre of mass is the body translation (0, 5, 0) plus the local centre (1, 0, 0).
    test::expect_near(scene.bodies[dynamic].mprops.world_com, Vector3(1, 5, 0));
}

TEST(UserChanges, ADynamicBodyMadeKinematicLeavesTheMiddleOfTheActiveList) {
    Scene scene;
    Handles h;
    for (int i = 0; i < 4; ++i) h.push_back(scene.add_body(RigidBodyBuilder::dynamic()));
    scene.step_changes();
    ASSERT_EQ(scene.islands.active_dynamic_set, h);

    // Removing index 2 of four leaves h[3] at index 2, and its stored id must be updated to match.
    scene.bodies.get_mut(h[2])->set_body_type(RigidBodyType::KinematicVelocityBased, true);
    scene.apply_changes();

    EXPECT_EQ(scene.islands.active_dynamic_set, (Handles{h[0], h[1], h[3]}));
    EXPECT_EQ(scene.active_id(h[3]), 2u);
    EXPECT_EQ(scene.islands.active_kinematic_set, Handles{h[2]});
    EXPECT_EQ(scene.active_id(h[2]), 0u);

    // And back: it leaves the kinematic list and rejoins the dynamic one.
    scene.clear_changes();
    scene.bodies.get_mut(h[2])->set_body_type(RigidBodyType::Dynamic, true);
    scene.apply_changes();
    EXPECT_TRUE(scene.islands.active_kinematic_set.empty());
    // Back in the dynamic list it is appended after h[3] rather than returned to its old slot,
    // taking id 3.
    EXPECT_EQ(scene.islands.active_dynamic_set, (Handles{h[0], h[1], h[3], h[2]}));
    EXPECT_EQ(scene.active_id(h[2]), 3u);
}

TEST(UserChanges, ASleepingBodyWithAnExplicitSleepChangeStaysOut) {
    Scene scene;
    RigidBodyBuilder asleep = RigidBodyBuilder::dynamic();
    asleep.sleeping = true;
    const RigidBodyHandle body = scene.add_body(asleep);
    scene.step_changes();
    EXPECT_TRUE(scene.islands.active_dynamic_set.empty());

    // `get_mut` lists the body, and the sleep bit alone does not wake it, so the pass must leave
    // it out of the active list.
    scene.bodies.get_mut(body)->changes |= kBodySleep;
    scene.apply_changes();
    EXPECT_TRUE(scene.islands.active_dynamic_set.empty());
}

TEST(UserChanges, AColliderShapeChangeRecomputesItsBodysMassInTheSamePass) {
    Scene scene;
    const RigidBodyHandle body = scene.add_body(RigidBodyBuilder::dynamic());
    const ColliderHandle collider = scene.attach(ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f), body);
    scene.step_changes();

    // A new shape with eight times the volume, marked as a shape change
    // would mark it; the body itself is not touched by the user.
    Collider& stored = scene.colliders.index_mut_internal(collider);
    // Half extents of 1 instead of 0.5 give a side of 2 and a volume of 8, so a unit-density mass
    // of 8 kg.
    stored.shape = geometry::SharedShape::cuboid(1, 1, 1);
    stored.changes = kColliderModified | kColliderShape;
    // Discards the list the edit queued, so the hand-made `listed` is the only input.
    scene.colliders.take_modified();
    const ColliderHandles listed{collider};
    apply_collider_changes(scene.bodies, scene.colliders, listed);
    // The collider pass alone marks the parent for a mass recompute and queues it on the body
    // list.
    EXPECT_EQ(scene.bodies[body].changes, kBodyModified | kBodyLocalMassProperties);
    EXPECT_EQ(scene.bodies.modified_bodies(), Handles{body});

    ColliderHandles modified = listed;
    apply_body_changes(&scene.islands, scene.bodies, scene.colliders, scene.joints, scene.multibody_joints,
                       scene.bodies.take_modified(), modified);
    EXPECT_FLOAT_EQ(scene.bodies[body].mprops.local_mass_properties.inverse_mass, 1.0f / 8.0f);
}

TEST(UserChanges, DisablingABodyDisablesWhatFollowsItAndReenablingRestoresIt) {
    Scene scene;
    const RigidBodyHandle first = scene.add_body(RigidBodyBuilder::dynamic());
    const RigidBodyHandle body = scene.add_body(RigidBodyBuilder::dynamic());
    const RigidBodyHandle last = scene.add_body(RigidBodyBuilder::dynamic());
    const ColliderHandle follows = scene.attach(small_cube(), body);
    const ColliderHandle disabled_alone = scene.attach(small_cube(false), body);
    const ImpulseJointHandle joint = scene.joints.insert(first, body, GenericJoint::spherical(), false);
    scene.step_changes();
    ASSERT_EQ(scene.islands.active_dynamic_set, (Handles{first, body, last}));

    RigidBody* edited = scene.bodies.get_mut(body);
    // The flag and its change bit are both set by hand; the pass acts on the bit.
    edited->enabled = false;
    edited->changes |= kBodyEnabled;
    scene.apply_changes();

    // A collider disabled on its own stays `Disabled`, which is how re-enabling the body knows to
    // restore only `follows`.
    EXPECT_EQ(scene.colliders[follows].enabled, ColliderEnabled::DisabledByParent);
    EXPECT_EQ(scene.colliders[disabled_alone].enabled, ColliderEnabled::Disabled);
    EXPECT_EQ(scene.colliders[follows].changes, kColliderModified | kColliderEnabled);
    EXPECT_EQ(scene.joints.get(joint)->data.enabled, JointEnabled::DisabledByAttachedBody);
    EXPECT_EQ(scene.islands.active_dynamic_set, (Handles{first, last}));
    // With `body` gone from the list, `last` now sits at index 1 and its id is updated to match.
    EXPECT_EQ(scene.active_id(last), 1u);
    // Both of the body's colliders are appended in attachment order, including the one already
    // disabled.
    EXPECT_EQ(scene.modified_colliders, (ColliderHandles{follows, disabled_alone}));

    scene.clear_changes();
    edited = scene.bodies.get_mut(body);
    edited->enabled = true;
    edited->changes |= kBodyEnabled;
    scene.apply_changes();
    EXPECT_EQ(scene.colliders[follows].enabled, ColliderEnabled::Enabled);
    EXPECT_EQ(scene.colliders[disabled_alone].enabled, ColliderEnabled::Disabled);
    EXPECT_EQ(scene.joints.get(joint)->data.enabled, JointEnabled::Enabled);
}

TEST(UserChanges, StaleDisabledAndFixedEntriesPassWithoutAStop) {
    Scene scene;
    const RigidBodyHandle a = scene.add_body(RigidBodyBuilder::dynamic());
    const RigidBodyHandle b = scene.add_body(RigidBodyBuilder::dynamic());
    const ColliderHandle on_b = scene.attach(small_cube(), b);
    const ColliderHandle disabled = scene.attach(small_cube(false), a);
    scene.step_changes();

    // b turned fixed while in the active list; a disabled collider changed;
    // handles of entries that are not there (never were, or another
    // generation) sit on both lists.
    scene.bodies.get_mut(b)->set_body_type(RigidBodyType::Fixed, true);
    scene.colliders.index_mut_internal(disabled).changes = kColliderModified | kColliderShape;
    // One wrong generation and one index that was never used; both passes must skip such entries
    // without stopping.
    const ColliderHandles colliders{ColliderHandle{on_b.index, 7}, disabled, ColliderHandle{99, 0}};
    const Handles bodies{RigidBodyHandle{a.index, 3}, b, RigidBodyHandle{42, 0}};

    apply_collider_changes(scene.bodies, scene.colliders, colliders);
    ColliderHandles modified = colliders;
    apply_body_changes(&scene.islands, scene.bodies, scene.colliders, scene.joints, scene.multibody_joints, bodies,
                       modified);
    // A fixed body stays in the list until the island update drops it.
    EXPECT_EQ(scene.islands.active_dynamic_set, (Handles{a, b}));
    // The body's type change reaches its collider through the body, even though the collider's own
    // list entry is stale.
    EXPECT_EQ(scene.colliders[on_b].changes, kColliderModified | kColliderParentTypeOrDominance);
    // A shape change on a disabled collider still marks its parent's mass, and `a` is marked even
    // though its own body entry is stale.
    EXPECT_EQ(scene.bodies[a].changes, kBodyModified | kBodyLocalMassProperties);
}

TEST(UserChanges, WithoutAnIslandManagerTheListsStayAlone) {
    Scene scene;
    const RigidBodyHandle body = scene.add_body(RigidBodyBuilder::dynamic());
    scene.attach(ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f), body);
    scene.apply_changes(false);
    EXPECT_TRUE(scene.islands.active_dynamic_set.empty());
    // Mass is gathered even when there is no island manager.
    EXPECT_FLOAT_EQ(scene.bodies[body].mprops.local_mass_properties.inverse_mass, 1.0f);
}

TEST(UserChanges, AColliderWhoseParentIsGoneStopsWhenItMustFollowIt) {
    Scene scene;
    Collider orphan = ColliderBuilder::cuboid(1, 1, 1).build();
    // Index 5 holds no body in the empty body set.
    orphan.parent = ColliderParent{RigidBodyHandle{5, 0}, Pose()};
    const ColliderHandle handle = scene.colliders.insert(orphan);
    const ColliderHandles listed{handle};
    // With the change bits it got on insertion, the pass must look up the parent, so it stops on
    // the missing body.
    EXPECT_STOPS_WITH(apply_collider_changes(scene.bodies, scene.colliders, listed), "No element at index");

    // Without the parent-changed bit only the mass mark is due, and a body
    // that is gone is skipped.
    scene.colliders.index_mut_internal(handle).changes = kColliderModified | kColliderShape;
    apply_collider_changes(scene.bodies, scene.colliders, listed);
    // The mass mark falls on a body that is gone, so it is skipped and nothing is queued.
    EXPECT_TRUE(scene.bodies.modified_bodies().empty());
}

}  // namespace
}  // namespace corvane::dynamics
