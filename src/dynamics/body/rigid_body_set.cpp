/*
 * Stores a body in the arena and puts its handle on the modified list.
 */
#include "dynamics/body/rigid_body_set.hpp"

#include <utility>

namespace corvane::dynamics {

RigidBodyHandle RigidBodySet::insert(RigidBody body) {
    body.reset_for_insert();
    // This word includes kBodyModified, so get_mut never queues the handle a second time.
    body.changes = kBodyAllChanges;
    const RigidBodyHandle handle = bodies_.insert(std::move(body));
    modified_bodies_.push_back(handle);
    return handle;
}

}  // namespace corvane::dynamics
