// Point queries of the ball.
#include "geometry/query/point_query/point_query_rules.hpp"
#include "geometry/shape/ball.hpp"
#include "math/bounds.hpp"

#include <cmath>

namespace corvane::geometry {

PointProjection Ball::local_point_projection(const Vector3& point, bool solid) const {
    const Real w = norm_squared(point);
    const bool inside = w <= radius * radius;
    if (solid && inside) return {point, true};
    // The centre has no nearest boundary point; any one will do, and +y is the
    // one the capsule's degenerate case picks too.
    if (w == 0) return {Vector3(0, radius, 0), inside};
    return {point * (radius / std::sqrt(w)), inside};
}

std::optional<PointProjection> Ball::local_point_projection_within(const Vector3& point, bool solid,
                                                                   Real max_dist) const {
    return projection_within(local_point_projection(point, solid), point, max_dist);
}

std::pair<PointProjection, FeatureId> Ball::local_point_projection_with_feature(const Vector3& point) const {
    return {local_point_projection(point, false), FeatureId::face(0)};
}

Real Ball::local_point_distance(const Vector3& point, bool solid) const {
    const Real d = std::sqrt(norm_squared(point)) - radius;
    return solid ? raised_to(d, Real(0)) : d;
}

bool Ball::local_point_inside(const Vector3& point) const { return radius * radius >= norm_squared(point); }

}  // namespace corvane::geometry
