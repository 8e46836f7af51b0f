/*
 * Builds the scalar two-body joint rows: generate reserves a joint's span of rows once per step,
 * and each substep rebuilds that span from the solver bodies' current poses through
 * build_joint_rows.
 */
#include "dynamics/solver/joint/joint_two_body_constraint.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/joint/joint_rows_build.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

JointTwoBodyConstraintBuilder JointTwoBodyConstraintBuilder::generate(const ImpulseJointSet& joints,
                                                                      const RigidBodySet& bodies,
                                                                      std::size_t joint_index, std::size_t& next_row) {
    const ImpulseJoint& joint = joints.joint_at_edge(joint_index);
    const RigidBody& body1 = bodies[joint.body1];
    const RigidBody& body2 = bodies[joint.body2];
    JointTwoBodyConstraintBuilder builder;
    builder.joint = joint.data;
    // The bodies' active-set offsets are the indices update later uses into the solver body array.
    builder.solver_body1 = body1.ids.active_set_offset;
    builder.solver_body2 = body2.ids.active_set_offset;
    builder.joint_index = joint_index;
    builder.first_row = next_row;
    // Reserving joint_row_count rows keeps the joints' spans back to back, since build_joint_rows
    // writes exactly that many from first_row.
    builder.row_count = joint_row_count(joint.data, JointRowSides::TwoBodies);
    next_row += builder.row_count;
    return builder;
}

void JointTwoBodyConstraintBuilder::update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                                           std::span<JointTwoBodyConstraint> rows) const {
    const SolverBody& body1 = at(bodies, solver_body1);
    const SolverBody& body2 = at(bodies, solver_body2);
    // Each world frame is the body's current pose composed with the joint's frame in that body.
    const LanePose<Real> frame1 = to_lanes(body1.pose) * to_lanes(joint.local_frame1);
    const LanePose<Real> frame2 = to_lanes(body2.pose) * to_lanes(joint.local_frame2);
    // Motor coefficients come from motor_rows, so prepare must have run this step; update does not
    // recompute them.
    build_joint_rows(spring, motor_rows, joint_index,
                     TwoBodySides<Real>{joint_row_body(body1, solver_body1), joint_row_body(body2, solver_body2)},
                     frame1, frame2, joint, rows_from(rows, first_row));
}

void JointTwoBodyConstraintBuilder::update(const StepParameters& params, std::span<const SolverBody> bodies,
                                           std::span<JointTwoBodyConstraint> rows) const {
    // Prepares a copy, so this builder's motor_rows stay as they were.
    update_with_params(*this, params, bodies, rows);
}

std::size_t JointTwoBodyConstraintBuilder::build_rows(const StepParameters& params, std::size_t joint_index,
                                                      const JointRowBody<Real>& body1,
                                                      const JointRowBody<Real>& body2, const LanePose<Real>& frame1,
                                                      const LanePose<Real>& frame2, const GenericJoint& joint,
                                                      std::span<JointTwoBodyConstraint> rows) {
    // Springs and motor rows are computed from params on every call rather than taken from a
    // builder's cached ones.
    return build_joint_rows(JointSpringConstants::of(params), joint_motor_rows(joint, params.dt), joint_index,
                            TwoBodySides<Real>{body1, body2}, frame1, frame2, joint, rows);
}

}  // namespace corvane::dynamics
