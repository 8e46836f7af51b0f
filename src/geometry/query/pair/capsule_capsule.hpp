#pragma once
// Capsule pairs by the closed form: the nearest points of the two axes, each
// moved out along the normal by its capsule's radius.
#include "geometry/query/pair/contact.hpp"
#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/shape/capsule.hpp"
#include "math/pose.hpp"
#include "math/vector_ops.hpp"

#include <cmath>

#include <optional>

namespace corvane::geometry {

// Inline: the pair is frequent and its answer is small next to the call.

namespace detail {

// The nearest points of the two axes, both in shape 1's frame, with their
// parameters and axis 2 placed there.
struct AxisPoints {
    Vector3 on1;
    Vector3 on2;
    SegmentParameters at;
    Vector3 a2;
    Vector3 b2;

    // The point on axis 2 in its own frame, exactly an end point at 0 and 1.
    Vector3 on2_local(const Capsule& capsule2) const {
        return segment_point_at(capsule2.segment.a, capsule2.segment.b, at.u);
    }
};

// Always inlined: returned through memory, its vectors are read back wider
// than they were written, which stalls the load for a dozen cycles.
[[gnu::always_inline]] inline AxisPoints nearest_axis_points(const Pose& pos12, const Capsule& capsule1, const Capsule& capsule2) {
    const Segment& s1 = capsule1.segment;
    const Segment& s2 = capsule2.segment;
    Vector3 a2, b2;
    if (s2.a.x() == -s2.b.x() && s2.a.y() == -s2.b.y() && s2.a.z() == -s2.b.z()) {
        // An axis centred on its origin, as every link's is: one rotation,
        // the same bits as two.
        const Vector3 half = s2.b.x() == 0 && s2.b.z() == 0 ? rotate_y_axis(pos12.rotation, s2.b.y())
                                                             : pos12.transform_vector(s2.b);
        a2 = pos12.translation - half;
        b2 = half + pos12.translation;
    } else {
        a2 = pos12.transform_point(s2.a);
        b2 = pos12.transform_point(s2.b);
    }
    const SegmentParameters at = segment_segment_nearest_parameters(s1.a, s1.b, a2, b2);
    return {segment_point_at(s1.a, s1.b, at.s), segment_point_at(a2, b2, at.u), at, a2, b2};
}

// A unit vector across `v`: v crossed with the axis of its smallest component.
inline Vector3 across(const Vector3& v) {
    const Vector3 m = v.cwiseAbs();
    const Vector3 axis = m.x() <= m.y() && m.x() <= m.z() ? Vector3::UnitX()
                         : m.y() <= m.z()                  ? Vector3::UnitY()
                                                           : Vector3::UnitZ();
    const Vector3 c = cross(v, axis);
    const Real c2 = norm_squared(c);
    return c2 > kEpsilonSquared ? Vector3(c / std::sqrt(c2)) : Vector3(0, 1, 0);
}

// Shape 1's normal for axes whose nearest points coincide (they cross, or
// overlap along one line): across both axes, the shortest way out, turned
// toward capsule 2's middle; across the one axis when they are parallel.
inline Vector3 normal_of_crossing_axes(const AxisPoints& p, const Capsule& capsule1) {
    const Vector3 axis1 = capsule1.segment.b - capsule1.segment.a;
    const Vector3 axis2 = p.b2 - p.a2;
    const Vector3 n = cross(axis1, axis2);
    const Real n2 = norm_squared(n);
    Vector3 normal;
    if (n2 > kEpsilonSquared * (norm_squared(axis1) * norm_squared(axis2)) && n2 > 0) {
        normal = n / std::sqrt(n2);
    } else {
        normal = across(norm_squared(axis1) >= norm_squared(axis2) ? axis1 : axis2);
    }
    const Vector3 mid2 = (p.a2 + p.b2) * Real(0.5);
    return dot(normal, mid2 - p.on1) < 0 ? Vector3(-normal) : normal;
}

}  // namespace detail

inline bool intersection_test_capsule_capsule(const Pose& pos12, const Capsule& capsule1, const Capsule& capsule2) {
    const detail::AxisPoints p = detail::nearest_axis_points(pos12, capsule1, capsule2);
    const Real r = capsule1.radius + capsule2.radius;
    return norm_squared(p.on2 - p.on1) <= r * r;
}

inline Real distance_capsule_capsule(const Pose& pos12, const Capsule& capsule1, const Capsule& capsule2) {
    const detail::AxisPoints p = detail::nearest_axis_points(pos12, capsule1, capsule2);
    const Real r = capsule1.radius + capsule2.radius;
    const Real d2 = norm_squared(p.on2 - p.on1);
    if (d2 > r * r) return std::sqrt(d2) - capsule1.radius - capsule2.radius;
    return 0;
}

// Always inlined, and the answer written field by field into the optional the
// dispatcher returns: built whole and copied, its normal2 was stored in
// scalars and read back eight bytes at a time, which stalls the copy.
[[gnu::always_inline]] inline std::optional<Contact> contact_capsule_capsule(const Pose& pos12, const Capsule& capsule1,
                                                                             const Capsule& capsule2, Real prediction) {
    const detail::AxisPoints p = detail::nearest_axis_points(pos12, capsule1, capsule2);
    const Vector3 d = p.on2 - p.on1;
    const Real d2 = norm_squared(d);
    const Real length = std::sqrt(d2);
    const Real dist = length - capsule1.radius - capsule2.radius;
    if (!(dist <= prediction)) return std::nullopt;
    const Vector3 normal1 = d2 > kEpsilonSquared ? Vector3(d * (Real(1) / length)) : detail::normal_of_crossing_axes(p, capsule1);
    std::optional<Contact> contact(std::in_place);
    contact->normal1 = normal1;
    contact->normal2 = pos12.inverse_transform_vector(-normal1);
    contact->point1 = p.on1 + normal1 * capsule1.radius;
    contact->point2 = p.on2_local(capsule2) + contact->normal2 * capsule2.radius;
    contact->dist = dist;
    return contact;
}

// Always inlined for the same reason: the points go straight into the answer.
[[gnu::always_inline]] inline ClosestPoints closest_points_capsule_capsule(const Pose& pos12, const Capsule& capsule1,
                                                                           const Capsule& capsule2, Real max_dist) {
    const detail::AxisPoints p = detail::nearest_axis_points(pos12, capsule1, capsule2);
    const Vector3 d = p.on2 - p.on1;
    const Real length = norm(d);
    if (length <= capsule1.radius + capsule2.radius) return ClosestPoints::intersecting();
    if (!(length - capsule1.radius - capsule2.radius <= max_dist)) return ClosestPoints::disjoint();
    const Vector3 n = d * (Real(1) / length);
    return ClosestPoints::within_margin(p.on1 + n * capsule1.radius,
                                        p.on2_local(capsule2) - pos12.inverse_transform_vector(n) * capsule2.radius);
}

}  // namespace corvane::geometry
