/*
 * Gathers four joints' bodies and frames into lanes and builds their lock rows side by side.
 * generate reads the rigid bodies once per step into JointRowBody lanes along with the local
 * frames, and takes the locked axes and row count from the first lane. Each update then gathers
 * the four solver bodies' current poses and centres of mass by the cached solver indices, composes
 * the world frames and passes them to build_lock_rows.
 */
#include "dynamics/solver/joint/joint_two_body_constraint_simd.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/joint/joint_rows_build.hpp"
#include "dynamics/solver/lane_columns.hpp"
#include "platform/failure.hpp"

#include <cstddef>

namespace corvane::dynamics {

JointRowBody<Simd4f> gather_joint_row_bodies(const std::array<const RigidBody*, 4>& bodies) {
    std::array<SymmetricMatrix3, 4> sqrt_inv_inertia;
    std::array<Vector3, 4> inv_mass;
    std::array<std::size_t, 4> solver_index;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        // Inverse mass and inertia are the effective values at generate time; update refreshes
        // only world_com.
        sqrt_inv_inertia[lane] = bodies[lane]->mprops.effective_world_inv_inertia_sqrt;
        inv_mass[lane] = bodies[lane]->mprops.effective_inv_mass;
        solver_index[lane] = bodies[lane]->ids.active_set_offset;
    }
    // The trailing {} leaves world_com zero; update overwrites it before any row is built.
    return {gather(sqrt_inv_inertia), solver_index, gather(inv_mass), {}};
}

// The pose's translation and the world centre are each followed by a float
// of their record: four floats are read from each.
static_assert(offsetof(SolverBody, world_com) + 4 * sizeof(Real) <= sizeof(SolverBody));
static_assert(offsetof(Pose, translation) + 4 * sizeof(Real) <= sizeof(Pose));

LaneSolverBodies gather_solver_bodies(std::span<const SolverBody> bodies, const std::array<std::size_t, 4>& indices) {
    const std::array<const SolverBody*, 4> body{&at(bodies, indices[0]), &at(bodies, indices[1]),
                                                &at(bodies, indices[2]), &at(bodies, indices[3])};
    // Each place gives a pointer into one body's record; lane_columns turns the four bodies'
    // values into per-component lanes, so translation[1] holds the second component of each lane's
    // translation.
    const auto columns = [&](auto&& place) { return lane_columns(place(*body[0]), place(*body[1]), place(*body[2]), place(*body[3])); };
    const auto rotation = columns([](const SolverBody& b) { return &b.pose.rotation.x(); });
    const auto translation = columns([](const SolverBody& b) { return &b.pose.translation.x(); });
    const auto world_com = columns([](const SolverBody& b) { return &b.world_com.x(); });
    return {{{rotation[0], rotation[1], rotation[2], rotation[3]}, {translation[0], translation[1], translation[2]}},
            {world_com[0], world_com[1], world_com[2]}};
}

JointTwoBodyConstraintBuilderSimd JointTwoBodyConstraintBuilderSimd::generate(
    const ImpulseJointSet& joints, const RigidBodySet& bodies, const std::array<std::size_t, 4>& joint_indices,
    std::size_t& next_row) {
    std::array<const RigidBody*, 4> body1, body2;
    std::array<Pose, 4> frame1, frame2;
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const ImpulseJoint& joint = joints.joint_at_edge(joint_indices[lane]);
        body1[lane] = &bodies[joint.body1];
        body2[lane] = &bodies[joint.body2];
        frame1[lane] = joint.data.local_frame1;
        frame2[lane] = joint.data.local_frame2;
    }
    // The locked axes and row count come from the first lane alone, relying on the grouping to
    // give all four joints the same locked axes and no limits or motors; joint_row_count is then
    // just the number of locked axes, which is what build_lock_rows writes.
    const GenericJoint& first = joints.joint_at_edge(joint_indices[0]).data;
    JointTwoBodyConstraintBuilderSimd builder;
    builder.row_body1 = gather_joint_row_bodies(body1);
    builder.row_body2 = gather_joint_row_bodies(body2);
    builder.joint_index = joint_indices;
    builder.local_frame1 = gather(frame1);
    builder.local_frame2 = gather(frame2);
    builder.first_row = next_row;
    builder.locked_axes = first.locked_axes;
    builder.row_count = joint_row_count(first, JointRowSides::TwoBodies);
    next_row += builder.row_count;
    return builder;
}

void JointTwoBodyConstraintBuilderSimd::update(const JointSpringConstants& spring, std::span<const SolverBody> bodies,
                                               std::span<JointTwoBodyConstraintSimd> rows) const {
    const LaneSolverBodies solver1 = gather_solver_bodies(bodies, row_body1.solver_index);
    const LaneSolverBodies solver2 = gather_solver_bodies(bodies, row_body2.solver_index);
    // The copies leave the cached row bodies untouched; only their centres of mass are replaced
    // with the current ones.
    JointRowBody<Simd4f> body1 = row_body1, body2 = row_body2;
    body1.world_com = solver1.world_com;
    body2.world_com = solver2.world_com;
    // Each lane's world frame is its solver pose composed with its local frame, the same product
    // the scalar kind forms.
    build_lock_rows(spring, joint_index, TwoBodySides<Simd4f>{body1, body2}, solver1.pose * local_frame1,
                    solver2.pose * local_frame2, locked_axes, rows_from(rows, first_row));
}

std::size_t JointTwoBodyConstraintBuilderSimd::build_rows(const StepParameters& params,
                                                          const std::array<std::size_t, 4>& joint_indices,
                                                          const JointRowBody<Simd4f>& body1,
                                                          const JointRowBody<Simd4f>& body2,
                                                          const LanePose<Simd4f>& frame1,
                                                          const LanePose<Simd4f>& frame2, JointAxisBits locked_axes,
                                                          std::span<JointTwoBodyConstraintSimd> rows) {
    // Unlike update, the caller supplies the bodies and world frames, which must already hold
    // current centres of mass.
    return build_lock_rows(JointSpringConstants::of(params), joint_indices, TwoBodySides<Simd4f>{body1, body2},
                           frame1, frame2, locked_axes, rows);
}

}  // namespace corvane::dynamics
