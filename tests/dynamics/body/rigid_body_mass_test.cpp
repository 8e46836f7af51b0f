/*
 * Tests how attaching colliders to dynamic bodies sets the parent's mass properties, CCD data and
 * change flags. Scene holds a RigidBodySet and a ColliderSet. body() inserts a dynamic body, and
 * attach() inserts a collider with that body as its parent, which updates the body. clear_changes
 * resets the change words and modified lists between calls, so each check sees only what the next
 * call marked. Further tests call recompute_from_colliders, world_angular_inertia and
 * update_positions directly on a body's parts.
 */
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::about_axis;
using test::expect_near;

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

struct Scene {
    RigidBodySet bodies;
    ColliderSet colliders;

    // locks is an AxisLocks bitmask; the default 0 leaves every axis free.
    RigidBodyHandle body(const Pose& pose, AxisLocks locks = 0) {
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.pose = pose;
        builder.locked_axes = locks;
        return bodies.insert(builder.build());
    }
    ColliderHandle attach(ColliderBuilder builder, RigidBodyHandle parent) {
        return colliders.insert_with_parent(builder.build(), parent, bodies);
    }
    // What the step does once collision detection has run.
    void clear_changes() {
        // Zeroing the change words alone is not enough; take_modified also empties the modified
        // lists, so later checks see only the handles that the next call adds.
        for (auto [h, b] : bodies.iter_mut_internal()) b.changes = 0;
        for (auto [h, c] : colliders.iter_mut_internal()) c.changes = 0;
        bodies.take_modified();
        colliders.take_modified();
    }
};

// A unit cube (half extents 0.5) of the given mass, placed at t in the parent's frame.
ColliderBuilder cube_at(const Vector3& t, Real mass) {
    ColliderBuilder builder = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
    builder.pose.translation = t;
    builder.mass(mass);
    return builder;
}

