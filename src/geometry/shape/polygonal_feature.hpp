#pragma once
#include "geometry/query/feature_id.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>

namespace corvane::geometry {

// The vertex, edge or face of a shape that faces a direction, with the ids of
// its parts, as the contact clipping consumes it. Slots from `num_vertices`
// on are not read.
struct PolygonalFeature {
    std::array<Vector3, 4> vertices{Vector3::Zero(), Vector3::Zero(), Vector3::Zero(), Vector3::Zero()};
    std::array<PackedFeatureId, 4> vids{};
    // eids[k]: the edge from vertex k to vertex (k + 1) mod num_vertices.
    std::array<PackedFeatureId, 4> eids{};
    // 1 a vertex, 2 an edge, 3 or 4 a face; 0 the empty feature.
    std::size_t num_vertices = 0;
    PackedFeatureId fid{};

    static PolygonalFeature zero() { return {}; }
};

}  // namespace corvane::geometry
