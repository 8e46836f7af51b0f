#pragma once
// The contact constraint of a manifold between two bodies of equal dominance
// of which at least one is a multibody link (rows in generic_contact_rows.hpp).
// It embeds the plain two-body record, whose update, write-back and bias
// removal it reuses; its rows' Jacobian segments live in the contact set's
// Jacobian vector from `jacobian_start` on. In the embedded elements the first
// two `friction_lhs` entries hold the friction rows' inverse effective masses.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/contact/two_body_constraint.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::dynamics {

struct GenericTwoBodyConstraintBuilder {
    TwoBodyConstraintBuilder inner;
    RigidBodyHandle body1;
    RigidBodyHandle body2;
};

struct GenericTwoBodyConstraint {
    TwoBodyConstraint inner;
    std::size_t jacobian_start = 0;
    // Each side's coordinate count: its multibody's for a link, else 0.
    std::size_t dof_count1 = 0;
    std::size_t dof_count2 = 0;
    // Bit 0 (body 1) and bit 1 (body 2): the side is solved through
    // generalised velocities (a link, or a body that is not dynamic and so
    // takes no part).
    std::uint8_t generic_mask = 0;

    // Fills contact_record_count(k) builders and records for a manifold with k
    // solver contacts and appends their rows' segments at position j, which
    // moves past them.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold,
                         const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                         std::span<GenericTwoBodyConstraintBuilder> builders,
                         std::span<GenericTwoBodyConstraint> records, std::vector<Real>& jacobians, std::size_t& j);

    // The start of a substep: a link side at its link's pose, an ordinary one
    // at its solver body's.
    static void update(const GenericTwoBodyConstraintBuilder& builder, const StepParameters& params,
                       Real solved_time, std::span<const SolverBody> solver_bodies,
                       const MultibodyJointSet& multibody_joints, GenericTwoBodyConstraint& record);

    void warmstart(const std::vector<Real>& jacobians, std::span<SolverVelocity> velocities,
                   std::span<Real> generic_velocities) const;
    void solve(const std::vector<Real>& jacobians, std::span<SolverVelocity> velocities,
               std::span<Real> generic_velocities, bool solve_normal, bool solve_friction);
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const {
        inner.writeback_impulses(manifolds);
    }
    void remove_bias() { inner.remove_bias(); }
};

}  // namespace corvane::dynamics
