#include "dynamics/solver/joint_constraints_set.hpp"

#include "dynamics/solver/categorization.hpp"
#include "platform/failure.hpp"

#include <array>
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

// The generic kinds' place: joints of multibody links. Categorisation sends
// nothing here while no body is a link; a joint it did send would otherwise
// go unsolved without a word.
void generate_generic(std::span<const std::size_t> indices) {
    if (!indices.empty()) fail("joints of multibody links have no constraint kind yet");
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
    two_body_groups.clear_lists();
    two_body_groups.group_joints(island_id, islands, bodies, edges, two_body_indices);
    one_body_groups.clear_lists();
    one_body_groups.group_joints(island_id, islands, bodies, edges, one_body_indices);

    generate_one_by_one(std::span<const std::size_t>(two_body_groups.ungrouped_indices), joints, bodies,
                        builders.two_body, records.two_body);
    generate_in_fours(std::span<const std::size_t>(two_body_groups.grouped_indices), joints, bodies,
                      builders.two_body_simd, records.two_body_simd);
    generate_generic(generic_two_body_indices);
    generate_one_by_one(std::span<const std::size_t>(one_body_groups.ungrouped_indices), joints, bodies,
                        builders.one_body, records.one_body);
    generate_in_fours(std::span<const std::size_t>(one_body_groups.grouped_indices), joints, bodies,
                      builders.one_body_simd, records.one_body_simd);
    generate_generic(generic_one_body_indices);
}

void JointConstraintsSet::update(const StepParameters& params, std::span<const SolverBody> solver_bodies) {
    // Generic two-body and generic one-body builders: none.
    for (const auto& b : builders.two_body) b.update(params, solver_bodies, records.two_body);
    for (const auto& b : builders.two_body_simd) b.update(params, solver_bodies, records.two_body_simd);
    for (const auto& b : builders.one_body) b.update(params, solver_bodies, records.one_body);
    for (const auto& b : builders.one_body_simd) b.update(params, solver_bodies, records.one_body_simd);
}

void JointConstraintsSet::solve(std::span<SolverVelocity> velocities) {
    records.for_each_record([&](auto& row) { row.solve(velocities); });
}

void JointConstraintsSet::remove_bias_and_solve(std::span<SolverVelocity> velocities) {
    records.for_each_record([&](auto& row) {
        row.remove_bias();
        row.solve(velocities);
    });
}

void JointConstraintsSet::writeback_impulses(ImpulseJointSet& joints) const {
    records.for_each_record([&](const auto& row) { row.writeback_impulses(joints); });
}

}  // namespace corvane::dynamics
