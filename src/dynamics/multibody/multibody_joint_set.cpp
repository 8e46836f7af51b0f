/*
 * Registers articulated trees of bodies and answers joint and contact questions between two
 * bodies. insert adds each link body as a node of the connectivity graph, joins it to its parent's
 * node, and records in the body table which multibody, link index and node the body is. The
 * queries read that table first, then share one path: find the common multibody, then find the
 * joint whose child is one of the two links.
 */
#include "dynamics/multibody/multibody_joint_set.hpp"

#include "platform/failure.hpp"

#include <vector>

namespace corvane::dynamics {

ArenaIndex MultibodyJointSet::insert(Multibody multibody) {
    // Every body is checked before any node is added, so the graph is not changed when a body is
    // already a link.
    for (const MultibodyLink& link : multibody.links) {
        if (rb2mb_.get(link.body)) fail("The rigid-body is already a multibody link.");
    }
    std::vector<std::uint32_t> nodes;
    nodes.reserve(multibody.links.size());
    for (const MultibodyLink& link : multibody.links) nodes.push_back(connectivity_graph_.add_node(link.body));
    // Starts at 1 because link 0 is the root and has no parent edge.
    for (std::size_t i = 1; i < multibody.links.size(); ++i) {
        connectivity_graph_.add_edge(at(nodes, multibody.links[i].parent_index), nodes[i], MultibodyConnection{});
    }
    // The count and body handles are taken before the multibody is moved into the arena.
    const std::size_t link_count = multibody.links.size();
    std::vector<RigidBodyHandle> bodies;
    bodies.reserve(link_count);
    for (const MultibodyLink& link : multibody.links) bodies.push_back(link.body);
    const ArenaIndex handle = multibodies_.insert(std::move(multibody));
    for (std::size_t i = 0; i < link_count; ++i) rb2mb_.insert(bodies[i], {handle, i, nodes[i]});
    return handle;
}

const Multibody* MultibodyJointSet::shared_multibody(const MultibodyLinkRef* link1,
                                                     const MultibodyLinkRef* link2) const {
    if (!link1 || !link2 || link1->multibody != link2->multibody) return nullptr;
    return multibodies_.get(link1->multibody);
}

const MultibodyJoint* MultibodyJointSet::joint_between_links(const Multibody& multibody,
                                                             const MultibodyLinkRef& link1,
                                                             const MultibodyLinkRef& link2) {
    // The root (link 0) is no link's child.
    const auto child_of = [&](const MultibodyLinkRef& child, const MultibodyLinkRef& parent) -> const MultibodyJoint* {
        if (child.link == 0) return nullptr;
        const MultibodyLink& link = at(multibody.links, child.link);
        return link.parent_index == parent.link ? &link.joint : nullptr;
    };
    // Link 2 is tried as the child first, then link 1. For links 0 and 3, where link 3's parent is
    // 0, this returns link 3's joint.
    if (const MultibodyJoint* joint = child_of(link2, link1)) return joint;
    return child_of(link1, link2);
}

const MultibodyJoint* MultibodyJointSet::joint_between(RigidBodyHandle body1, RigidBodyHandle body2) const {
    const MultibodyLinkRef* link1 = rb2mb_.get(body1);
    const MultibodyLinkRef* link2 = rb2mb_.get(body2);
    const Multibody* multibody = shared_multibody(link1, link2);
    return multibody ? joint_between_links(*multibody, *link1, *link2) : nullptr;
}

bool MultibodyJointSet::contacts_disabled_between(RigidBodyHandle body1, RigidBodyHandle body2) const {
    const MultibodyLinkRef* link1 = rb2mb_.get(body1);
    const MultibodyLinkRef* link2 = rb2mb_.get(body2);
    const Multibody* multibody = shared_multibody(link1, link2);
    if (!multibody) return false;
    // With self contacts off, every pair of links in the multibody is filtered out, adjacent or
    // not.
    if (!multibody->self_contacts_enabled) return true;
    const MultibodyJoint* joint = joint_between_links(*multibody, *link1, *link2);
    // Links with no joint between them keep their contacts.
    return joint && !joint->generic.contacts_enabled;
}

}  // namespace corvane::dynamics
