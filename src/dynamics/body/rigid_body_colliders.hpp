#pragma once
// The colliders attached to a body, and what attaching one does to the body.
#include "dynamics/body/rigid_body_components.hpp"
#include "dynamics/body/rigid_body_mass.hpp"
#include "dynamics/body/rigid_body_motion.hpp"
#include "dynamics/collider/collider_components.hpp"
#include "dynamics/data/arena_index.hpp"
#include "geometry/shape/shape.hpp"
#include "math/pose.hpp"

#include <vector>

namespace corvane::dynamics {

class ColliderSet;

struct RigidBodyColliders {
    std::vector<ColliderHandle> handles;

    // Attaches a collider: marks the body (modified, colliders changed; the
    // caller has already put it on the set's modified list), places the
    // collider at the body's pose times its relative pose, widens the body's
    // CCD data by the shape, and adds the collider's mass.
    void attach_collider(RigidBodyChanges& changes, RigidBodyCcd& ccd, RigidBodyMassProperties& mprops,
                         const RigidBodyPosition& pos, ColliderHandle handle, const ColliderParent& parent,
                         Pose& collider_position, const geometry::Shape& shape, const MassSpec& mass_spec);

    // Moves every attached collider to `parent_pose` times its relative pose
    // and marks its position changed; a collider not yet on the modified list
    // is appended to `modified_colliders` (its modified bit is left to the
    // caller).
    void update_positions(ColliderSet& colliders, std::vector<ColliderHandle>& modified_colliders,
                          const Pose& parent_pose) const;
};

}  // namespace corvane::dynamics
