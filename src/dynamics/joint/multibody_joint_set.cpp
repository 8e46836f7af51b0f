/*
 * Registers a multibody. Each link's body gets a node in the connectivity graph, joined by an edge
 * to its parent's node, and a record giving the multibody handle, the link index and the node.
 */
#include "dynamics/joint/multibody_joint_set.hpp"

#include "platform/failure.hpp"

#include <vector>

namespace corvane::dynamics {

ArenaIndex MultibodyJointSet::insert(Multibody multibody) {
    for (const MultibodyLink& link : multibody.links) {
        // Every link is checked before anything is added, so a rejected multibody leaves the
        // graph, the arena and the records unchanged.
        if (rb2mb_.get(link.body)) fail("The rigid-body is already a multibody link.");
    }
    std::vector<std::uint32_t> nodes;
    nodes.reserve(multibody.links.size());
    for (const MultibodyLink& link : multibody.links) nodes.push_back(connectivity_graph_.add_node(link.body));
    // Link 0 is the root and gets no edge; at checks each parent index against the nodes made.
    for (std::size_t i = 1; i < multibody.links.size(); ++i) {
        connectivity_graph_.add_edge(at(nodes, multibody.links[i].parent_index), nodes[i], MultibodyConnection{});
    }
    const std::size_t link_count = multibody.links.size();
    // The body handles are copied out before the multibody is moved into the arena.
    std::vector<RigidBodyHandle> bodies;
    bodies.reserve(link_count);
    for (const MultibodyLink& link : multibody.links) bodies.push_back(link.body);
    const ArenaIndex handle = multibodies_.insert(std::move(multibody));
    for (std::size_t i = 0; i < link_count; ++i) rb2mb_.insert(bodies[i], {handle, i, nodes[i]});
    return handle;
}

}  // namespace corvane::dynamics
