#pragma once
// The contact constraint of a manifold between a multibody link and a side
// that dominates it (a fixed or kinematic body, no body, or a higher dominance
// group), rows in generic_contact_rows.hpp. It embeds the plain one-body
// record, whose update, write-back and bias removal it reuses; the link's rows
// live in the contact set's Jacobian vector from `jacobian_start` on. Its
// impulses start every step from 0.
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/contact/one_body_constraint.hpp"
#include "dynamics/solver/generic_side.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace corvane::dynamics {

struct GenericOneBodyConstraintBuilder {
    // The dynamic side.
    GenericLinkRef link2;
    OneBodyConstraintBuilder inner;
};

struct GenericOneBodyConstraint {
    // `solver_body2` is the multibody's first generalised velocity.
    OneBodyConstraint inner;
    std::size_t jacobian_start = 0;
    std::size_t dof_count2 = 0;

    // As the two-body kind; the dynamic side must be a multibody link.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold,
                         const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                         std::span<GenericOneBodyConstraintBuilder> builders,
                         std::span<GenericOneBodyConstraint> records, std::vector<Real>& jacobians, std::size_t& j);

    // The start of a substep, the link at its current pose.
    static void update(const GenericOneBodyConstraintBuilder& builder, const StepParameters& params,
                       Real solved_time, const MultibodyJointSet& multibody_joints, GenericOneBodyConstraint& record);

    void warmstart(const std::vector<Real>& jacobians, std::span<Real> generic_velocities) const;
    void solve(const std::vector<Real>& jacobians, std::span<Real> generic_velocities, bool solve_normal,
               bool solve_friction);
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const {
        inner.writeback_impulses(manifolds);
    }
    void remove_bias() { inner.remove_bias(); }
};

}  // namespace corvane::dynamics
