#pragma once
// A joint's description: per axis of the joint frame, locked, limited,
// motorised or free. The frame sits at `local_frame1` in body 1 and at
// `local_frame2` in body 2; their translations are the anchors.
#include "dynamics/data/axis_bits.hpp"
#include "dynamics/data/user_data.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane::dynamics {

inline constexpr std::size_t kJointAxisCount = 6;

struct JointLimits {
    Real min = -kMaxReal;
    Real max = kMaxReal;
    // Found by the solver.
    Real impulse = 0;

    friend bool operator==(const JointLimits&, const JointLimits&) = default;
};

// What one motor row needs of its motor over a time step.
struct MotorRowCoefficients {
    // 1/s: the axis error the row corrects per second.
    Real bias_rate = 0;
    // Relative to the row's inverse effective mass (MotorModel::PerUnitMass) ...
    Real softness = 0;
    // ... or absolute (MotorModel::Force).
    Real compliance = 0;
    Real target_position = 0;
    Real target_velocity = 0;
    Real max_impulse = 0;
};

// How a motor's spring-damper acts on its row. Stored as one byte; a byte
// other than 0 counts as a force.
enum class MotorModel : std::uint8_t {
    // Per unit effective mass: the spring moves the axis alike whatever the
    // bodies' masses (every joint constructor's choice).
    PerUnitMass = 0,
    // As a force: heavier bodies move less.
    Force = 1,
};

struct JointMotor {
    Real target_vel = 0;
    Real target_pos = 0;
    Real stiffness = 0;
    Real damping = 0;
    Real max_force = kMaxReal;
    // Found by the solver.
    Real impulse = 0;
    MotorModel model = MotorModel::PerUnitMass;

    // The motor as an implicit spring-damper over dt. Per unit mass, one solve
    // of its row alone takes the axis velocity u0 to
    // (u0 - dt k e) / (1 + dt c + dt^2 k), e the error from the target
    // position, whatever the row's effective mass.
    MotorRowCoefficients row_coefficients(Real dt) const;

    friend bool operator==(const JointMotor&, const JointMotor&) = default;
};

enum class JointEnabled : std::uint8_t {
    Enabled = 0,
    // Follows an attached body, which is disabled.
    DisabledByAttachedBody = 1,
    Disabled = 2,
};

struct GenericJoint {
    UserData user_data = 0;
    std::array<JointLimits, kJointAxisCount> limits{};
    Pose local_frame1;
    Pose local_frame2;
    std::array<JointMotor, kJointAxisCount> motors{};
    JointAxisBits locked_axes = 0;
    JointAxisBits limit_axes = 0;
    JointAxisBits motor_axes = 0;
    JointAxisBits coupled_axes = 0;
    JointEnabled enabled = JointEnabled::Enabled;
    bool contacts_enabled = true;

    static GenericJoint with_axis_locks(JointAxisBits mask) {
        GenericJoint joint;
        joint.locked_axes = mask;
        return joint;
    }

    // The three translations locked: the anchors coincide.
    static GenericJoint spherical() { return with_axis_locks(kAxesLin); }

    // Drives `axis` (0 to 5) towards a target; its max force, impulse and
    // model stay. Note: position before velocity.
    GenericJoint& set_motor(std::size_t axis, Real target_pos, Real target_vel, Real stiffness, Real damping);

    bool is_enabled() const { return enabled == JointEnabled::Enabled; }
};

}  // namespace corvane::dynamics
