#pragma once
// The colliders of a scene: an arena plus the lists of colliders changed or
// removed since the last step.
#include "dynamics/collider/collider.hpp"
#include "dynamics/data/arena.hpp"
#include "dynamics/data/arena_index.hpp"

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace corvane::dynamics {

class RigidBodySet;

class ColliderSet {
public:
    ColliderSet() : colliders_(Arena<Collider>::with_capacity(4)) {}

    // Stores a collider without a body (static scenery).
    ColliderHandle insert(Collider collider);

    // Stores a collider attached to `parent`: the body is fetched for change
    // (and so marked modified), then takes the collider's mass and CCD data
    // and places it at the body's pose times its relative pose. The
    // collider's pose is its pose relative to the body unless it already had
    // a parent, whose relative pose it keeps. A missing body stops the call
    // with nothing stored.
    ColliderHandle insert_with_parent(Collider collider, RigidBodyHandle parent, RigidBodySet& bodies);

    // Disables a collider for good: from the next step it is in no broad-phase
    // pair, narrow-phase pair or query. False when there is no such
    // collider; throws std::bad_alloc with nothing changed when the modified
    // list cannot grow.
    bool disable(ColliderHandle handle);

    const Collider* get(ColliderHandle handle) const { return colliders_.get(handle); }
    // Lookup that must succeed ("No element at index").
    const Collider& operator[](ColliderHandle handle) const { return colliders_[handle]; }
    // The engine's own access: no change tracking.
    Collider* get_mut_internal(ColliderHandle handle) { return colliders_.get_mut(handle); }
    Collider& index_mut_internal(ColliderHandle handle) { return colliders_[handle]; }

    bool contains(ColliderHandle handle) const { return colliders_.contains(handle); }
    std::size_t len() const { return colliders_.len(); }
    bool is_empty() const { return colliders_.is_empty(); }
    // Slots, free or occupied, each of kSlotBytes: the count doubles when
    // a collider finds none free.
    std::size_t capacity() const { return colliders_.capacity(); }
    static constexpr std::size_t kSlotBytes = Arena<Collider>::kSlotBytes;
    // (handle, collider) in slot order.
    auto iter() const { return colliders_.iter(); }
    auto iter_mut_internal() { return colliders_.iter_mut(); }

    // Every collider as newly stored (a fresh change word, no broad-phase
    // proxy) and on the modified list once, in slot order: the next step
    // builds the broad phase, the narrow phase and the query tree afresh
    // from them. Throws std::bad_alloc, before anything changes, when the
    // list cannot be had.
    void renew_all();

    // Makes this set equal to `source`, which it may differ from only in the
    // colliders of `changed` and in the lists below; a set of other slots is
    // copied whole. Throws std::bad_alloc, leaving this set part copied.
    void assign_changed(const ColliderSet& source, std::span<const ColliderHandle> changed);

    // Colliders changed since the step last drained the list, in order.
    const std::vector<ColliderHandle>& modified_colliders() const { return modified_colliders_; }
    std::vector<ColliderHandle> take_modified() { return std::exchange(modified_colliders_, {}); }
    const std::vector<ColliderHandle>& removed_colliders() const { return removed_colliders_; }
    std::vector<ColliderHandle>& removed_colliders_mut() { return removed_colliders_; }
    std::vector<ColliderHandle> take_removed() { return std::exchange(removed_colliders_, {}); }

private:
    Arena<Collider> colliders_;
    std::vector<ColliderHandle> modified_colliders_;
    std::vector<ColliderHandle> removed_colliders_;
};

}  // namespace corvane::dynamics
