#pragma once
// The records of two colliders whose boxes overlap: a contact pair with its
// persistent manifolds when both are solid, an intersection flag when either
// is a sensor. They are the edge weights of the narrow phase's two graphs.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::dynamics {

struct ContactPair {
    ContactPair(ColliderHandle c1, ColliderHandle c2) : collider1(c1), collider2(c2) {}

    // One per pair of touching sub-shapes, kept from step to step.
    std::vector<ContactManifold> manifolds;
    // In the order of the broad-phase event that created the pair.
    ColliderHandle collider1;
    ColliderHandle collider2;
    // The colliders' `solve_order` keys, the smaller first.
    std::array<std::uint64_t, 2> solve_order{};
    // The dispatcher's per-pair cache.
    std::unique_ptr<geometry::ManifoldCache> workspace;
    // The last computation produced at least one solver contact.
    bool has_active_contact = false;
    // Between the pair's started and stopped collision events.
    bool collision_started = false;

    struct DeepestContact {
        const ContactManifold* manifold;
        const ManifoldPoint* point;
    };
    // The point of smallest `dist` over all manifolds (the first of equal
    // ones); none without points.
    std::optional<DeepestContact> find_deepest_contact() const;

    // Drops the manifolds and the cache: the pair is filtered out.
    void clear();
};

struct IntersectionPair {
    bool intersecting = false;
    // Between the pair's started and stopped collision events.
    bool collision_started = false;
};

}  // namespace corvane::dynamics
