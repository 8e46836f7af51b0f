/*
 * Poses a shape that moves with constant linear and angular velocity at any time t. It turns the
 * start offset about the world centre of rotation by a quaternion for half the rotation vector,
 * then adds the centre and its drift. MotionPath and PointPath work out the centre and the offset
 * once in their constructors, so each later call builds only the turn. ShapeMotion's own queries
 * build a fresh path per call, and prepend keeps the world centre fixed while changing the frame.
 */
#include "geometry/query/shape_motion.hpp"

#include "math/vector_ops.hpp"

#include <cmath>
#include <optional>

namespace corvane::geometry {

namespace {

// The world-frame turn from time 0 to time t: exp(angular_velocity * t / 2),
// or nothing when it is too small to represent.
std::optional<Rotation> turn_at(const Vector3& angular_velocity, Real t) {
    // Half the rotation vector, as a quaternion needs; e.g. angular velocity (0, 0, pi) at t = 1
    // gives h = (0, 0, pi/2) and the rotation (0, 0, 0, 1), a half turn about z.
    const Vector3 h = angular_velocity * (t * Real(0.5));
    const Real h2 = norm_squared(h);
    // The negated test also returns nothing when h2 is NaN.
    if (!(h2 > kEpsilonSquared)) return std::nullopt;
    const Real angle = std::sqrt(h2);
    const Vector3 v = h * (std::sin(angle) / angle);
    return Rotation(std::cos(angle), v.x(), v.y(), v.z());
}

}  // namespace

MotionPath::MotionPath(const ShapeMotion& motion)
    : start_rotation_(motion.start.rotation),
      center_(motion.start.transform_point(motion.local_center)),
      offset_(motion.start.translation - center_),
      linear_velocity_(motion.linear_velocity),
      angular_velocity_(motion.angular_velocity) {}

Pose MotionPath::pose_at(Real t) const {
    // A tiny or NaN turn falls back to the identity, leaving only the drift.
    const Rotation q = turn_at(angular_velocity_, t).value_or(Rotation::Identity());
    // The turn multiplies from the left, so it acts in the world frame after the start rotation.
    return {q * start_rotation_, rotate(q, offset_) + center_ + linear_velocity_ * t};
}

PointPath::PointPath(const ShapeMotion& motion, const Vector3& local_point)
    : center_(motion.start.transform_point(motion.local_center)),
      start_point_(motion.start.transform_point(local_point)),
      offset_(start_point_ - center_),
      linear_velocity_(motion.linear_velocity),
      angular_velocity_(motion.angular_velocity) {}

Vector3 PointPath::at(Real t) const {
    const std::optional<Rotation> q = turn_at(angular_velocity_, t);
    // Without a turn the start point is moved by the drift alone.
    if (!q) return start_point_ + linear_velocity_ * t;
    return rotate(*q, offset_) + center_ + linear_velocity_ * t;
}

Pose ShapeMotion::position_at_time(Real t) const { return MotionPath(*this).pose_at(t); }

Vector3 ShapeMotion::point_at_time(const Vector3& local_point, Real t) const {
    return PointPath(*this, local_point).at(t);
}

// A bound by the triangle inequality; the distance is taken at the start pose, which turning about
// the centre keeps unchanged.
Real ShapeMotion::point_speed_bound(const Vector3& local_point) const {
    return norm(linear_velocity) + norm(angular_velocity) * norm(start.transform_vector(local_point - local_center));
}

void ShapeMotion::freeze(Real t) {
    // Must come before the velocities are zeroed, because position_at_time reads them.
    start = position_at_time(t);
    linear_velocity = Vector3::Zero();
    angular_velocity = Vector3::Zero();
}

ShapeMotion ShapeMotion::prepend(const Pose& pose) const {
    // The centre is re-expressed in the new frame: start * pose maps pose^-1(c) to start(c), the
    // same world point.
    return {start * pose, pose.inverse_transform_point(local_center), linear_velocity, angular_velocity};
}

ShapeMotion ShapeMotion::prepend_translation(const Vector3& v) const {
    // Undoing a shift by v maps the centre c to c - v.
    return {start * Pose::from_translation(v), local_center - v, linear_velocity, angular_velocity};
}

}  // namespace corvane::geometry
