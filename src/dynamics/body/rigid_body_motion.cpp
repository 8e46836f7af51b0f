#include "dynamics/body/rigid_body_motion.hpp"

#include "dynamics/body/carried_move.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::dynamics {

Pose RigidBodyVelocity::integrate(Real dt, const Pose& start, const Vector3& local_com) const {
    // With nothing carried in, a step moves the centre by linear dt alone.
    Vector3 com_lag = Vector3::Zero();
    return integrate_carrying(dt, start, local_com, com_lag);
}

Pose RigidBodyVelocity::integrate_carrying(Real dt, const Pose& start, const Vector3& local_com,
                                           Vector3& com_lag) const {
    // The rotation step exp(w dt / 2) as a unit quaternion.
    const Vector3 h = angular * dt / Real(2);
    const Real h2 = norm_squared(h);
    Rotation step = Rotation::Identity();
    if (!(h2 <= kIntegrateRotationFloor)) {
        const Real n = std::sqrt(h2);
        const Real s = std::sin(n);
        step = Rotation(std::cos(n), h.x() / n * s, h.y() / n * s, h.z() / n * s);
    }

    // One Newton step towards unit length: q (3 - |q|^2) / 2.
    Rotation q = step * start.rotation;
    const Real q2 = ((q.x() * q.x() + q.y() * q.y()) + q.z() * q.z()) + q.w() * q.w();
    q.coeffs() *= (Real(3) - q2) / Real(2);

    // Turn about the world centre of mass, then move it.
    const Vector3 com = start.transform_point(local_com);
    const Vector3 move = linear * dt;
    const Vector3 moved(carried_move(com.x(), move.x(), com_lag.x()), carried_move(com.y(), move.y(), com_lag.y()),
                        carried_move(com.z(), move.z(), com_lag.z()));
    return {q, Vector3(moved + rotate(step, start.translation - com))};
}

RigidBodyVelocity RigidBodyPosition::velocity_to_next_position(Real inv_dt, const Vector3& local_com) const {
    // The relative motion expressed about the world centre of mass.
    const Vector3 com = position.transform_point(local_com);
    const Pose delta = Pose::from_translation(-com) * next_position * position.inverse() * Pose::from_translation(com);

    RigidBodyVelocity out;
    out.linear = delta.translation * inv_dt;

    Rotation q = delta.rotation;
    if (q.w() < 0) q.coeffs() = -q.coeffs();
    const Vector3 imag = q.vec();
    const Real s2 = norm_squared(imag);
    if (s2 > 0) {
        const Real s = std::sqrt(s2);
        const Real angle = Real(2) * std::atan2(s, std::fabs(q.w()));
        out.angular = imag / s * (inv_dt * angle);
    }
    return out;
}

}  // namespace corvane::dynamics
