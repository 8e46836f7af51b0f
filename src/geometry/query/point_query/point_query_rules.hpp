#pragma once
// The two readings of a projection that every shape's point queries share:
// the projection bounded by a distance, and the signed distance.
#include "geometry/query/point_projection.hpp"
#include "math/real.hpp"
#include "math/vector_ops.hpp"

#include <optional>

namespace corvane::geometry {

// The projection unless it lies farther than `max_dist` from the point; one
// exactly `max_dist` away is kept.
inline std::optional<PointProjection> projection_within(const PointProjection& proj, const Vector3& point,
                                                        Real max_dist) {
    if (max_dist < norm(point - proj.point)) return std::nullopt;
    return proj;
}

// The distance from the point to its projection, negative for a point inside
// a hollow shape (its depth below the boundary).
inline Real signed_distance(const PointProjection& proj, const Vector3& point, bool solid) {
    const Real d = norm(point - proj.point);
    return proj.is_inside && !solid ? -d : d;
}

}  // namespace corvane::geometry
