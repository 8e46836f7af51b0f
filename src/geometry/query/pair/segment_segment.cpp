#include "geometry/query/pair/segment_segment.hpp"

#include "math/approx.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

namespace corvane::geometry {

namespace {

// Clamped to [0, 1], NaN to 0.
Real unit_clamped(Real x) { return capped_at(floored_at(x, Real(0)), Real(1)); }

// The point at parameter s, exactly an end point at 0 and 1.
Vector3 point_at(const Vector3& a, const Vector3& b, Real s) {
    if (s == 0) return a;
    if (s == 1) return b;
    return a * (Real(1) - s) + b * s;
}

struct SegmentParameters {
    Real s;  // on segment 1
    Real u;  // on segment 2
};

SegmentParameters nearest_parameters(const Vector3& a1, const Vector3& b1, const Vector3& a2, const Vector3& b2) {
    const Vector3 d1 = b1 - a1;
    const Vector3 d2 = b2 - a2;
    const Vector3 w = a1 - a2;
    const Real a = dot(d1, d1);
    const Real e = dot(d2, d2);
    const Real f = dot(d2, w);
    if (a <= kEpsilon && e <= kEpsilon) return {0, 0};
    if (a <= kEpsilon) return {0, unit_clamped(f / e)};
    const Real c = dot(d1, w);
    if (e <= kEpsilon) return {unit_clamped(-c / a), 0};

    const Real b = dot(d1, d2);
    const Real ae = a * e;
    const Real bb = b * b;
    const Real denom = ae - bb;
    // Parallel (or nearly): any point of segment 1 will do, so its start.
    Real s = denom <= kEpsilon || ulps_eq(ae, bb) ? Real(0) : unit_clamped((b * f - c * e) / denom);
    Real u = (f + b * s) / e;
    if (u < 0) {
        u = 0;
        s = unit_clamped(-c / a);
    } else if (u > 1) {
        u = 1;
        s = unit_clamped((b - c) / a);
    }
    return {s, u};
}

}  // namespace

ClosestPoints closest_points_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2,
                                             Real max_dist) {
    const Vector3 a2 = pos12.transform_point(seg2.a);
    const Vector3 b2 = pos12.transform_point(seg2.b);
    const auto [s, u] = nearest_parameters(seg1.a, seg1.b, a2, b2);
    const Vector3 p1 = point_at(seg1.a, seg1.b, s);
    if (!(norm_squared(point_at(a2, b2, u) - p1) <= max_dist * max_dist)) return ClosestPoints::disjoint();
    return ClosestPoints::within_margin(p1, point_at(seg2.a, seg2.b, u));
}

Real distance_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2) {
    const ClosestPoints cp = closest_points_segment_segment(pos12, seg1, seg2, kMaxReal);
    if (cp.kind != ClosestPoints::Kind::WithinMargin) return 0;
    return norm(pos12.transform_point(cp.point2) - cp.point1);
}

}  // namespace corvane::geometry
