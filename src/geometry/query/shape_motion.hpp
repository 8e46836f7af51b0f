#pragma once
// The rigid motion of a shape with constant linear and angular velocity, as
// continuous collision detection sees a body over one step. The start pose
// and both velocities are in the world frame; the shape turns about a point
// fixed in its own frame (a body's centre of mass).
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

struct ShapeMotion {
    // The shape's pose at time 0.
    Pose start;
    // The centre of rotation in the shape's own frame.
    Vector3 local_center = Vector3::Zero();
    // Velocity of the centre of rotation.
    Vector3 linear_velocity = Vector3::Zero();
    // Rotation vector per unit time: axis times rate, in radians.
    Vector3 angular_velocity = Vector3::Zero();

    // A shape resting at `pose`.
    static ShapeMotion constant(const Pose& pose) { return {pose}; }
    // A shape resting at the origin.
    static ShapeMotion identity() { return {}; }

    // The pose at time `t`: turned about the world centre of rotation by
    // angular_velocity * t, that centre moved by linear_velocity * t.
    Pose position_at_time(Real t) const;

    // Where the point fixed at `local_point` in the shape's frame is at time
    // `t`, in the world; the same as transforming it by position_at_time(t).
    Vector3 point_at_time(const Vector3& local_point, Real t) const;

    // The greatest speed of the point fixed at `local_point`: the centre's
    // speed plus the turn rate times the point's distance from the centre.
    Real point_speed_bound(const Vector3& local_point) const;

    // Stops the motion where it is at time `t`.
    void freeze(Real t);

    // The motion of a frame attached to the shape at `pose`; the world centre
    // of rotation does not move.
    ShapeMotion prepend(const Pose& pose) const;
    // The same for a frame shifted by `v` in the shape's frame.
    ShapeMotion prepend_translation(const Vector3& v) const;
};

// A motion posed at many times, as the casts pose it: the parts of its poses
// that do not change with time are worked out once. Gives the poses of
// `ShapeMotion::position_at_time` to the bit.
class MotionPath {
public:
    explicit MotionPath(const ShapeMotion& motion);

    Pose pose_at(Real t) const;

private:
    Rotation start_rotation_;
    // The world centre of rotation, and the start translation relative to it.
    Vector3 center_;
    Vector3 offset_;
    Vector3 linear_velocity_;
    Vector3 angular_velocity_;
};

// The path of one point fixed in a moving shape; its places are those of
// `ShapeMotion::point_at_time` to the bit.
class PointPath {
public:
    PointPath(const ShapeMotion& motion, const Vector3& local_point);

    Vector3 at(Real t) const;

private:
    Vector3 center_;
    Vector3 start_point_;
    Vector3 offset_;
    Vector3 linear_velocity_;
    Vector3 angular_velocity_;
};

}  // namespace corvane::geometry
