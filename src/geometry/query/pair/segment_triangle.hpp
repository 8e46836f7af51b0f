#pragma once
// Whether a segment passes through a triangle, and how far apart the two
// are: a capsule's axis against one face of a mesh.
#include "math/real.hpp"

namespace corvane::geometry {

// Whether the closed segment [p, q] and the closed triangle (a, b, c) share
// a point: the segment crosses the triangle's plane inside it or on its
// edges, or lies in that plane over it. Decided in double precision from the
// single-precision points, its rounding far below theirs, so that a segment
// laid a few micrometres off a face is told apart from one through it
// anywhere in the coordinate range the world accepts. A triangle without
// area meets nothing.
bool segment_meets_triangle(const Vector3& p, const Vector3& q, const Vector3& a, const Vector3& b, const Vector3& c);

// The distance between the segment [p, q] and the triangle (a, b, c): 0 when
// they meet, otherwise the least of the segment's ends' distances from the
// triangle and its distances from the triangle's edges. Single precision.
Real segment_triangle_distance(const Vector3& p, const Vector3& q, const Vector3& a, const Vector3& b,
                               const Vector3& c);

}  // namespace corvane::geometry
