#pragma once
// Everything one island's solve needs, kept per island index by the physics
// step and reused by whichever island has that index next: its contact and
// joint constraints and its velocity solver.
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact_constraints_set.hpp"
#include "dynamics/solver/joint_constraints_set.hpp"
#include "dynamics/solver/velocity_solver.hpp"

#include <cstddef>
#include <span>

namespace corvane::dynamics {

struct IslandManager;
class MultibodyJointSet;
class RigidBodySet;

struct IslandSolveData {
    ContactConstraintsSet contact_constraints;
    JointConstraintsSet joint_constraints;
    VelocitySolver velocity_solver;

    // Builds the constraints of island `island_id` for this step:
    // `manifold_indices` are the island's positions in `manifolds`,
    // `joint_indices` its edge indices in the impulse-joint graph.
    void init_constraints(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                          const MultibodyJointSet& multibody_joints,
                          std::span<ContactManifold* const> manifolds,
                          std::span<const std::size_t> manifold_indices, const ImpulseJointSet& joints,
                          std::span<const std::size_t> joint_indices);

    // The loop over this island's constraints.
    void solve_constraints(const StepParameters& params, std::uint64_t substep_count, RigidBodySet& bodies,
                           MultibodyJointSet& multibody_joints) {
        velocity_solver.solve_constraints(params, substep_count, bodies, multibody_joints, contact_constraints,
                                          joint_constraints);
    }
};

}  // namespace corvane::dynamics
