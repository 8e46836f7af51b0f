/*
 * Computes a capsule's support points, bounding volumes and the rotation that aligns +y with its
 * axis. Each of these works from the segment's end points grown by the radius.
 */
#include "geometry/shape/capsule.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// A box around both end points grown by the radius on each axis.
Aabb segment_box(const Vector3& a, const Vector3& b, Real radius) {
    const Vector3 r = Vector3::Constant(radius);
    return {min_each(a, b) - r, max_each(a, b) + r};
}

}  // namespace

Vector3 Capsule::local_support_point(const Vector3& dir) const {
    const Real n2 = norm_squared(dir);
    // A NaN length fails the test as well, so it also falls back to +y.
    const Vector3 u = n2 > 0 ? Vector3(dir / std::sqrt(n2)) : Vector3(0, 1, 0);
    return local_support_point_unit(u);
}

Vector3 Capsule::local_support_point_unit(const Vector3& unit_dir) const {
    return segment.local_support_point(unit_dir) + unit_dir * radius;
}

// Turns +y onto the unit axis about their cross product by acos(u.y); e.g. an axis along x gives h
// = (0, 0, -1), so the result is a quarter turn about -z, which takes +y onto +x.
Rotation Capsule::rotation_from_y() const {
    Vector3 d = segment.b - segment.a;
    // Flipping makes the result the same whichever end point comes first.
    if (d.y() < 0) d = -d;
    const Real n2 = norm_squared(d);
    if (!(n2 > 0)) return Rotation::Identity();
    const Vector3 u = d / std::sqrt(n2);
    const Vector3 h = cross(Vector3(0, 1, 0), u);
    const Real h2 = norm_squared(h);
    if (!(h2 > kEpsilonSquared)) return Rotation::Identity();
    const Real c = u.y();
    // Keeps acos in its domain when rounding pushes c to plus or minus 1.
    if (c <= -1 || c >= 1) return Rotation::Identity();
    const Real half = std::acos(c) / 2;
    const Vector3 v = h / std::sqrt(h2) * std::sin(half);
    return Rotation(std::cos(half), v.x(), v.y(), v.z());
}

Aabb Capsule::local_aabb() const { return segment_box(segment.a, segment.b, radius); }

BoundingSphere Capsule::local_bounding_sphere() const {
    // Centred on the segment's midpoint, it reaches the far end of each end cap.
    return {(segment.a + segment.b) * Real(0.5), radius + Real(0.5) * norm(segment.b - segment.a)};
}

Aabb Capsule::posed_aabb(const Pose& pose) const {
    return segment_box(pose.transform_point(segment.a), pose.transform_point(segment.b), radius);
}

}  // namespace corvane::geometry
