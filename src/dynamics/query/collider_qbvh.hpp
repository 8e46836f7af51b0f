#pragma once
// The four-wide tree over collider handles: a handle's proxy is its slot
// index, so a collider keeps its leaf while its slot lives; the generation is
// not part of the key.
#include "dynamics/data/arena_index.hpp"
#include "geometry/partitioning/qbvh.hpp"

#include <cstdint>

namespace corvane::geometry {

template <>
struct QbvhDataTraits<dynamics::ArenaIndex> {
    static std::uint32_t index(const dynamics::ArenaIndex& handle) { return handle.index; }
    static dynamics::ArenaIndex empty() { return {dynamics::kU32Max, dynamics::kU32Max}; }
};

}  // namespace corvane::geometry

namespace corvane::dynamics {

using ColliderQbvh = geometry::Qbvh<ColliderHandle>;

}  // namespace corvane::dynamics
