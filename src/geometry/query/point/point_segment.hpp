#pragma once
#include "geometry/query/point/projection_location.hpp"
#include "math/real.hpp"

#include <utility>

namespace corvane::geometry {

// The point of segment [a, b] nearest p, and where it lies: a point at or
// before a gives vertex a (so does every point of a zero-length segment), a
// point at or beyond b gives vertex b.
std::pair<Vector3, SegmentProjectionLocation> project_point_on_segment(const Vector3& a, const Vector3& b,
                                                                       const Vector3& p);

}  // namespace corvane::geometry
