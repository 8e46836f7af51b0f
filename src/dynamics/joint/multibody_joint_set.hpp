#pragma once
// Articulated trees of bodies in reduced coordinates. The world never builds
// one, so the set stays empty here; the multibody records and the operations
// on them come with the multibody solver.
#include "dynamics/data/arena.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/data/coarena.hpp"
#include "dynamics/data/graph.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::dynamics {

// One articulated tree; its links and coordinates arrive with the multibody
// solver.
struct Multibody {};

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

    const Multibody* get(ArenaIndex handle) const { return multibodies_.get(handle); }
    // The link `body` is, when it is one.
    const MultibodyLinkRef* rigid_body_link(RigidBodyHandle body) const { return rb2mb_.get(body); }
    std::size_t len() const { return multibodies_.len(); }
    bool is_empty() const { return multibodies_.is_empty(); }
    auto iter() const { return multibodies_.iter(); }

    const Graph<RigidBodyHandle, MultibodyConnection>& connectivity_graph() const { return connectivity_graph_; }
    const std::vector<RigidBodyHandle>& to_wake_up() const { return to_wake_up_; }
    std::vector<RigidBodyHandle> take_to_wake_up() { return std::exchange(to_wake_up_, {}); }

private:
    Arena<Multibody> multibodies_;
    Coarena<MultibodyLinkRef> rb2mb_;
    Graph<RigidBodyHandle, MultibodyConnection> connectivity_graph_;
    std::vector<RigidBodyHandle> to_wake_up_;
};

}  // namespace corvane::dynamics
