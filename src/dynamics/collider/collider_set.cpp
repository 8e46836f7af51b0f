/*
 * Stores colliders in the arena and puts each new or newly changed handle on the modified list,
 * which the step later empties through take_modified. A collider with a parent is also registered
 * with its body. disable marks a collider through its change word so that it is listed once.
 * renew_all and assign_changed rebuild or copy the whole set, lists included.
 */
#include "dynamics/collider/collider_set.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "platform/failure.hpp"

#include <utility>

namespace corvane::dynamics {

ColliderHandle ColliderSet::insert(Collider collider) {
    collider.reset_for_insert();
    const ColliderHandle handle = colliders_.insert(std::move(collider));
    modified_colliders_.push_back(handle);
    return handle;
}

ColliderHandle ColliderSet::insert_with_parent(Collider collider, RigidBodyHandle parent, RigidBodySet& bodies) {
    collider.reset_for_insert();
    if (collider.parent) {
        collider.parent->handle = parent;
    } else {
        collider.parent = ColliderParent{parent, collider.position};
    }
    // The body is looked up before anything is stored, so a missing parent stops the call with the
    // arena and lists untouched.
    RigidBody* body = bodies.get_mut(parent);
    if (!body) fail("Parent rigid body not found.");

    const ColliderHandle handle = colliders_.insert(std::move(collider));
    modified_colliders_.push_back(handle);
    // The argument was moved into the arena, so the body must be given the stored copy, whose
    // parent was set above.
    Collider& stored = colliders_[handle];
    body->add_collider(handle, *stored.parent, stored.position, *stored.shape, stored.mass_spec);
    return handle;
}

bool ColliderSet::disable(ColliderHandle handle) {
    Collider* collider = colliders_.get_mut(handle);
    if (!collider) return false;
    // A collider that is already disabled reports success without a second entry on the modified
    // list.
    if (collider->enabled == ColliderEnabled::Disabled) return true;
    // On the list first: it is the only step that can fail.
    if (!(collider->changes & kColliderModified)) modified_colliders_.push_back(handle);
    collider->enabled = ColliderEnabled::Disabled;
    collider->changes |= kColliderModified | kColliderEnabled;
    return true;
}

void ColliderSet::assign_changed(const ColliderSet& source, std::span<const ColliderHandle> changed) {
    // The lists are copied whole, while the arena copies only the changed slots when its layout
    // matches the source's.
    modified_colliders_ = source.modified_colliders_;
    removed_colliders_ = source.removed_colliders_;
    colliders_.assign_changed(source.colliders_, changed);
}

void ColliderSet::renew_all() {
    std::vector<ColliderHandle> all;
    // Reserving first means a failed allocation throws before any collider is reset or the list is
    // replaced.
    all.reserve(colliders_.len());
    for (auto [handle, collider] : colliders_.iter()) all.push_back(handle);
    for (auto [handle, collider] : colliders_.iter_mut()) collider.reset_for_insert();
    modified_colliders_ = std::move(all);
}

}  // namespace corvane::dynamics
