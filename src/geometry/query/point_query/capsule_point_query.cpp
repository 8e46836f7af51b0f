// Point queries of the capsule: the nearest point of its segment, pushed out
// by the radius.
#include "geometry/query/point/point_segment.hpp"
#include "geometry/query/point_query/point_query_rules.hpp"
#include "geometry/shape/capsule.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// A fixed unit vector perpendicular to the unit vector n: the first tangent of
// the branchless orthonormal basis of n.
Vector3 first_tangent(const Vector3& n) {
    const Real s = std::signbit(n.z()) ? Real(-1) : Real(1);
    const Real k = Real(-1) / (s + n.z());
    return {Real(1) + s * n.x() * n.x() * k, s * n.x() * n.y() * k, -s * n.x()};
}

}  // namespace

PointProjection Capsule::local_point_projection(const Vector3& point, bool solid) const {
    const Vector3 c = project_point_on_segment(segment.a, segment.b, point).first;
    const Vector3 d = point - c;
    const Real d2 = norm_squared(d);
    if (d2 > kEpsilonSquared) {
        const Real dist = std::sqrt(d2);
        const bool inside = radius >= dist;
        if (solid && inside) return {point, true};
        return {c + d * (radius / dist), inside};
    }
    // On the axis: no direction away from it is preferred, so a fixed one.
    if (solid) return {point, true};
    const Vector3 axis = segment.b - segment.a;
    const Real axis2 = norm_squared(axis);
    if (axis2 > kEpsilonSquared) return {c + first_tangent(axis / std::sqrt(axis2)) * radius, true};
    return {c + Vector3(0, radius, 0), true};
}

std::optional<PointProjection> Capsule::local_point_projection_within(const Vector3& point, bool solid,
                                                                      Real max_dist) const {
    return projection_within(local_point_projection(point, solid), point, max_dist);
}

std::pair<PointProjection, FeatureId> Capsule::local_point_projection_with_feature(const Vector3& point) const {
    return {local_point_projection(point, false), FeatureId::face(0)};
}

Real Capsule::local_point_distance(const Vector3& point, bool solid) const {
    return signed_distance(local_point_projection(point, solid), point, solid);
}

bool Capsule::local_point_inside(const Vector3& point) const {
    const Vector3 c = project_point_on_segment(segment.a, segment.b, point).first;
    const Real d2 = norm_squared(point - c);
    return d2 <= kEpsilonSquared || radius >= std::sqrt(d2);
}

}  // namespace corvane::geometry
