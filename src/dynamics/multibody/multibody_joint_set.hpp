#pragma once
// Articulated trees of bodies in reduced coordinates, with the table that
// tells which multibody link a body is and the graph of parent-child links.
// The fall-simulation world never builds one, so there the set stays empty.
#include "dynamics/data/arena.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/data/coarena.hpp"
#include "dynamics/data/graph.hpp"
#include "dynamics/multibody/multibody.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::dynamics {

// The multibody link a body is.
struct MultibodyLinkRef {
    ArenaIndex multibody;
    // Index in the multibody's links.
    std::uint64_t link = 0;
    // The body's node in the connectivity graph.
    std::uint32_t graph_node = kU32Max;
};

// Edge weight of the connectivity graph: the edge itself is the information.
struct MultibodyConnection {};

class MultibodyJointSet {
public:
    MultibodyJointSet()
        : multibodies_(Arena<Multibody>::with_capacity(4)),
          connectivity_graph_(Graph<RigidBodyHandle, MultibodyConnection>::with_capacity(10, 10)) {}

    // Stores a multibody: each link body becomes a node of the connectivity
    // graph, joined to its parent link's node, and is entered in the
    // body-to-link table. A body may be a link of one multibody only.
    ArenaIndex insert(Multibody multibody);

    const Multibody* get(ArenaIndex handle) const { return multibodies_.get(handle); }
    Multibody* get_mut(ArenaIndex handle) { return multibodies_.get_mut(handle); }
    // Lookups that must succeed ("No element at index").
    const Multibody& operator[](ArenaIndex handle) const { return multibodies_[handle]; }
    Multibody& operator[](ArenaIndex handle) { return multibodies_[handle]; }
    // The link `body` is, when it is one.
    const MultibodyLinkRef* rigid_body_link(RigidBodyHandle body) const { return rb2mb_.get(body); }
    std::size_t len() const { return multibodies_.len(); }
    bool is_empty() const { return multibodies_.is_empty(); }
    // (handle, multibody) in slot order.
    auto iter() const { return multibodies_.iter(); }
    auto iter_mut() { return multibodies_.iter_mut(); }

    // The joint that joins the links of two bodies when one is the other's
    // parent in one live multibody (the child link's joint); null otherwise.
    const MultibodyJoint* joint_between(RigidBodyHandle body1, RigidBodyHandle body2) const;

    // Whether two bodies are links of one live multibody whose contacts
    // between them are off: its self contacts, or the joint that joins them.
    bool contacts_disabled_between(RigidBodyHandle body1, RigidBodyHandle body2) const;

    // Calls f(other) for each body whose link is the parent or a child of
    // `body`'s link through an enabled joint: what wakes with it.
    template <class F>
    void for_each_neighbour_of(RigidBodyHandle body, F&& f) const {
        const MultibodyLinkRef* link = rb2mb_.get(body);
        if (!link) return;
        for (std::uint32_t e : connectivity_graph_.edges_at(link->graph_node)) {
            const auto& edge = connectivity_graph_.edges()[e];
            const std::uint32_t other_node = edge.source() == link->graph_node ? edge.target() : edge.source();
            const RigidBodyHandle other = connectivity_graph_.node_weight(other_node);
            const MultibodyJoint* joint = joint_between(body, other);
            if (joint && joint->generic.is_enabled()) f(other);
        }
    }

    const Graph<RigidBodyHandle, MultibodyConnection>& connectivity_graph() const { return connectivity_graph_; }
    const std::vector<RigidBodyHandle>& to_wake_up() const { return to_wake_up_; }
    std::vector<RigidBodyHandle> take_to_wake_up() { return std::exchange(to_wake_up_, {}); }

private:
    // The live multibody both links belong to, or null.
    const Multibody* shared_multibody(const MultibodyLinkRef* link1, const MultibodyLinkRef* link2) const;
    static const MultibodyJoint* joint_between_links(const Multibody& multibody, const MultibodyLinkRef& link1,
                                                     const MultibodyLinkRef& link2);

    Arena<Multibody> multibodies_;
    Coarena<MultibodyLinkRef> rb2mb_;
    Graph<RigidBodyHandle, MultibodyConnection> connectivity_graph_;
    std::vector<RigidBodyHandle> to_wake_up_;
};

}  // namespace corvane::dynamics
