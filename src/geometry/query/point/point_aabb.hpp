#pragma once
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/query/point_projection.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

struct AabbProjection {
    PointProjection projection;
    // The projected point minus the queried point.
    Vector3 shift = Vector3::Zero();
};

// The point of the box nearest p. A point inside (or on the boundary) stays
// put when `solid`, and otherwise goes to the nearest face: the mins face on
// a tie within an axis, the earlier axis on a tie between axes.
AabbProjection project_point_on_aabb(const Aabb& aabb, const Vector3& p, bool solid);

}  // namespace corvane::geometry
