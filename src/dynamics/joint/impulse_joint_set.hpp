#pragma once
// The impulse joints of a scene, stored as the edges of a graph whose nodes
// are bodies, so the joints of a body or an island are found by walking the
// body's edge lists. A joint's handle names a slot that holds the index of
// its edge.
#include "dynamics/data/arena.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/data/coarena.hpp"
#include "dynamics/data/interaction_graph.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/joint/impulse_joint.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::dynamics {

class RigidBodySet;

using ImpulseJointGraph = InteractionGraph<RigidBodyHandle, ImpulseJoint>;

class ImpulseJointSet {
public:
    ImpulseJointSet()
        : joint_ids_(Arena<std::uint32_t>::with_capacity(4)), joint_graph_(ImpulseJointGraph::with_capacity(10, 10)) {}

    // Joins body1 and body2 (neither has to exist yet), giving each body its
    // graph node on its first joint, body1 first. With `wake_up` both bodies
    // are queued for the next step to wake. A joint of a body with itself is
    // a self-loop at its one node.
    ImpulseJointHandle insert(RigidBodyHandle body1, RigidBodyHandle body2, const GenericJoint& joint, bool wake_up);

    const ImpulseJoint* get(ImpulseJointHandle handle) const;
    ImpulseJoint* get_mut(ImpulseJointHandle handle);

    // Moves the joints of a body between enabled and disabled-by-body as the
    // body is enabled or disabled; joints disabled on their own stay so.
    void set_attached_joints_enabled(RigidBodyHandle body, bool enabled);

    // Fills the first `island_count` lists with the edge indices of the
    // enabled joints whose active dynamic body lies in that island: body1's
    // island when body1 is dynamic, else body2's. Joints with no dynamic
    // body, or with a sleeping dynamic body, are left out.
    void collect_island_joints(const RigidBodySet& bodies, std::size_t island_count,
                               std::vector<std::vector<std::size_t>>& island_joints) const;

    // Calls f(joint) for every enabled joint attached to `body`, a joint of the
    // body with itself once.
    template <class F>
    void for_each_enabled_joint_of(RigidBodyHandle body, F&& f) const {
        const std::uint32_t* node = body_nodes_.get(body);
        if (!node) return;
        for (auto interaction : joint_graph_.interactions_with(*node)) {
            if (interaction.weight.data.is_enabled()) f(interaction.weight);
        }
    }

    std::size_t len() const { return joint_ids_.len(); }
    bool is_empty() const { return joint_ids_.is_empty(); }
    // The body's node in the joint graph, if it has one.
    const std::uint32_t* body_node(RigidBodyHandle body) const { return body_nodes_.get(body); }
    const ImpulseJointGraph& joint_graph() const { return joint_graph_; }
    // The joint stored at an edge index (the solver's joint index).
    const ImpulseJoint& joint_at_edge(std::size_t edge) const { return at(joint_graph_.graph.edges(), edge).weight; }
    ImpulseJoint& joint_at_edge_mut(std::size_t edge) {
        if (edge >= joint_graph_.graph.edge_count()) index_failure(edge, joint_graph_.graph.edge_count());
        return joint_graph_.graph.edge_weight(static_cast<std::uint32_t>(edge));
    }

    // Bodies the next step wakes, in order.
    const std::vector<RigidBodyHandle>& to_wake_up() const { return to_wake_up_; }
    std::vector<RigidBodyHandle> take_to_wake_up() { return std::exchange(to_wake_up_, {}); }

private:
    Coarena<std::uint32_t> body_nodes_;
    Arena<std::uint32_t> joint_ids_;
    ImpulseJointGraph joint_graph_;
    std::vector<RigidBodyHandle> to_wake_up_;
};

}  // namespace corvane::dynamics
