/*
 * Projects a point onto a segment by its parameter along it, kept scaled by the squared length so
 * no division happens until both ends are ruled out.
 */
#include "geometry/query/point/point_segment.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

std::pair<Vector3, SegmentProjectionLocation> project_point_on_segment(const Vector3& a, const Vector3& b,
                                                                       const Vector3& p) {
    const Vector3 ab = b - a;
    const Real s = dot(ab, p - a);
    const Real sqnab = norm_squared(ab);
    if (s <= 0) return {a, SegmentProjectionLocation::vertex(0)};
    if (s >= sqnab) return {b, SegmentProjectionLocation::vertex(1)};
    // Only a NaN s reaches here with a zero-length segment.
    if (sqnab == 0) fail("assertion failed: sqnab != 0.0");
    // With a = 0, b = (2,0,0), p = (1,5,0): s = 2, sqnab = 4, t = 0.5, the midpoint.
    const Real t = s / sqnab;
    return {a + ab * t, SegmentProjectionLocation::edge(1 - t, t)};
}

}  // namespace corvane::geometry
