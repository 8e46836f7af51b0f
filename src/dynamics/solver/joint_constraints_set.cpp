#include "dynamics/solver/joint_constraints_set.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/multibody_joint_set.hpp"
#include "dynamics/solver/categorization.hpp"
#include "dynamics/solver/joint/generic_joint_rows.hpp"
#include "platform/failure.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace corvane::dynamics {
namespace {

// One builder per joint of `indices`; the rows are sized to what the
// builders reserved.
template <class Builder, class Row>
void generate_one_by_one(std::span<const std::size_t> indices, const ImpulseJointSet& joints,
                         const RigidBodySet& bodies, std::vector<Builder>& builders, std::vector<Row>& rows) {
    std::size_t row_count = 0;
    builders.reserve(indices.size());
    for (const std::size_t i : indices) builders.push_back(Builder::generate(joints, bodies, i, row_count));
    rows.resize(row_count);
}

// One builder per group of four consecutive `grouped` indices.
template <class Builder, class Row>
void generate_in_fours(std::span<const std::size_t> grouped, const ImpulseJointSet& joints,
                       const RigidBodySet& bodies, std::vector<Builder>& builders, std::vector<Row>& rows) {
    std::size_t row_count = 0;
    const std::size_t groups = grouped.size() / 4;
    builders.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::array<std::size_t, 4> group{grouped[4 * g], grouped[4 * g + 1], grouped[4 * g + 2],
                                               grouped[4 * g + 3]};
        builders.push_back(Builder::generate(joints, bodies, group, row_count));
    }
    rows.resize(row_count);
}

// The joints of multibody links, then (one-body) the island's links' own
// limit and motor rows; each kind's rows are sized to what its builders
// reserved, all in one Jacobian vector.
void generate_generic(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                      const MultibodyJointSet& multibody_joints, const ImpulseJointSet& joints,
                      std::span<const std::size_t> two_body_indices, std::span<const std::size_t> one_body_indices,
                      JointConstraintBuilders& builders, JointConstraintRows& rows, std::vector<Real>& jacobians) {
    GenericReservation reservation;
    for (const std::size_t i : two_body_indices) {
        builders.generic_two_body.push_back(
            JointGenericTwoBodyBuilder::generate(i, joints, bodies, multibody_joints, reservation, jacobians));
    }
    rows.generic_two_body.resize(reservation.next_row);
    reservation.next_row = 0;
    for (const std::size_t i : one_body_indices) {
        builders.generic_one_body.push_back(
            JointGenericOneBodyBuilder::generate(i, joints, bodies, multibody_joints, reservation, jacobians));
    }
    if (!multibody_joints.is_empty()) {
        for (const RigidBodyHandle handle : islands.active_island(island_id)) {
            const MultibodyLinkRef* link = multibody_joints.rigid_body_link(handle);
            if (!link) continue;
            JointGenericOneBodyBuilder builder = JointGenericOneBodyBuilder::for_link(
                multibody_joints, {link->multibody, static_cast<std::size_t>(link->link)}, reservation, jacobians);
            if (builder.kind != GenericOneBodyKind::Empty) builders.generic_one_body.push_back(builder);
        }
    }
    rows.generic_one_body.resize(reservation.next_row);
}

// One Gauss-Seidel step of a row of any kind.
template <class Row>
void solve_row(Row& row, const std::vector<Real>&, std::span<SolverVelocity> velocities, std::span<Real>) {
    row.solve(velocities);
}
void solve_row(JointGenericTwoBodyConstraint& row, const std::vector<Real>& jacobians,
               std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    solve_generic_row(row, jacobians, velocities, generic_velocities);
}
void solve_row(JointGenericOneBodyConstraint& row, const std::vector<Real>& jacobians, std::span<SolverVelocity>,
               std::span<Real> generic_velocities) {
    solve_generic_row(row, jacobians, generic_velocities);
}

template <class Row>
void remove_row_bias(Row& row) {
    row.remove_bias();
}
void remove_row_bias(JointGenericTwoBodyConstraint& row) { row.rhs = row.rhs_without_bias; }
void remove_row_bias(JointGenericOneBodyConstraint& row) { row.rhs = row.rhs_without_bias; }

