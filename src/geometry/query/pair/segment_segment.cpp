/*
 * Closest points of two segments, found with segment 2 carried into segment 1's frame; the
 * distance query reruns that search with an unbounded margin.
 */
#include "geometry/query/pair/segment_segment.hpp"

#include "math/vector_ops.hpp"

namespace corvane::geometry {

ClosestPoints closest_points_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2,
                                             Real max_dist) {
    const Vector3 a2 = pos12.transform_point(seg2.a);
    const Vector3 b2 = pos12.transform_point(seg2.b);
    const auto [s, u] = segment_segment_nearest_parameters(seg1.a, seg1.b, a2, b2);
    const Vector3 p1 = segment_point_at(seg1.a, seg1.b, s);
    // The negated test makes a NaN gap Disjoint. Point 2 is rebuilt from u on segment 2's own
    // ends, so it comes back in segment 2's frame.
    if (!(norm_squared(segment_point_at(a2, b2, u) - p1) <= max_dist * max_dist)) return ClosestPoints::disjoint();
    return ClosestPoints::within_margin(p1, segment_point_at(seg2.a, seg2.b, u));
}

Real distance_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2) {
    const ClosestPoints cp = closest_points_segment_segment(pos12, seg1, seg2, kMaxReal);
    if (cp.kind != ClosestPoints::Kind::WithinMargin) return 0;
    return norm(pos12.transform_point(cp.point2) - cp.point1);
}

}  // namespace corvane::geometry
