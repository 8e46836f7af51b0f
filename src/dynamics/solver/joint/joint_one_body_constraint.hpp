#pragma once
// Joints between a dynamic body and a fixed or kinematic one, one joint at a
// time. Only the dynamic body is solved; the other enters through its velocity
// and joint frame, both taken once per step. The dynamic body is always the
// second: a joint whose second body is the non-dynamic one is kept mirrored.
//
// Stages: generate (per step), update and build_rows (per substep), solve
// (`JointOneBodyConstraint::solve`, per pass), write-back
// (`JointOneBodyConstraint::writeback_impulses`, after the last substep); no
// warm start.
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/solver/joint/joint_row_makers.hpp"
#include "dynamics/solver/joint/joint_rows.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/lanes.hpp"

#include <cstddef>
#include <span>

namespace corvane::dynamics {

struct RigidBody;
class RigidBodySet;

// The joint seen from its second body: the local frames exchanged, every
// uncoupled limit [min, max] turned into [-max, -min] and every motor's target
// position and velocity negated. Masks, stiffness, damping, maximum force and
// model stay.
GenericJoint mirrored_joint(const GenericJoint& joint);

// The velocity and centre of mass of a joint's non-dynamic body.
JointFixedSide<Real> joint_fixed_side(const RigidBody& body);

struct JointOneBodyConstraintBuilder {
    // Mirrored when the joint's first body is the dynamic one.
    GenericJoint joint;
    std::size_t solver_body2 = 0;
    std::size_t joint_index = 0;
    std::size_t first_row = 0;
    // How many rows it has there.
    std::size_t row_count = 0;
    // Each axis's motor row coefficients over the step's substeps.
    JointMotorRows motor_rows{};
    JointFixedSide<Real> fixed_side;
    // The world pose of the non-dynamic body's joint frame.
    LanePose<Real> fixed_frame;

    static JointOneBodyConstraintBuilder generate(const ImpulseJointSet& joints, const RigidBodySet& bodies,
                                                  std::size_t joint_index, std::size_t& next_row);

    // Once per step, before the substeps: the motors' row coefficients.
    void prepare(const StepParameters& params) { motor_rows = joint_motor_rows(joint, params.dt); }

    // Rebuilds the rows from the dynamic body's current pose, with the
    // substep's joint springs and the motor rows of `prepare`; the fixed side
    // stays as generate took it, whatever that body does during the step.
    void update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                std::span<JointOneBodyConstraint> rows) const;
    // The same with the springs and motor rows of `params`.
    void update(const StepParameters& params, std::span<const SolverBody> bodies,
                std::span<JointOneBodyConstraint> rows) const;

    static std::size_t build_rows(const StepParameters& params, std::size_t joint_index,
                                  const JointFixedSide<Real>& fixed_side, const JointRowBody<Real>& body2,
                                  const LanePose<Real>& frame1, const LanePose<Real>& frame2,
                                  const GenericJoint& joint, std::span<JointOneBodyConstraint> rows);
};

}  // namespace corvane::dynamics
