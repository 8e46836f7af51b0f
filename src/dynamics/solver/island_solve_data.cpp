/*
 * Builds one island's constraints for a step by passing the same island, bodies and multibody
 * joints first to the contact set and then to the joint set, each of which fills its own storage.
 */
#include "dynamics/solver/island_solve_data.hpp"

namespace corvane::dynamics {

void IslandSolveData::init_constraints(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                                       const MultibodyJointSet& multibody_joints,
                                       std::span<ContactManifold* const> manifolds,
                                       std::span<const std::size_t> manifold_indices, const ImpulseJointSet& joints,
                                       std::span<const std::size_t> joint_indices) {
    contact_constraints.init(island_id, islands, bodies, multibody_joints, manifolds, manifold_indices);
    joint_constraints.init(island_id, islands, bodies, multibody_joints, joints, joint_indices);
}

}  // namespace corvane::dynamics
