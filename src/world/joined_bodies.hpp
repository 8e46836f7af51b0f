#pragma once
// What the world's rope is made of: the bodies that carry a load on joints
// (rope links, the climber) and the joints between them, between a clipped
// link and its piece, and between the climber and the body it hangs from.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/joint/generic_joint.hpp"

namespace corvane::world {

// A spherical joint whose two bodies do not collide with each other: capsule
// links overlap where they are joined, a clipped link touches its piece and
// the climber his link, and contacts there would push the chain sideways.
dynamics::GenericJoint joining_joint();

// The body `builder` describes, falling asleep only once it is nearly still:
// a loaded rope whose climber still bobs or swings must not freeze in mid
// oscillation, with the stretch of that moment.
dynamics::RigidBody held_body(const dynamics::RigidBodyBuilder& builder);

}  // namespace corvane::world
