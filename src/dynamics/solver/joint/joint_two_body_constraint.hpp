#pragma once
// Joints between two dynamic bodies, one joint at a time: every locked,
// limited or motorised axis is a row (joint_rows.hpp). Built once per step,
// the rows are rebuilt from the current poses at every substep and start from
// zero impulse; after the last substep their impulses go back into the joint.
//
// Stages: generate (per step), update and build_rows (per substep), solve
// (`JointTwoBodyConstraint::solve`, per pass), write-back
// (`JointTwoBodyConstraint::writeback_impulses`, after the last substep).
// Joints carry no impulse between substeps, so there is no warm start.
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

class RigidBodySet;

struct JointTwoBodyConstraintBuilder {
    GenericJoint joint;
    std::size_t solver_body1 = 0;
    std::size_t solver_body2 = 0;
    // The joint's edge index in the impulse-joint graph.
    std::size_t joint_index = 0;
    // The joint's first row in the kind's row array.
    std::size_t first_row = 0;
    // How many rows it has there.
    std::size_t row_count = 0;
    // Each axis's motor row coefficients over the step's substeps.
    JointMotorRows motor_rows{};

    // The builder of the joint at `joint_index`, whose rows start at
    // `next_row`; advances `next_row` past them. Both bodies must exist.
    static JointTwoBodyConstraintBuilder generate(const ImpulseJointSet& joints, const RigidBodySet& bodies,
                                                  std::size_t joint_index, std::size_t& next_row);

    // Once per step, before the substeps: the motors' row coefficients.
    void prepare(const StepParameters& params) { motor_rows = joint_motor_rows(joint, params.dt); }

    // Rebuilds the joint's rows from the solver bodies' current poses, with
    // the substep's joint springs and the motor rows of `prepare`.
    void update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                std::span<JointTwoBodyConstraint> rows) const;
    // The same with the springs and motor rows of `params`.
    void update(const StepParameters& params, std::span<const SolverBody> bodies,
                std::span<JointTwoBodyConstraint> rows) const;

    // Writes the rows of a joint whose frames are at `frame1` and `frame2` in
    // the world; returns how many.
    static std::size_t build_rows(const StepParameters& params, std::size_t joint_index,
                                  const JointRowBody<Real>& body1, const JointRowBody<Real>& body2,
                                  const LanePose<Real>& frame1, const LanePose<Real>& frame2,
                                  const GenericJoint& joint, std::span<JointTwoBodyConstraint> rows);
};

}  // namespace corvane::dynamics