template <class Row>
void writeback_row(const Row& row, ImpulseJointSet& joints) {
    row.writeback_impulses(joints);
}
void writeback_row(const JointGenericTwoBodyConstraint& row, ImpulseJointSet& joints) {
    writeback_generic_row(row, joints);
}
void writeback_row(const JointGenericOneBodyConstraint& row, ImpulseJointSet& joints) {
    writeback_generic_row(row, joints);
}

// Sums start at zero, one per row.
template <class Row, class Sum>
void reset_sums(const std::vector<Row>& rows, std::vector<Sum>& sums) {
    sums.assign(rows.size(), Sum{});
}

template <class Row, class Sum>
void add_row_impulses(const std::vector<Row>& rows, std::vector<Sum>& sums) {
    for (std::size_t i = 0; i < rows.size(); ++i) sums[i] += rows[i].substep_linear_impulse();
}

// Sets (`add` false: to zero) or adds to the linear impulse of each row's
// joint, one lane per joint; `first_side_is_body1` tells the sign.
template <class Row, class Sum, class FirstSide>
void write_row_sums(const std::vector<Row>& rows, const std::vector<Sum>& sums, bool add,
                    ImpulseJointSet& joints, FirstSide first_side_is_body1) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto indices = lane_indices(rows[i].joint_index);
        const auto values = scatter(sums[i]);
        for (std::size_t lane = 0; lane < indices.size(); ++lane) {
            ImpulseJoint& joint = joints.joint_at_edge_mut(indices[lane]);
            if (!add) {
                joint.linear_impulse = Vector3::Zero();
            } else if (first_side_is_body1(joint)) {
                joint.linear_impulse += values[lane];
            } else {
                joint.linear_impulse -= values[lane];
            }
        }
    }
}

}  // namespace

void JointConstraintsSet::init(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                               const MultibodyJointSet& multibody_joints, const ImpulseJointSet& joints,
                               std::span<const std::size_t> joint_indices) {
    const std::span<const JointEdge> edges = joints.joint_graph().graph.edges();
    clear_index_lists();
    categorize_joints(bodies, multibody_joints, edges, joint_indices, categorized_lists());
    zero_generic_jacobians();
    records.clear();
    builders.clear();
    motors_prepared_ = false;
    two_body_groups.clear_lists();
    two_body_groups.group_joints(island_id, islands, bodies, edges, two_body_indices);
    one_body_groups.clear_lists();
    one_body_groups.group_joints(island_id, islands, bodies, edges, one_body_indices);

    generate_one_by_one(std::span<const std::size_t>(two_body_groups.ungrouped_indices), joints, bodies,
                        builders.two_body, records.two_body);
    generate_in_fours(std::span<const std::size_t>(two_body_groups.grouped_indices), joints, bodies,
                      builders.two_body_simd, records.two_body_simd);
    generate_one_by_one(std::span<const std::size_t>(one_body_groups.ungrouped_indices), joints, bodies,
                        builders.one_body, records.one_body);
    generate_in_fours(std::span<const std::size_t>(one_body_groups.grouped_indices), joints, bodies,
                      builders.one_body_simd, records.one_body_simd);
    generate_generic(island_id, islands, bodies, multibody_joints, joints, generic_two_body_indices,
                     generic_one_body_indices, builders, records, generic_jacobians);

    reset_sums(records.two_body, linear_impulse_sums.two_body);
    reset_sums(records.two_body_simd, linear_impulse_sums.two_body_simd);
    reset_sums(records.one_body, linear_impulse_sums.one_body);
    reset_sums(records.one_body_simd, linear_impulse_sums.one_body_simd);
}

