/*
 * Sorts each interaction index into exactly one of four lists, in input order. It is generic when
 * either side is a multibody link and plain otherwise. It is one-body when a joint touches a
 * non-dynamic body or a contact's relative dominance is nonzero, and two-body otherwise.
 */
#include "dynamics/solver/categorization.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {
namespace {

bool is_link(const MultibodyJointSet& multibody_joints, const std::optional<RigidBodyHandle>& handle) {
    // An absent side counts as no link.
    return handle && multibody_joints.rigid_body_link(*handle) != nullptr;
}

// out is const, but its members are references, so the caller's vectors are appended to.
void push(const CategorizedLists& out, std::size_t index, bool generic, bool one_body) {
    if (generic) {
        (one_body ? out.generic_one_body : out.generic_two_body).push_back(index);
    } else {
        (one_body ? out.one_body : out.two_body).push_back(index);
    }
}

}  // namespace

void categorize_joints(const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                       std::span<const JointEdge> joint_edges, std::span<const std::size_t> joint_indices,
                       const CategorizedLists& out) {
    for (const std::size_t i : joint_indices) {
        const ImpulseJoint& joint = at(joint_edges, i).weight;
        const RigidBody& body1 = bodies[joint.body1];
        const RigidBody& body2 = bodies[joint.body2];
        const bool generic = is_link(multibody_joints, joint.body1) || is_link(multibody_joints, joint.body2);
        // A dynamic body jointed to a fixed or kinematic one goes to a one-body list.
        push(out, i, generic, !body1.is_dynamic() || !body2.is_dynamic());
    }
}

void categorize_contacts(const RigidBodySet&, const MultibodyJointSet& multibody_joints,
                         std::span<ContactManifold* const> manifolds,
                         std::span<const std::size_t> manifold_indices, const CategorizedLists& out) {
    for (const std::size_t i : manifold_indices) {
        const ContactManifoldData& data = at(manifolds, i)->data;
        const bool generic = is_link(multibody_joints, data.body1) || is_link(multibody_joints, data.body2);
        // Only dominance decides here, so a contact between two dynamic bodies of different
        // dominance is one-body.
        push(out, i, generic, data.relative_dominance != 0);
    }
}

}  // namespace corvane::dynamics
