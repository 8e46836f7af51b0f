/*
 * Reduces a ball to its centre: the shape projects the centre onto itself, and the ball's radius
 * is subtracted from the distance to that projection.
 */
#include "geometry/query/pair/convex_ball.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

bool intersection_test_point_query_ball(const Pose& pos12, const Shape& shape1, Real radius) {
    const Vector3& c = pos12.translation;
    const PointProjection p = shape1.local_point_projection(c, true);
    // A centre inside the shape intersects whatever the radius.
    return p.is_inside || radius * radius >= norm_squared(c - p.point);
}

Real distance_convex_ball(const Pose& pos12, const Shape& shape1, Real radius) {
    const Vector3& c = pos12.translation;
    const PointProjection p = shape1.local_point_projection(c, true);
    return floored_at(norm(c - p.point) - radius, Real(0));
}

std::optional<Contact> contact_convex_ball(const Pose& pos12, const Shape& shape1, Real radius, Real prediction) {
    const Vector3& c = pos12.translation;
    const auto [proj, feature] = shape1.local_point_projection_with_feature(c);
    const Vector3& p = proj.point;
    const Vector3 pc = p - c;
    const Real l2 = norm_squared(pc);
    Vector3 normal1;
    Real dist;
    if (l2 > kEpsilonSquared) {
        const Real l = std::sqrt(l2);
        // The normal points from the projection toward a centre outside, and from the centre
        // toward the projection when it is inside, so it leaves shape 1 either way. E.g. a centre
        // 0.5 deep with radius 1 gives dist -1.5.
        normal1 = proj.is_inside ? Vector3(pc / l) : Vector3(-pc / l);
        dist = proj.is_inside ? -l - radius : l - radius;
    } else {
        // The centre lies on the surface: no direction from it to its projection.
        const std::optional<Vector3> n = shape1.normal_at_feature(feature, p);
        const Real p2 = norm_squared(p);
        // The fallbacks come in order: the feature's normal, then the direction of the projected
        // point from the shape's origin, then +y.
        normal1 = n ? *n : (p2 > kEpsilonSquared ? Vector3(p / std::sqrt(p2)) : Vector3(0, 1, 0));
        dist = -radius;
    }
    if (!(prediction >= dist)) return std::nullopt;
    const Vector3 normal2 = pos12.inverse_transform_vector(-normal1);
    // point2 lies on the ball's surface along normal2, in the ball's own frame.
    return Contact{p, normal2 * radius, normal1, normal2, dist};
}

ClosestPoints closest_points_convex_ball(const Pose& pos12, const Shape& shape1, Real radius, Real max_dist) {
    // A dist at or below zero reads as Intersecting, and a missing contact as Disjoint.
    return closest_points_from_contact(contact_convex_ball(pos12, shape1, radius, max_dist));
}

}  // namespace corvane::geometry
