/*
 * Carries out a rigid body's state changes and its motion prediction. The setters return early
 * when nothing changes, record what did change in `changes`, and wake a body only through
 * `wake_up`. Prediction works in two steps: `velocity_under_forces` adds the accumulated force and
 * torque to the velocity, then that velocity is integrated into a pose about the local centre of
 * mass, either in full or with its linear travel capped.
 */
#include "dynamics/body/rigid_body.hpp"

#include "math/bounds.hpp"
#include "math/guarded_inverse.hpp"
#include "math/vector_ops.hpp"

namespace corvane::dynamics {

void RigidBody::set_linear_velocity(const Vector3& linear, bool wake_up_body) {
    if (velocity.linear == linear) return;
    switch (body_type) {
        case RigidBodyType::Dynamic:
            velocity.linear = linear;
            // Only a dynamic body is woken; a velocity-based kinematic body takes the new velocity
            // without any wake-up.
            if (wake_up_body) wake_up(true);
            break;
        case RigidBodyType::KinematicVelocityBased:
            velocity.linear = linear;
            break;
        case RigidBodyType::Fixed:
        case RigidBodyType::KinematicPositionBased:
            break;
    }
}

void RigidBody::set_body_type(RigidBodyType type, bool wake_up_body) {
    if (type == body_type) return;
    changes |= kBodyType;
    body_type = type;
    // Both linear and angular velocity are zeroed, so a fixed body holds no motion left over from
    // before.
    if (type == RigidBodyType::Fixed) velocity = RigidBodyVelocity::zero();
    if (type == RigidBodyType::Dynamic && wake_up_body) wake_up(true);
}

void RigidBody::wake_up(bool strong) {
    // The sleep-change flag is raised only when the body was actually asleep, so waking an awake
    // body marks nothing.
    if (activation.sleeping) changes |= kBodySleep;
    activation.sleeping = false;
    if (strong) activation.time_since_can_sleep = 0;
}

void RigidBody::reset_for_insert() {
    colliders.handles.clear();
    ids = RigidBodyIds{};
}

void RigidBody::add_collider(ColliderHandle handle, const ColliderParent& parent, Pose& collider_position,
                             const geometry::Shape& shape, const MassSpec& mass_spec) {
    colliders.attach_collider(changes, ccd, mprops, pos, handle, parent, collider_position, shape, mass_spec);
}

RigidBodyVelocity RigidBody::velocity_under_forces(Real dt, const RigidBodyVelocity& start) const {
    const SymmetricMatrix3& s = mprops.effective_world_inv_inertia_sqrt;
    RigidBodyVelocity predicted;
    predicted.linear = start.linear + forces.force.cwiseProduct(mprops.effective_inv_mass) * dt;
    // Torque passes through S twice, S·(S·τ); with S the square root of the inverse inertia, this
    // equals inverse inertia times torque.
    predicted.angular = start.angular + s * (s * forces.torque) * dt;
    return predicted;
}

Pose RigidBody::predict_position_uncut(Real dt) const {
    return velocity_under_forces(dt, velocity).integrate(dt, pos.position,
                                                         mprops.local_mass_properties.local_center_of_mass);
}

Pose RigidBody::predict_position(Real dt, Real max_travel) const {
    const RigidBodyVelocity predicted = velocity_under_forces(dt, velocity);
    const Real speed = norm(predicted.linear);
    // A speed cap is used in place of a distance cap: for example, max_travel 0.05 m over dt 0.01
    // s allows 5 m/s.
    const Real allowed_speed = max_travel * guarded_inv(dt);
    const Real used_speed = smaller_of(speed, allowed_speed);
    // The integration time is shortened rather than the velocity: at 10 m/s with 5 m/s allowed, it
    // runs for 0.005 s and travels 0.05 m, and the rotation is shortened by the same factor.
    return predicted.integrate(dt * used_speed * guarded_inv(speed), pos.position,
                               mprops.local_mass_properties.local_center_of_mass);
}

}  // namespace corvane::dynamics
