#pragma once
// A probe, not a way the world offers to tie a climber in: the climber's body
// as `add_climber` builds it, but held by his centre, on the line of the body
// he hangs from, 0.5 m beyond its centre (where the world holds his tie-in).
// The rope's pull then passes through his centre of mass and can never turn
// him, so whatever a catch gives back to him it gives as a throw, none of it
// as spin: set beside the world's climber, tied in at the front of his
// harness, it tells what his spin takes from the rebound.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "world/contact_roles.hpp"
#include "world/joined_bodies.hpp"
#include "world/world.hpp"

namespace corvane::world::test {

// Hangs a climber of `mass` kg by his centre from `anchor` and makes him the
// world's climber; he starts at rest, turned as `anchor` is.
inline RigidBodyHandle tie_in_at_centre(World& w, RigidBodyHandle anchor, Real mass) {
    // As the world's climber: the hang point 0.5 m along the anchor's -y
    // axis, a capsule of 0.4 m half height and 0.15 m radius.
    const Vector3 hang_point(0, -0.5f, 0);
    const dynamics::RigidBody* from = w.bodies.get(anchor);
    dynamics::RigidBodyBuilder builder = dynamics::RigidBodyBuilder::dynamic();
    builder.pose = (from ? from->position() : Pose::identity()) * Pose::from_translation(hang_point);
    const RigidBodyHandle body = w.bodies.insert(held_body(builder));

    dynamics::ColliderBuilder collider = dynamics::ColliderBuilder::capsule_along_y(0.4f, 0.15f);
    collider.mass(mass);
    collider.friction = 0.3f;
    collider.collision_groups = contact_groups(ContactRole::Climber);
    w.colliders.insert_with_parent(collider.build(), body, w.bodies);

    dynamics::GenericJoint joint = joining_joint();
    joint.local_frame1.translation = hang_point;
    joint.local_frame2.translation = Vector3::Zero();
    w.impulse_joints.insert(anchor, body, joint, true);
    w.climber = body;
    return body;
}

}  // namespace corvane::world::test
