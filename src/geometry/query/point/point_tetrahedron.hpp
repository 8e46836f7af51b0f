#pragma once
#include "geometry/query/point/projection_location.hpp"
#include "geometry/query/point_projection.hpp"
#include "math/real.hpp"

#include <utility>

namespace corvane::geometry {

// The point of tetrahedron (a, b, c, d) nearest p. A point on a vertex or an
// edge is reported by that feature; a point on a face inside its triangle, or
// within the solid, is inside (`Solid`). A flat tetrahedron never reports a
// face.
std::pair<PointProjection, TetrahedronProjectionLocation> project_point_on_tetrahedron_with_location(
    const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& p);

}  // namespace corvane::geometry
