/*
 * Gives a ball's support points, boxes and normals from its radius and the pose translation alone.
 */
#include "geometry/shape/ball.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

// E.g. dir (0, 3, 4) with radius 2 gives (0, 1.2, 1.6).
Vector3 Ball::local_support_point(const Vector3& dir) const { return dir * radius / norm(dir); }

Vector3 Ball::support_point(const Pose& pose, const Vector3& dir) const {
    return local_support_point(dir) + pose.translation;
}

Aabb Ball::local_aabb() const {
    // Negation flips the sign bit, so a NaN or -0.0 radius keeps its pattern.
    return {Vector3::Constant(-radius), Vector3::Constant(radius)};
}

Aabb Ball::posed_aabb(const Pose& pose) const {
    const Vector3 r = Vector3::Constant(radius);
    // The rotation is never read, because the ball looks the same in every orientation.
    return {pose.translation - r, pose.translation + r};
}

std::optional<Vector3> Ball::normal_at_feature(FeatureId, const Vector3& point) const {
    const Real n2 = norm_squared(point);
    // The negated test gives nothing for a NaN point and for one too close to the centre to have a
    // direction.
    if (!(n2 > kEpsilonSquared)) return std::nullopt;
    return Vector3(point / std::sqrt(n2));
}

}  // namespace corvane::geometry
