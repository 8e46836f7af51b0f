/*
 * Evaluates a rigid motion in closed form. The shape spins about the world position of its local
 * centre at the start pose while moving at the linear velocity, so each position is the start pose
 * turned by the quaternion exp(ω t/2) about that point, then shifted by v t. The prepend methods
 * change the shape's frame but keep every world point's path.
 */
#include "geometry/query/nonlinear/shape_motion.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

Pose ShapeMotion::position_at_time(Real t) const {
    const Vector3 center = start.transform_point(local_center);
    // The increment acts in the world frame: Q(t) = exp(angular_velocity * t / 2).
    const Vector3 h = angular_velocity * (t * Real(0.5));
    const Real h2 = norm_squared(h);
    Rotation q = Rotation::Identity();
    // Below the epsilon there is no turn, which also avoids dividing by a zero angle. E.g. ω =
    // (0,0,π) and t = 1 give angle π/2 and q with w = 0 and z = 1, a half turn about z.
    if (h2 > kEpsilonSquared) {
        const Real angle = std::sqrt(h2);
        const Vector3 v = h * (std::sin(angle) / angle);
        q = Rotation(std::cos(angle), v.x(), v.y(), v.z());
    }
    return {q * start.rotation, rotate(q, start.translation - center) + center + linear_velocity * t};
}

Vector3 ShapeMotion::point_at_time(const Vector3& local_point, Real t) const {
    const Vector3 center = start.transform_point(local_center);
    const Vector3 start_point = start.transform_point(local_point);
    const Vector3 h = angular_velocity * (t * Real(0.5));
    const Real h2 = norm_squared(h);
    if (!(h2 > kEpsilonSquared)) return start_point + linear_velocity * t;
    const Real angle = std::sqrt(h2);
    const Vector3 v = h * (std::sin(angle) / angle);
    return rotate(Rotation(std::cos(angle), v.x(), v.y(), v.z()), start_point - center) + center +
           linear_velocity * t;
}

Real ShapeMotion::point_speed_bound(const Vector3& local_point) const {
    // This is a bound, not the speed: linear speed plus |ω| times the point's distance from the
    // centre, a distance that rotation about the centre never changes.
    return norm(linear_velocity) + norm(angular_velocity) * norm(start.transform_vector(local_point - local_center));
}

void ShapeMotion::freeze(Real t) {
    // This must run before the velocities are zeroed, since position_at_time reads them.
    start = position_at_time(t);
    linear_velocity = Vector3::Zero();
    angular_velocity = Vector3::Zero();
}

ShapeMotion ShapeMotion::prepend(const Pose& pose) const {
    // The centre is re-expressed in the new local frame so that its world position, and with it
    // the motion, stays the same.
    return {start * pose, pose.inverse_transform_point(local_center), linear_velocity, angular_velocity};
}

ShapeMotion ShapeMotion::prepend_translation(const Vector3& v) const {
    return {start * Pose::from_translation(v), local_center - v, linear_velocity, angular_velocity};
}

}  // namespace corvane::geometry
