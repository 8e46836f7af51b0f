#pragma once
// Everything one island's solve needs, kept per island index by the physics
// step and reused by whichever island has that index next: its contact
// constraints and its velocity solver.
#include "dynamics/solver/contact_constraints_set.hpp"
#include "dynamics/solver/velocity_solver.hpp"

#include <cstddef>
#include <span>

namespace corvane::geometry {
struct ContactManifold;
}

namespace corvane::dynamics {

struct IslandManager;
class MultibodyJointSet;
class RigidBodySet;

struct IslandSolveData {
    ContactConstraintsSet contact_constraints;
    VelocitySolver velocity_solver;

    // Builds the constraints of island `island_id` for this step:
    // `manifold_indices` are the island's positions in `manifolds`.
    void init_constraints(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                          const MultibodyJointSet& multibody_joints,
                          std::span<geometry::ContactManifold* const> manifolds,
                          std::span<const std::size_t> manifold_indices);
};

}  // namespace corvane::dynamics
