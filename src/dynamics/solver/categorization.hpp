#pragma once
// Sorts one island's contact manifolds and impulse joints into the four
// interaction lists the constraint kinds are built from: plain or generic
// (a side is a multibody link), one-body or two-body.
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/interaction_groups.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace corvane::dynamics {

class MultibodyJointSet;
class RigidBodySet;

// The four lists of interaction indices, appended to in input order.
struct CategorizedLists {
    std::vector<std::size_t>& one_body;
    std::vector<std::size_t>& two_body;
    std::vector<std::size_t>& generic_one_body;
    std::vector<std::size_t>& generic_two_body;
};

// One-body when a body is not dynamic; generic when a body is a multibody
// link. Both bodies must exist.
void categorize_joints(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                       std::span<const JointEdge> joint_edges, std::span<const std::size_t> joint_indices,
                       const CategorizedLists& out);

// One-body when the sides' relative dominance is not 0 (a side that cannot
// move always dominates); generic when a present side is a multibody link.
// Reads the manifolds only, never the bodies.
void categorize_contacts(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                         std::span<ContactManifold* const> manifolds,
                         std::span<const std::size_t> manifold_indices, const CategorizedLists& out);

}  // namespace corvane::dynamics
