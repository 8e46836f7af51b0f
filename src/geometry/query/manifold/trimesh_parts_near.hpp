#pragma once
// The triangles of a mesh that a box meets. The mesh's tree holds each
// triangle's box, and a long thin triangle's box is mostly empty: a sliver
// of a fan laid diagonally has a box as wide as it is long, which the boxes
// of thousands of points away from it meet. Only the triangles themselves
// can touch what lies in the box, so the tree's answer is narrowed to those
// that meet it by separating axes.
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/shape/triangle.hpp"
#include "geometry/shape/trimesh.hpp"

#include <cstdint>
#include <vector>

namespace corvane::geometry {

// False only when the triangle and the box are apart along one of the
// thirteen axes that can separate them (the box's three, the triangle's
// normal and the nine crossings of an edge with a box axis), by more than
// the rounding of the test: a triangle that touches the box is never left
// out, and one a hair away may be kept.
bool triangle_meets_box(const Triangle& triangle, const Aabb& box);

// The ids of the mesh's triangles that meet `box`, appended to `out` in the
// tree's walk order.
void collect_triangles_meeting(const Trimesh& mesh, const Aabb& box, std::vector<std::uint32_t>& out);

}  // namespace corvane::geometry
