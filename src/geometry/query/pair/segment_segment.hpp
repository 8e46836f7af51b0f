#pragma once
// Closest points of two segments (segment 2 placed by pos12 in segment 1's frame).
#include "geometry/query/pair/contact.hpp"
#include "geometry/shape/segment.hpp"
#include "math/bounds.hpp"
#include "math/pose.hpp"
#include "math/vector_ops.hpp"

namespace corvane::geometry {

// Parameters of the nearest points of segments [a1, b1] and [a2, b2], all in
// one frame: s on segment 1, u on segment 2, each in [0, 1]. Exact to the
// rounding of the inputs at any scale and any angle; parallel segments take
// the point of segment 1 at its start where their nearest points are not unique.
struct SegmentParameters {
    Real s;
    Real u;
};
inline SegmentParameters segment_segment_nearest_parameters(const Vector3& a1, const Vector3& b1, const Vector3& a2,
                                                            const Vector3& b2);

// The point at parameter s of [a, b]: exactly an end point at 0 and 1.
inline Vector3 segment_point_at(const Vector3& a, const Vector3& b, Real s) {
    if (s == 0) return a;
    if (s == 1) return b;
    return a * (Real(1) - s) + b * s;
}

// WithinMargin with the nearest points (each in its segment's frame) when
// they are at most `max_dist` apart, else Disjoint; crossing segments are
// WithinMargin with coincident points, never Intersecting. Parallel segments
// take the point of segment 1 at its start.
ClosestPoints closest_points_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2,
                                             Real max_dist);
Real distance_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2);

// num / den clamped to [0, 1] for den > 0, without dividing at the ends; a
// NaN quotient gives 0.
inline Real unit_quotient(Real num, Real den) {
    if (!(num > 0)) return 0;
    if (num >= den) return 1;
    return capped_at(num / den, Real(1));
}

// The nearest points of the two lines, then clamped to the segments: where
// segment 2's parameter leaves [0, 1] it is clamped and segment 1's found
// again from that end point. Every test is relative, so a pair of 1 cm rope
// links crossing at a few degrees is not taken for parallel, and a segment
// counts as a point only beside one some 10^7 times longer.
inline SegmentParameters segment_segment_nearest_parameters(const Vector3& a1, const Vector3& b1, const Vector3& a2,
                                                            const Vector3& b2) {
    const Vector3 d1 = b1 - a1;
    const Vector3 d2 = b2 - a2;
    const Vector3 w = a1 - a2;
    const Real a = dot(d1, d1);
    const Real e = dot(d2, d2);
    const Real f = dot(d2, w);
    if (a == 0 && e == 0) return {0, 0};
    if (a <= kEpsilonSquared * e) return {0, unit_quotient(f, e)};
    const Real c = dot(d1, w);
    if (e <= kEpsilonSquared * a) return {unit_quotient(-c, a), 0};

    // The lines' nearest point on segment 1 is s = (b f - c e) / (a e - b^2).
    // The denominator is |d1 x d2|^2, taken from the cross product: the
    // difference loses all its digits between near-parallel lines. The
    // numerator's rounding moves the point by about an epsilon of the
    // segment's length across segment 2, which the distance can bear.
    const Real b = dot(d1, d2);
    const Real nn = norm_squared(cross(d1, d2));
    // Parallel to within an angle of an f32 epsilon: any point of segment 1
    // will do, so its start.
    const Real s = nn <= kEpsilonSquared * (a * e) ? Real(0) : unit_quotient(b * f - c * e, nn);
    // Segment 2's parameter there, times e.
    const Real ue = f + b * s;
    if (ue < 0) return {unit_quotient(-c, a), 0};
    if (ue > e) return {unit_quotient(b - c, a), 1};
    return {s, ue / e};
}

}  // namespace corvane::geometry
