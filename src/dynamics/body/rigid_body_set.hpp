#pragma once
// The bodies of a scene: an arena plus the list of bodies changed since the
// last step, each on it once.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/data/arena.hpp"
#include "dynamics/data/arena_index.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace corvane::dynamics {

class RigidBodySet {
public:
    RigidBodySet() : bodies_(Arena<RigidBody>::with_capacity(4)) {}

    // Stores a body with a full change word, no colliders and zeroed island
    // ids; its colliders are attached afterwards.
    RigidBodyHandle insert(RigidBody body);

    const RigidBody* get(RigidBodyHandle handle) const { return bodies_.get(handle); }

    // The body for changing it. A body not yet on the modified list goes on
    // it, and its change word becomes exactly "modified": what was changed is
    // left for the caller to mark.
    RigidBody* get_mut(RigidBodyHandle handle) {
        RigidBody* body = bodies_.get_mut(handle);
        if (body && !(body->changes & kBodyModified)) {
            body->changes = kBodyModified;
            modified_bodies_.push_back(handle);
        }
        return body;
    }

    // Lookup that must succeed ("No element at index").
    const RigidBody& operator[](RigidBodyHandle handle) const { return bodies_[handle]; }
    // The engine's own access: no change tracking.
    RigidBody* get_mut_internal(RigidBodyHandle handle) { return bodies_.get_mut(handle); }
    RigidBody& index_mut_internal(RigidBodyHandle handle) { return bodies_[handle]; }

    bool contains(RigidBodyHandle handle) const { return bodies_.contains(handle); }
    std::size_t len() const { return bodies_.len(); }
    bool is_empty() const { return bodies_.is_empty(); }
    // Slots, free or occupied, each of kSlotBytes: the count doubles when
    // a body finds none free.
    std::size_t capacity() const { return bodies_.capacity(); }
    static constexpr std::size_t kSlotBytes = Arena<RigidBody>::kSlotBytes;
    // (handle, body) in slot order.
    auto iter() const { return bodies_.iter(); }
    auto iter_mut_internal() { return bodies_.iter_mut(); }

    // Bodies changed since the step last drained the list, in order.
    const std::vector<RigidBodyHandle>& modified_bodies() const { return modified_bodies_; }
    std::vector<RigidBodyHandle> take_modified() { return std::exchange(modified_bodies_, {}); }

private:
    Arena<RigidBody> bodies_;
    std::vector<RigidBodyHandle> modified_bodies_;
};

}  // namespace corvane::dynamics
