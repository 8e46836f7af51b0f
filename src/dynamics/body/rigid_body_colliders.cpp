/*
 * Attaches colliders to a body and keeps them posed with it. attach_collider places the new
 * collider at the body's pose times its relative pose, folds its shape into the body's CCD data,
 * adds its mass and refreshes the world mass. After the body moves, update_positions re-poses
 * every attached collider and queues each one on the caller's modified list.
 */
#include "dynamics/body/rigid_body_colliders.hpp"

#include "dynamics/collider/collider_set.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

void RigidBodyColliders::attach_collider(RigidBodyChanges& changes, RigidBodyCcd& ccd, RigidBodyMassProperties& mprops,
                                         const RigidBodyPosition& pos, ColliderHandle handle,
                                         const ColliderParent& parent, Pose& collider_position,
                                         const geometry::Shape& shape, const MassSpec& mass_spec) {
    changes |= kBodyModified | kBodyColliders;
    collider_position = pos.position * parent.pos_wrt_parent;

    // ccd_thickness starts at kMaxReal, so the first attached shape sets it outright and later
    // ones can only lower it.
    ccd.ccd_thickness = smaller_of(ccd.ccd_thickness, shape.ccd_thickness());
    const geometry::BoundingSphere sphere = shape.posed_bounding_sphere(parent.pos_wrt_parent);
    // Reach is the distance from the body origin to the far side of the shape's bounding sphere: a
    // sphere centred at (3, 4, 0) with radius 1 gives 5 + 1 = 6.
    ccd.ccd_max_dist = larger_of(ccd.ccd_max_dist, norm(sphere.center) + sphere.radius);

    // The collider's mass is moved into the body frame before it is summed, so every term of
    // local_mass_properties shares one frame.
    const geometry::MassProperties collider_mass = mass_spec.resolve(shape).transform_by(parent.pos_wrt_parent);
    handles.push_back(handle);
    mprops.local_mass_properties.add_assign(collider_mass);
    // The local sum just changed, so the world centre of mass, inverse mass and S are stale until
    // this runs.
    mprops.update_world_mass_properties(pos.position);
}

void RigidBodyColliders::update_positions(ColliderSet& colliders, std::vector<ColliderHandle>& modified_colliders,
                                          const Pose& parent_pose) const {
    for (const ColliderHandle handle : handles) {
        Collider& collider = colliders.index_mut_internal(handle);
        if (!collider.parent) fail("An attached collider has no parent.");
        collider.position = parent_pose * collider.parent->pos_wrt_parent;
        // This test reads kColliderModified, which is never set here, so a handle is skipped only
        // once the caller has marked it.
        if (!(collider.changes & kColliderModified)) modified_colliders.push_back(handle);
        collider.changes |= kColliderPosition;
    }
}

}  // namespace corvane::dynamics
