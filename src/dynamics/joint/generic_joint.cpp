#include "dynamics/joint/generic_joint.hpp"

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

}  // namespace corvane::dynamics
