#pragma once
// The candidate search of continuous collision detection: a depth-first walk
// of the solver's collider tree that hands every collider whose swept box
// overlaps a query box to a leaf callback. The callbacks weigh the pair they
// are handed (filters, time of impact) and answer true to go on; the
// searches never stop a walk early, so every overlapping collider is
// offered. Pairs met from both sides are weighed once through the set of
// pairs seen.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/query/collider_qbvh.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/partitioning/qbvh_visitors.hpp"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace corvane::dynamics {

// Unordered pairs of collider slots (generations left out). Only asked for
// membership, so the set's order never reaches a result.
class CcdPairsSeen {
public:
    // Records the pair; answers whether it was new.
    bool insert(ColliderHandle a, ColliderHandle b) {
        const auto [lo, hi] = std::minmax(a.index, b.index);
        return pairs_.insert(std::uint64_t{lo} << 32 | hi).second;
    }
    bool contains(ColliderHandle a, ColliderHandle b) const {
        const auto [lo, hi] = std::minmax(a.index, b.index);
        return pairs_.contains(std::uint64_t{lo} << 32 | hi);
    }
    void clear() { pairs_.clear(); }

private:
    std::unordered_set<std::uint64_t> pairs_;
};

// Offers `leaf_callback(handle)` every collider of `tree` whose leaf box
// overlaps `query` (closed test), depth first; the walk stops early only if
// the callback answers false.
template <class LeafCallback>
    requires std::same_as<std::invoke_result_t<LeafCallback&, const ColliderHandle&>, bool>
void for_each_ccd_candidate(const ColliderQbvh& tree, const geometry::Aabb& query, LeafCallback&& leaf_callback) {
    using Callback = std::reference_wrapper<std::remove_reference_t<LeafCallback>>;
    tree.traverse_depth_first(geometry::QbvhOverlapVisitor<ColliderHandle, Callback>(query, std::ref(leaf_callback)));
}

}  // namespace corvane::dynamics
