#include "dynamics/joint/generic_joint.hpp"

#include "math/guarded_inverse.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

GenericJoint& GenericJoint::set_motor(std::size_t axis, Real target_pos, Real target_vel, Real stiffness,
                                      Real damping) {
    JointMotor& motor = at(motors, axis);
    motor_axes |= JointAxisBits(1u << axis);
    motor.target_vel = target_vel;
    motor.target_pos = target_pos;
    motor.stiffness = stiffness;
    motor.damping = damping;
    return *this;
}

MotorRowCoefficients JointMotor::row_coefficients(Real dt) const {
    MotorRowCoefficients c;
    // bias_rate = k / (dt k + c) and h = 1 / (dt^2 k + dt c): with the bias
    // over dt and the softness h the row is implicit Euler of the spring.
    c.bias_rate = stiffness * guarded_inv(dt * stiffness + damping);
    const Real h = guarded_inv(dt * dt * stiffness + dt * damping);
    if (model == MotorModel::PerUnitMass) {
        c.softness = h;
    } else {
        c.compliance = h;
    }
    c.target_position = target_pos;
    c.target_velocity = target_vel;
    c.max_impulse = max_force * dt;
    return c;
}

}  // namespace corvane::dynamics
