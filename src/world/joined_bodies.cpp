// The joints and bodies of the rope system built alike wherever they are
// made: a spherical joint of the solver's settings, a body that may sleep
// only below the speeds that leave a loaded link awake.
#include "world/joined_bodies.hpp"

namespace corvane::world {
namespace {

// Below these speeds, for two seconds, a rope link or a climber may sleep:
// m/s and rad/s. A sleeping climber reads his weight; one put to sleep at
// v would have read an extra m v / dt in the step he stopped. A loaded link
// never gets below them: the stabilisation passes, which leave the
// velocities without the position bias, solve each joint as the soft
// constraint it is, and a soft joint under a load leaves its links the speed
// apart that its compliance gives the load, though it stays shut (0.42 m/s
// on 0.25 m links under 80 kg, moving nothing). Only an unloaded rope falls
// asleep.
constexpr Real kHeldLinearSleepSpeed = 0.01f;
constexpr Real kHeldAngularSleepSpeed = 0.05f;

}  // namespace

dynamics::GenericJoint joining_joint() {
    dynamics::GenericJoint joint = dynamics::GenericJoint::spherical();
    joint.contacts_enabled = false;
    return joint;
}

dynamics::RigidBody held_body(const dynamics::RigidBodyBuilder& builder) {
    dynamics::RigidBody body = builder.build();
    if (builder.can_sleep) {
        body.activation.linear_threshold = kHeldLinearSleepSpeed;
        body.activation.angular_threshold = kHeldAngularSleepSpeed;
    }
    return body;
}

}  // namespace corvane::world
