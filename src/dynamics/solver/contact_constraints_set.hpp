#pragma once
// An island's contact constraints: its manifolds sorted into the six contact
// kinds, with one builder per record. Rebuilt once per island and (CCD) step
// from the island's manifolds; the storage is kept from step to step.
//
// A manifold with n solver contacts gives ceil(n / 4) records; a group of four
// manifolds gives ceil(n / 4) four-wide records, n being the group's first
// manifold's count (a group only holds manifolds of equal count).
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/constraint_set_data.hpp"
#include "dynamics/solver/contact/contact_kinds.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <span>

namespace corvane::dynamics {

struct IslandManager;
class MultibodyJointSet;
class RigidBodySet;

struct ContactConstraintsSet : ConstraintSetData<ContactConstraintRecords, ContactConstraintBuilders> {
    // Categorises, groups and generates the contacts of island `island_id`:
    // `manifold_indices` are positions in `manifolds`. Each kind's arrays are
    // sized to their exact record count before they are filled.
    void init(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
              const MultibodyJointSet& multibody_joints, std::span<ContactManifold* const> manifolds,
              std::span<const std::size_t> manifold_indices);

    // A substep's start, `solved_time` into the (CCD sub)step: every record
    // refreshed for the solver bodies' current poses. The kinds are walked
    // generic two-body, two-body, two-body four-wide, generic one-body,
    // one-body, one-body four-wide.
    void update(const StepParameters& params, Real solved_time, std::span<const SolverBody> solver_bodies,
                const MultibodyJointSet& multibody_joints);

    // Every record's carried impulses applied, in kind order.
    void warmstart(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) const;

    // One Gauss-Seidel pass over every record's normal rows, in kind order.
    void solve_normals(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);

    // One Gauss-Seidel pass over every record's friction rows, in kind order.
    void solve_friction(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);

    // A stabilisation pass: each record, in kind order, loses its position
    // bias and has its normal rows solved.
    void remove_bias_and_solve_normals(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);

    // The solved impulses into the manifolds' points, in kind order.
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const;

    // Whether the island has no contact to solve: its passes change nothing.
    bool is_empty() const { return records.total_len() == 0; }
};

// Applies one record's impulses to the solver velocities, as its kind does.
void warmstart_contact_constraint(const TwoBodyConstraint& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);
void warmstart_contact_constraint(const GenericTwoBodyConstraint& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);
void warmstart_contact_constraint(const GenericOneBodyConstraint& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);
void warmstart_contact_constraint(const TwoBodyConstraintSimd& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);
void warmstart_contact_constraint(const OneBodyConstraint& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);
void warmstart_contact_constraint(const OneBodyConstraintSimd& record, const ContactConstraintsSet& set,
                                  std::span<SolverVelocity> velocities, std::span<Real> generic_velocities);

}  // namespace corvane::dynamics