void JointConstraintsSet::update(const StepParameters& params, const MultibodyJointSet& multibody_joints,
                                 std::span<const SolverBody> solver_bodies) {
    // The motors' coefficients are the same in every substep of a step: the
    // first update after the builders were generated takes them.
    if (!motors_prepared_ || std::bit_cast<std::uint32_t>(motors_dt_) != std::bit_cast<std::uint32_t>(params.dt)) {
        for (auto& b : builders.two_body) b.prepare(params);
        for (auto& b : builders.one_body) b.prepare(params);
        motors_prepared_ = true;
        motors_dt_ = params.dt;
    }
    const JointSpringConstants spring = JointSpringConstants::of(params);
    for (const auto& b : builders.generic_two_body) {
        b.update(params, multibody_joints, solver_bodies, generic_jacobians, records.generic_two_body);
    }
    for (const auto& b : builders.generic_one_body) {
        b.update(params, multibody_joints, generic_jacobians, records.generic_one_body);
    }
    for (const auto& b : builders.two_body) b.update(spring, solver_bodies, records.two_body);
    for (const auto& b : builders.two_body_simd) b.update(spring, solver_bodies, records.two_body_simd);
    for (const auto& b : builders.one_body) b.update(spring, solver_bodies, records.one_body);
    for (const auto& b : builders.one_body_simd) b.update(spring, solver_bodies, records.one_body_simd);
}

template <class Prepare>
void JointConstraintsSet::solve_in_kind_order(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities,
                                              Prepare&& prepare) {
    const auto by_joint = [&](const auto& kind_builders, auto& kind_rows) {
        const auto all = std::span(kind_rows);
        for (const auto& b : kind_builders) {
            if (b.first_row > all.size() || b.row_count > all.size() - b.first_row) {
                index_failure(b.first_row + b.row_count, all.size());
            }
            solve_joint_rows(all.subspan(b.first_row, b.row_count), velocities, prepare);
        }
    };
    const auto by_row = [&](auto& kind_rows) {
        for (auto& row : kind_rows) {
            prepare(row);
            solve_row(row, generic_jacobians, velocities, generic_velocities);
        }
    };
    by_joint(builders.two_body, records.two_body);
    by_row(records.generic_two_body);
    by_joint(builders.two_body_simd, records.two_body_simd);
    by_joint(builders.one_body, records.one_body);
    by_row(records.generic_one_body);
    by_joint(builders.one_body_simd, records.one_body_simd);
}

void JointConstraintsSet::solve(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    solve_in_kind_order(velocities, generic_velocities, [](auto&) {});
}

void JointConstraintsSet::remove_bias_and_solve(std::span<SolverVelocity> velocities,
                                                std::span<Real> generic_velocities) {
    solve_in_kind_order(velocities, generic_velocities, [](auto& row) { remove_row_bias(row); });
}

void JointConstraintsSet::accumulate_linear_impulses() {
    add_row_impulses(records.two_body, linear_impulse_sums.two_body);
    add_row_impulses(records.two_body_simd, linear_impulse_sums.two_body_simd);
    add_row_impulses(records.one_body, linear_impulse_sums.one_body);
    add_row_impulses(records.one_body_simd, linear_impulse_sums.one_body_simd);
}

void JointConstraintsSet::writeback_impulses(ImpulseJointSet& joints) const {
    records.for_each_record([&](const auto& row) { writeback_row(row, joints); });
}

void JointConstraintsSet::writeback_linear_impulses(ImpulseJointSet& joints, const RigidBodySet& bodies) const {
    const auto two_body = [](const ImpulseJoint&) { return true; };
    // The one-body kinds solve body 2 unless it is the non-dynamic one.
    const auto one_body = [&](const ImpulseJoint& joint) { return bodies[joint.body2].is_dynamic(); };
    // A joint's rows are summed into it after all of them were cleared.
    for (const bool add : {false, true}) {
        write_row_sums(records.two_body, linear_impulse_sums.two_body, add, joints, two_body);
        write_row_sums(records.two_body_simd, linear_impulse_sums.two_body_simd, add, joints, two_body);
        write_row_sums(records.one_body, linear_impulse_sums.one_body, add, joints, one_body);
        write_row_sums(records.one_body_simd, linear_impulse_sums.one_body_simd, add, joints, one_body);
    }
}

}  // namespace corvane::dynamics
