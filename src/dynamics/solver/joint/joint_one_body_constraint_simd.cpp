/*
 * Sets up the four-wide one-body lock kind. generate reads four joints lane by lane, orders each
 * pair so that the dynamic body comes second, and gathers the fixed sides, fixed frames and second
 * local frames into four-lane values. The locked axes and the row count come from the first joint
 * alone, relying on the grouping to give all four the same mask. Each substep, update rebuilds
 * only lock rows from the four dynamic bodies' current solver poses.
 */
#include "dynamics/solver/joint/joint_one_body_constraint_simd.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/joint/joint_one_body_constraint.hpp"
#include "dynamics/solver/joint/joint_rows_build.hpp"
#include "dynamics/solver/joint/joint_two_body_constraint_simd.hpp"
#include "platform/failure.hpp"

#include <utility>

namespace corvane::dynamics {

JointOneBodyConstraintBuilderSimd JointOneBodyConstraintBuilderSimd::generate(
    const ImpulseJointSet& joints, const RigidBodySet& bodies, const std::array<std::size_t, 4>& joint_indices,
    std::size_t& next_row) {
    std::array<const RigidBody*, 4> dynamic;
    std::array<Pose, 4> fixed_frame, local_frame2;
    std::array<Vector3, 4> linvel, angvel, world_com;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const ImpulseJoint& joint = joints.joint_at_edge(joint_indices[lane]);
        const RigidBody* fixed = &bodies[joint.body1];
        dynamic[lane] = &bodies[joint.body2];
        Pose frame1 = joint.data.local_frame1;
        local_frame2[lane] = joint.data.local_frame2;
        // Without limits or motors, mirroring the joint only exchanges its frames.
        if (!dynamic[lane]->is_dynamic()) {
            std::swap(fixed, dynamic[lane]);
            // Only the frames swap, so frame1 now holds the joint's original second frame and
            // local_frame2 its original first.
            std::swap(frame1, local_frame2[lane]);
        }
        // The frame as the scalar kind computes it, so the lanes match it bit for bit.
        fixed_frame[lane] = from_lanes(to_lanes(fixed->position()) * to_lanes(frame1));
        // Built per lane with the scalar helper, then split into plain vectors so that gather can
        // pack the four lanes.
        const JointFixedSide<Real> side = joint_fixed_side(*fixed);
        linvel[lane] = from_lanes(side.linvel);
        angvel[lane] = from_lanes(side.angvel);
        world_com[lane] = from_lanes(side.world_com);
    }
    const GenericJoint& first = joints.joint_at_edge(joint_indices[0]).data;
    JointOneBodyConstraintBuilderSimd builder;
    builder.fixed_side = {gather(linvel), gather(angvel), gather(world_com)};
    builder.fixed_frame = gather(fixed_frame);
    builder.local_frame2 = gather(local_frame2);
    builder.row_body2 = gather_joint_row_bodies(dynamic);
    builder.joint_index = joint_indices;
    builder.first_row = next_row;
    // Read from lane 0 only; the other three joints' masks are not checked here.
    builder.locked_axes = first.locked_axes;
    // Counts the rows of lane 0's joint; each of those rows holds the same row of all four joints,
    // one per lane.
    builder.row_count = joint_row_count(first, JointRowSides::OneBody);
    next_row += builder.row_count;
    return builder;
}

void JointOneBodyConstraintBuilderSimd::update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                                               std::span<JointOneBodyConstraintSimd> rows) const {
    const LaneSolverBodies solver2 = gather_solver_bodies(bodies, row_body2.solver_index);
    // A copy of the bodies gathered at generation, with only world_com refreshed from the current
    // solver bodies; its other fields stay as generate left them.
    JointRowBody<Simd4f> body2 = row_body2;
    body2.world_com = solver2.world_com;
    // Only lock rows are built, matching the kind's lock-only grouping, and the fixed frames stay
    // as generate computed them.
    build_lock_rows(spring, joint_index, OneBodySides<Simd4f>{fixed_side, body2}, fixed_frame,
                    solver2.pose * local_frame2, locked_axes, rows_from(rows, first_row));
}

// Does the same work as update, for callers that already hold the four-lane inputs; the spring
// constants are taken from params.
std::size_t JointOneBodyConstraintBuilderSimd::build_rows(const StepParameters& params,
                                                          const std::array<std::size_t, 4>& joint_indices,
                                                          const JointFixedSide<Simd4f>& fixed_side,
                                                          const JointRowBody<Simd4f>& body2,
                                                          const LanePose<Simd4f>& frame1,
                                                          const LanePose<Simd4f>& frame2, JointAxisBits locked_axes,
                                                          std::span<JointOneBodyConstraintSimd> rows) {
    return build_lock_rows(JointSpringConstants::of(params), joint_indices, OneBodySides<Simd4f>{fixed_side, body2},
                           frame1, frame2, locked_axes, rows);
}

}  // namespace corvane::dynamics
