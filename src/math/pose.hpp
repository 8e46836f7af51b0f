#pragma once
// A rigid transform: a unit-quaternion rotation followed by a translation.
// All rotation of vectors in the engine goes through `rotate` and
// `inverse_rotate`, so every module agrees to the last bit.
#include "math/real.hpp"
#include "math/vector_ops.hpp"

namespace corvane {

// q v q*, as v + w t + q.xyz x t with t = 2 (q.xyz x v).
inline Vector3 rotate(const Rotation& q, const Vector3& v) {
    const Vector3 u = q.vec();
    const Vector3 t = cross(u, v) * Real(2);
    return (v + t * q.w()) + cross(u, t);
}

// rotate(q, (0, h, 0)) with the products of the zero components left out:
// the same bits for finite input (up to the sign of a zero), for the many
// shapes whose axis is y.
inline Vector3 rotate_y_axis(const Rotation& q, Real h) {
    const Real tx = -(q.z() * h) * Real(2);
    const Real tz = (q.x() * h) * Real(2);
    return {tx * q.w() + q.y() * tz, h + (q.z() * tx - q.x() * tz), tz * q.w() - q.y() * tx};
}

// The rotation by the conjugate quaternion (the inverse of a unit rotation).
inline Vector3 inverse_rotate(const Rotation& q, const Vector3& v) {
    return rotate(q.conjugate(), v);
}

struct Pose {
    Rotation rotation = Rotation::Identity();
    Vector3 translation = Vector3::Zero();

    static Pose identity() { return {}; }
    static Pose from_translation(const Vector3& t) { return {Rotation::Identity(), t}; }

    // Rotate, then translate.
    Vector3 transform_point(const Vector3& p) const { return rotate(rotation, p) + translation; }
    Vector3 transform_vector(const Vector3& v) const { return rotate(rotation, v); }
    // Subtract the translation, then rotate by the conjugate.
    Vector3 inverse_transform_point(const Vector3& p) const {
        return inverse_rotate(rotation, p - translation);
    }
    Vector3 inverse_transform_vector(const Vector3& v) const { return inverse_rotate(rotation, v); }

    Pose inverse() const {
        const Rotation r = rotation.conjugate();
        return {r, -rotate(r, translation)};
    }

    // this * other: `other` applied first.
    Pose operator*(const Pose& other) const {
        return {rotation * other.rotation, transform_point(other.translation)};
    }

    // this^-1 * other: the pose of `other` seen from this frame (pos12 = pos1.inv_mul(pos2)).
    Pose inv_mul(const Pose& other) const {
        const Rotation r = rotation.conjugate();
        return {r * other.rotation, rotate(r, other.translation - translation)};
    }

    Matrix3 rotation_matrix() const { return rotation.toRotationMatrix(); }
};

}  // namespace corvane