TEST(AttachCollider, UnderARotatedParent) {
    Scene s;
    // The body is turned 90° about z and placed at (1,2,3). The collider offset (1,0,0) turns into
    // (0,1,0), and adding the body's translation gives (1,3,3). Thickness 0.5 is the cube's half
    // extent. Max distance is the offset 1 plus the half diagonal sqrt(0.75) ≈ 0.866.
    const RigidBodyHandle b = s.body({about_axis({0, 0, 1}, kHalfPi), {1, 2, 3}});
    const ColliderHandle c = s.attach(cube_at({1, 0, 0}, 3), b);
    const RigidBody& body = s.bodies[b];
    const Collider& collider = s.colliders[c];

    expect_near(collider.position.translation, Vector3(1, 3, 3));
    EXPECT_EQ(collider.parent->pos_wrt_parent.translation, Vector3(1, 0, 0));
    EXPECT_EQ(body.ccd.ccd_thickness, 0.5f);
    EXPECT_FLOAT_EQ(body.ccd.ccd_max_dist, 1 + std::sqrt(0.75f));
    EXPECT_EQ(body.mprops.local_mass_properties.local_center_of_mass, Vector3(1, 0, 0));
    EXPECT_FLOAT_EQ(body.mprops.local_mass_properties.inverse_mass, 1.0f / 3);
    expect_near(body.mprops.effective_inv_mass, Vector3::Constant(1.0f / 3));
    expect_near(body.mprops.world_com, Vector3(1, 3, 3));
    // A unit cube of mass 3: principal inertia 3 / 6 = 0.5 about every axis.
    const SymmetricMatrix3& sqrt_inv = body.mprops.effective_world_inv_inertia_sqrt;
    // The inverse square root of 0.5 is sqrt(2). The cube's inertia is the same about every axis,
    // so rotating the body leaves the off-diagonal terms at zero.
    EXPECT_NEAR(sqrt_inv.m11, std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(sqrt_inv.m12, 0, 1e-5f);
    EXPECT_EQ(body.colliders.handles, (std::vector<ColliderHandle>{c}));

    // Freshly inserted: every bit of both change words, each handle listed once.
    EXPECT_EQ(body.changes, kBodyAllChanges);
    EXPECT_EQ(collider.changes, kColliderAllChanges);
    EXPECT_EQ(s.bodies.modified_bodies(), (std::vector<RigidBodyHandle>{b}));
    EXPECT_EQ(s.colliders.modified_colliders(), (std::vector<ColliderHandle>{c}));

    // After a step, attaching again marks the body modified with colliders
    // changed, and nothing else.
    s.clear_changes();
    // A second mass-3 cube sits at x = -1. The total mass is 6, so the inverse mass is 1/6, and
    // the centres at ±1 average to the origin. The new cube is also 1 from the body's origin, so
    // the max distance stays the same.
    const ColliderHandle c2 = s.attach(cube_at({-1, 0, 0}, 3), b);
    EXPECT_EQ(s.bodies[b].changes, kBodyModified | kBodyColliders);
    EXPECT_EQ(s.bodies.modified_bodies(), (std::vector<RigidBodyHandle>{b}));
    EXPECT_EQ(s.colliders.modified_colliders(), (std::vector<ColliderHandle>{c2}));
    expect_near(s.bodies[b].mprops.local_mass_properties.local_center_of_mass, Vector3::Zero());
    EXPECT_FLOAT_EQ(s.bodies[b].mprops.local_mass_properties.inverse_mass, 1.0f / 6);
    EXPECT_FLOAT_EQ(s.bodies[b].ccd.ccd_max_dist, 1 + std::sqrt(0.75f));
}

TEST(AttachCollider, CcdDataKeepsTheThinnestAndFarthestShape) {
    Scene s;
    const RigidBodyHandle b = s.body(Pose::identity());
    // The capsule's thickness is its second argument, 0.005, and its max distance 0.105 is the sum
    // of the two arguments. The cube then moves the max distance out to 2 + 0.866, while the
    // thickness keeps the smaller value.
    ColliderBuilder thin = ColliderBuilder::capsule_along_y(0.1f, 0.005f);
    s.attach(thin, b);
    EXPECT_EQ(s.bodies[b].ccd.ccd_thickness, 0.005f);
    EXPECT_FLOAT_EQ(s.bodies[b].ccd.ccd_max_dist, 0.105f);
    s.attach(cube_at({0, 0, 2}, 1), b);
    EXPECT_EQ(s.bodies[b].ccd.ccd_thickness, 0.005f);
    EXPECT_FLOAT_EQ(s.bodies[b].ccd.ccd_max_dist, 2 + std::sqrt(0.75f));
}

TEST(AttachCollider, LockedAxesLeaveOnlyTheFreeOnes) {
    Scene s;
    // Only translation along y is free.
    const RigidBodyHandle b = s.body({about_axis({1, 1, 0}, 0.4f), {0, 0, 0}}, 0x3d);
    s.attach(cube_at({0, 0, 0}, 2), b);
    // A mass of 2 gives 0.5 on the free y axis and 0 elsewhere. Every rotation is locked, so the
    // inverse inertia is all zero.
    EXPECT_EQ(s.bodies[b].mprops.effective_inv_mass, Vector3(0, 0.5f, 0));
    EXPECT_EQ(s.bodies[b].mprops.effective_world_inv_inertia_sqrt, SymmetricMatrix3{});
}

// Density 0 and mass 0 both leave the inverse mass and the inverse sqrt inertia at zero rather
// than infinite. Both colliders are still attached.
TEST(AttachCollider, ZeroMassOrDensityAddsNoMass) {
    Scene s;
    const RigidBodyHandle b = s.body(Pose::identity());
    ColliderBuilder no_density = ColliderBuilder::cuboid(1, 1, 1);
    no_density.mass_spec = MassSpec::density(0);
    s.attach(no_density, b);
    s.attach(cube_at({1, 0, 0}, 0), b);
    EXPECT_EQ(s.bodies[b].mprops.local_mass_properties.inverse_mass, 0);
    EXPECT_EQ(s.bodies[b].mprops.local_mass_properties.inverse_sqrt_inertia, Vector3::Zero());
    EXPECT_EQ(s.bodies[b].mprops.effective_inv_mass, Vector3::Zero());
    EXPECT_EQ(s.bodies[b].colliders.handles.size(), 2u);
}

TEST(AttachCollider, BadInputStaysWithinItsBody) {
    // Each case attaches a collider to one body beside an untouched
    // neighbour: no stop, no read out of bounds, NaN only where it flows.
    struct Case {
        const char* name;
        ColliderBuilder collider;
        Pose body_pose;
        bool nan_mass;
    };
    ColliderBuilder nan_pose = ColliderBuilder::cuboid(1, 1, 1);
    nan_pose.pose.translation = {kNaN, 0, 0};
    ColliderBuilder nan_density = ColliderBuilder::cuboid(1, 1, 1);
    nan_density.mass_spec = MassSpec::density(kNaN);
    // Only a NaN mass or a NaN density makes the inverse mass NaN. A negative mass, NaN poses and
    // zero-size shapes leave it a number.
    const Case cases[] = {
        {"NaN mass", cube_at({0, 0, 0}, kNaN), Pose::identity(), true},
        {"negative mass", cube_at({0, 0, 0}, -3), Pose::identity(), false},
        {"NaN density", nan_density, Pose::identity(), true},
        {"NaN collider pose", nan_pose, Pose::identity(), false},
        {"NaN body pose", cube_at({0, 0, 0}, 1), {Rotation(kNaN, 0, 0, 0), {0, 0, 0}}, false},
        {"zero-size cuboid", ColliderBuilder::cuboid(0, 0, 0), Pose::identity(), false},
        {"zero-size capsule", ColliderBuilder::capsule_along_y(0, 0), Pose::identity(), false},
        {"zero-size cylinder", ColliderBuilder::cylinder(0, 0), Pose::identity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The neighbour is inserted first, with a mass-2 cube at x = 5. The checks below confirm
        // that its 0.5 inverse mass and its collider position survive the bad attach.
        const RigidBodyHandle neighbour = s.body({Rotation::Identity(), {5, 0, 0}});
        const ColliderHandle nc = s.attach(cube_at({0, 0, 0}, 2), neighbour);
        const RigidBodyHandle b = s.body(c.body_pose);
        const ColliderHandle h = s.attach(c.collider, b);
        EXPECT_EQ(s.bodies[b].colliders.handles, (std::vector<ColliderHandle>{h}));
        EXPECT_EQ(std::isnan(s.bodies[b].mprops.local_mass_properties.inverse_mass), c.nan_mass);
        EXPECT_EQ(s.bodies[neighbour].mprops.effective_inv_mass, Vector3::Constant(0.5f));
        EXPECT_EQ(s.colliders[nc].position.translation, Vector3(5, 0, 0));
        EXPECT_EQ(s.colliders.len(), 2u);
    }
}

TEST(RecomputeMass, EnabledAttachedCollidersPlusTheAdditionalMass) {
    Scene s;
    const RigidBodyHandle b = s.body(Pose::identity());
    const ColliderHandle left = s.attach(cube_at({-1, 0, 0}, 1), b);
    s.attach(cube_at({1, 0, 0}, 3), b);
    RigidBody& body = s.bodies.index_mut_internal(b);

    // Masses 1 at x = -1 and 3 at x = +1 give a total of 4, so the inverse mass is 0.25. The
    // centre of mass is (-1·1 + 1·3)/4 = 0.5.
    body.mprops.recompute_from_colliders(s.colliders, body.colliders, body.position());
    EXPECT_FLOAT_EQ(body.mprops.local_mass_properties.inverse_mass, 0.25f);
    expect_near(body.mprops.world_com, Vector3(0.5f, 0, 0));

    // A disabled collider and a stale handle add nothing.
    s.colliders.index_mut_internal(left).enabled = ColliderEnabled::DisabledByParent;
    // Index 9 has no collider behind it. recompute skips it rather than stopping, which differs
    // from update_positions below. Only the mass-3 cube at x = 1 remains, giving 1/3 and a centre
    // at (1,0,0).
    body.colliders.handles.push_back({9, 0});
    body.mprops.recompute_from_colliders(s.colliders, body.colliders, body.position());
    EXPECT_FLOAT_EQ(body.mprops.local_mass_properties.inverse_mass, 1.0f / 3);
    expect_near(body.mprops.world_com, Vector3(1, 0, 0));

    // An additional mass adds to the colliders' total and scales the inertia
    // with it.
    const Vector3 inertia_before = body.mprops.local_mass_properties.principal_inertia();
    // 3 from the colliders plus 3 added makes 6, an inverse of 1/6. The inertia scales by 6/3 = 2.
    body.mprops.additional_mass_properties = Real(3);
    body.mprops.recompute_from_colliders(s.colliders, body.colliders, body.position());
    EXPECT_FLOAT_EQ(body.mprops.local_mass_properties.inverse_mass, 1.0f / 6);
    expect_near(body.mprops.local_mass_properties.principal_inertia(), inertia_before * 2, 1e-5f);

    // An additional distribution is added as a body of its own.
    body.mprops.additional_mass_properties = geometry::MassProperties::from_cuboid({0.5f, 0.5f, 0.5f}, 1).transform_by(
        Pose::from_translation({-1, 0, 0}));
    body.mprops.recompute_from_colliders(s.colliders, body.colliders, body.position());
    EXPECT_FLOAT_EQ(body.mprops.local_mass_properties.inverse_mass, 0.25f);
    expect_near(body.mprops.world_com, Vector3(0.5f, 0, 0));
}

TEST(RigidBodyMassProperties, WorldAngularInertiaOfTheFreeRotations) {
    Scene s;
    const RigidBodyHandle free = s.body(Pose::identity());
    s.attach(cube_at({0, 0, 0}, 3), free);
    const SymmetricMatrix3 inertia = s.bodies[free].mprops.world_angular_inertia();
    EXPECT_NEAR(inertia.m11, 0.5f, 1e-6f);
    EXPECT_NEAR(inertia.m22, 0.5f, 1e-6f);
    EXPECT_NEAR(inertia.m12, 0, 1e-6f);

    // Locking rotation about x zeroes m11, while the inertia about the free z axis stays at 0.5.
    const RigidBodyHandle locked = s.body(Pose::identity(), kAxisAngX);
    s.attach(cube_at({0, 0, 0}, 3), locked);
    const SymmetricMatrix3 partial = s.bodies[locked].mprops.world_angular_inertia();
    EXPECT_EQ(partial.m11, 0);
    EXPECT_NEAR(partial.m33, 0.5f, 1e-6f);

    // No mass: a singular S gives no inertia.
    EXPECT_EQ(RigidBodyMassProperties{}.world_angular_inertia(), SymmetricMatrix3{});
}

TEST(UpdatePositions, CollidersFollowTheBodyAndAreListedWhileUnmarked) {
    Scene s;
    const RigidBodyHandle b = s.body(Pose::identity());
    const ColliderHandle c = s.attach(cube_at({0, 1, 0}, 1), b);
    s.clear_changes();

    std::vector<ColliderHandle> modified;
    // The 90° turn about z takes the offset (0,1,0) to (-1,0,0), and adding (3,0,0) gives (2,0,0).
    // The call sets kColliderPosition and appends the handle to modified.
    const Pose moved{about_axis({0, 0, 1}, kHalfPi), {3, 0, 0}};
    s.bodies[b].colliders.update_positions(s.colliders, modified, moved);
    expect_near(s.colliders[c].position.translation, Vector3(2, 0, 0));
    EXPECT_EQ(s.colliders[c].changes, kColliderPosition);
    // The modified bit is left alone, so a second call lists it again.
    s.bodies[b].colliders.update_positions(s.colliders, modified, moved);
    EXPECT_EQ(modified, (std::vector<ColliderHandle>{c, c}));

    // Once kColliderModified is set, update_positions moves the collider without listing it again,
    // so the size stays 2.
    s.colliders.index_mut_internal(c).changes = kColliderModified;
    s.bodies[b].colliders.update_positions(s.colliders, modified, moved);
    EXPECT_EQ(modified.size(), 2u);

    // An attached handle with no collider behind it is an invariant failure.
    RigidBodyColliders stale{{ColliderHandle{4, 0}}};
    // The stop's message must contain "No element at index".
    EXPECT_STOPS_WITH(stale.update_positions(s.colliders, modified, moved), "No element at index");
}

}  // namespace
}  // namespace corvane::dynamics
