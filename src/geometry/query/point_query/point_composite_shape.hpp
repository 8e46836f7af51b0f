#pragma once
// The nearest point of a triangle mesh, found by a best-first search of its
// tree, with the triangle and the place on it where the projection lies.
#include "geometry/query/point/projection_location.hpp"
#include "geometry/query/point_projection.hpp"
#include "geometry/shape/triangle.hpp"
#include "geometry/shape/trimesh.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <optional>

namespace corvane::geometry {

// A point projected on one triangle of a mesh. A mesh is a surface: a point
// counts as inside a triangle only when it lies on it. A flat (zero-area)
// triangle is a segment with no inside of its own; it is projected on as a
// segment and marked, so the searches can leave it out of inside decisions.
struct MeshTriangleProjection {
    PointProjection projection;
    TriangleProjectionLocation location;
    bool flat = false;
};

MeshTriangleProjection project_point_on_mesh_triangle(const Triangle& triangle, const Vector3& point, bool solid);

struct CompositeProjection {
    PointProjection projection;
    std::uint32_t triangle = 0;
    TriangleProjectionLocation location;
};

// The projection on the nearest triangle strictly nearer than `max_dist`
// (none when no triangle is). With `solid`, the first triangle found to hold
// the point ends the search. With pseudo-normals, `is_inside` tells whether
// the point lies within the closed mesh, decided by the pseudo-normal of the
// nearest feature of the nearest triangle that has an area; with `solid` too,
// such a point is its own projection.
std::optional<CompositeProjection> project_point_on_composite_shape(const Trimesh& mesh, const Vector3& point,
                                                                    bool solid, Real max_dist);

}  // namespace corvane::geometry
