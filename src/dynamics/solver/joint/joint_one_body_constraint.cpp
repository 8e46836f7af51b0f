/*
 * Sets up the scalar one-body joint kind. generate picks the dynamic body, records the other
 * body's velocity, centre of mass and joint frame once, and reserves a contiguous block of rows by
 * advancing next_row. When the second body is not dynamic, the bodies swap and the joint is kept
 * mirrored. Each substep, update rebuilds that block from the dynamic body's current solver pose.
 * generate must therefore run first, and prepare must run before the spring overload of update if
 * the motor rows are to hold their step's coefficients.
 */
#include "dynamics/solver/joint/joint_one_body_constraint.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/joint/joint_rows_build.hpp"
#include "platform/failure.hpp"

#include <utility>

namespace corvane::dynamics {

// Limits are negated and exchanged so that a range keeps min <= max: for example, [0.1, 0.5]
// becomes [-0.5, -0.1]. Coupled axes keep their limits unchanged, while the motor targets of every
// axis are negated.
GenericJoint mirrored_joint(const GenericJoint& joint) {
    GenericJoint mirrored = joint;
    std::swap(mirrored.local_frame1, mirrored.local_frame2);
    for (std::size_t axis = 0; axis < kJointAxisCount; ++axis) {
        if (!(joint.coupled_axes & (1u << axis))) {
            mirrored.limits[axis].min = -joint.limits[axis].max;
            mirrored.limits[axis].max = -joint.limits[axis].min;
        }
        mirrored.motors[axis].target_vel = -joint.motors[axis].target_vel;
        mirrored.motors[axis].target_pos = -joint.motors[axis].target_pos;
    }
    return mirrored;
}

JointFixedSide<Real> joint_fixed_side(const RigidBody& body) {
    return {to_lanes(body.velocity.linear), to_lanes(body.velocity.angular), to_lanes(body.mprops.world_com)};
}

// Rows are handed out in joint order: with next_row at 10 and a joint of four rows, this joint
// owns rows 10 to 13 and next_row becomes 14.
JointOneBodyConstraintBuilder JointOneBodyConstraintBuilder::generate(const ImpulseJointSet& joints,
                                                                      const RigidBodySet& bodies,
                                                                      std::size_t joint_index, std::size_t& next_row) {
    const ImpulseJoint& joint = joints.joint_at_edge(joint_index);
    const RigidBody* fixed = &bodies[joint.body1];
    const RigidBody* dynamic = &bodies[joint.body2];
    JointOneBodyConstraintBuilder builder;
    builder.joint = joint.data;
    // If the second body is not dynamic, the bodies swap and the mirrored joint is stored, so
    // local_frame1 below is the joint's original second frame.
    if (!dynamic->is_dynamic()) {
        std::swap(fixed, dynamic);
        builder.joint = mirrored_joint(joint.data);
    }
    // Taken once from the non-dynamic body's pose at generation; the substeps never refresh it.
    builder.fixed_frame = to_lanes(fixed->position()) * to_lanes(builder.joint.local_frame1);
    builder.fixed_side = joint_fixed_side(*fixed);
    builder.solver_body2 = dynamic->ids.active_set_offset;
    builder.joint_index = joint_index;
    builder.first_row = next_row;
    builder.row_count = joint_row_count(builder.joint, JointRowSides::OneBody);
    next_row += builder.row_count;
    return builder;
}

// frame2 follows the dynamic body's current solver pose. motor_rows are the ones prepare stored,
// still at their zero default if prepare has not run.
void JointOneBodyConstraintBuilder::update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                                           std::span<JointOneBodyConstraint> rows) const {
    const SolverBody& body2 = at(bodies, solver_body2);
    const LanePose<Real> frame2 = to_lanes(body2.pose) * to_lanes(joint.local_frame2);
    build_joint_rows(spring, motor_rows, joint_index, OneBodySides<Real>{fixed_side, joint_row_body(body2, solver_body2)},
                     fixed_frame, frame2, joint, rows_from(rows, first_row));
}

void JointOneBodyConstraintBuilder::update(const StepParameters& params, std::span<const SolverBody> bodies,
                                           std::span<JointOneBodyConstraint> rows) const {
    update_with_params(*this, params, bodies, rows);
}

// Computes the motor rows from params.dt on every call instead of reading a stored copy, so it
// needs no builder.
std::size_t JointOneBodyConstraintBuilder::build_rows(const StepParameters& params, std::size_t joint_index,
                                                      const JointFixedSide<Real>& fixed_side,
                                                      const JointRowBody<Real>& body2, const LanePose<Real>& frame1,
                                                      const LanePose<Real>& frame2, const GenericJoint& joint,
                                                      std::span<JointOneBodyConstraint> rows) {
    return build_joint_rows(JointSpringConstants::of(params), joint_motor_rows(joint, params.dt), joint_index,
                            OneBodySides<Real>{fixed_side, body2}, frame1, frame2, joint, rows);
}

}  // namespace corvane::dynamics
