#pragma once
// The bookkeeping that the map-based manifold generators share: a part's
// sub-manifold found again through its map entry and moved into the new list,
// stale entries dropped after the call, and the walk of a composite's tree
// for the parts under a box.
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "platform/failure.hpp"

#include <cstdint>
#include <vector>

namespace corvane::geometry {

// One call of a map-cached generator: the cache's timestamp flipped (entries
// not refreshed under it are stale afterwards) and the previous list set
// aside, from which refreshed sub-manifolds are moved into the new one.
template <class Manifold>
struct SubManifoldPass {
    bool timestamp;
    std::vector<Manifold> old;
};

template <class State, class Manifold>
SubManifoldPass<Manifold> begin_sub_manifold_pass(State& state, std::vector<Manifold>& manifolds) {
    state.timestamp = !state.timestamp;
    SubManifoldPass<Manifold> pass{state.timestamp, std::move(manifolds)};
    manifolds.clear();
    return pass;
}

// The manifold of `key` in the new list: the old one moved over when the map
// knows the key, else a new one from `make`; the entry then points at it.
template <class Map, class Key, class Manifold, class Make>
Manifold& sub_manifold(Map& map, const Key& key, bool timestamp, std::vector<Manifold>& old,
                       std::vector<Manifold>& manifolds, Make&& make) {
    const SubManifoldRef fresh_ref{manifolds.size(), timestamp};
    const auto [entry, inserted] = map.try_emplace(key, fresh_ref);
    if (inserted) {
        manifolds.push_back(make());
    } else {
        manifolds.push_back(at(old, entry->second.index).take());
        entry->second = fresh_ref;
    }
    return manifolds.back();
}

template <class Map>
void drop_stale_entries(Map& map, bool timestamp) {
    std::erase_if(map, [timestamp](const auto& entry) { return entry.second.timestamp != timestamp; });
}

// A walk of `tree` that hands every leaf overlapping `box` to `on_part`.
template <class OnPart>
void for_each_overlapping_part(const Qbvh<std::uint32_t>& tree, const Aabb& box, OnPart& on_part,
                               std::vector<std::uint32_t>& stack) {
    auto on_leaf = [&on_part](const std::uint32_t& part) { on_part(part); };
    tree.traverse_depth_first_with_stack(QbvhOverlapVisitor<std::uint32_t, decltype(on_leaf)>(box, on_leaf), 0,
                                         stack);
}

}  // namespace corvane::geometry
