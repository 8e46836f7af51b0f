/*
 * Keeps impulse joints as the edges of a graph whose nodes are bodies. insert gives a body a node
 * the first time it is joined, then writes the new edge's index into the joint's handle slot. get
 * and get_mut follow that slot back to the edge, and the per-body and per-island walks read the
 * edges directly. Bodies queued by insert stay in the wake list until it is taken.
 */
#include "dynamics/joint/impulse_joint_set.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

ImpulseJointHandle ImpulseJointSet::insert(RigidBodyHandle body1, RigidBodyHandle body2, const GenericJoint& joint,
                                           bool wake_up) {
    // The slot is reserved with a placeholder 0 because the edge's weight must carry the handle;
    // it is overwritten with the real edge index once the edge exists.
    const ImpulseJointHandle handle = joint_ids_.insert(0);

    // kU32Max is passed as the fill value, and a result of kU32Max is read as a body with no node
    // yet.
    std::uint32_t node1 = body_nodes_.ensure_element_exists(body1, kU32Max);
    std::uint32_t node2 = body_nodes_.ensure_element_exists(body2, kU32Max);
    if (node1 == kU32Max) {
        node1 = joint_graph_.graph.add_node(body1);
        body_nodes_.insert(body1, node1);
    }
    // A body joined to itself has the node just made for body1: a second
    // node for the same body would orphan the first.
    if (body2 == body1) {
        node2 = node1;
    } else if (node2 == kU32Max) {
        node2 = joint_graph_.graph.add_node(body2);
        body_nodes_.insert(body2, node2);
    }

    // The edge holds its own copy of the description, the two body handles, zeroed impulses and
    // the joint's handle, so a walk over the edges can reach the handle.
    const std::uint32_t edge =
        joint_graph_.graph.add_edge(node1, node2, ImpulseJoint{joint, body1, body2, {}, handle});
    joint_ids_[handle] = edge;

    // A self-joint queues its one body twice.
    if (wake_up) {
        to_wake_up_.push_back(body1);
        to_wake_up_.push_back(body2);
    }
    return handle;
}

const ImpulseJoint* ImpulseJointSet::get(ImpulseJointHandle handle) const {
    const std::uint32_t* edge = joint_ids_.get(handle);
    // A handle whose slot is gone gives null; otherwise the edge index stored in the slot names
    // the joint.
    return edge ? &joint_graph_.graph.edge_weight(*edge) : nullptr;
}

ImpulseJoint* ImpulseJointSet::get_mut(ImpulseJointHandle handle) {
    const std::uint32_t* edge = joint_ids_.get(handle);
    return edge ? &joint_graph_.graph.edge_weight(*edge) : nullptr;
}

void ImpulseJointSet::set_attached_joints_enabled(RigidBodyHandle body, bool enabled) {
    const std::uint32_t* node = body_nodes_.get(body);
    // A body with no node, or a node index at or past the graph's node count, has no joints to
    // switch, so the call does nothing.
    if (!node || *node >= joint_graph_.graph.node_count()) return;
    for (auto interaction : joint_graph_.interactions_with_mut(*node)) {
        JointEnabled& state = interaction.weight.data.enabled;
        // Only the two automatic states swap, so a joint in Disabled stays there either way, and
        // repeating a call with the same flag changes nothing.
        if (enabled && state == JointEnabled::DisabledByAttachedBody) state = JointEnabled::Enabled;
        if (!enabled && state == JointEnabled::Enabled) state = JointEnabled::DisabledByAttachedBody;
    }
}

void ImpulseJointSet::collect_island_joints(const RigidBodySet& bodies, std::size_t island_count,
                                            std::vector<std::vector<std::size_t>>& island_joints) const {
    // The caller sizes the output: fewer than island_count lists is a failure, not a resize, and
    // lists from island_count on are left untouched.
    if (island_joints.size() < island_count) index_failure(island_count, island_joints.size());
    for (std::size_t i = 0; i < island_count; ++i) island_joints[i].clear();

    const auto& edges = joint_graph_.graph.edges();
    // Edge indices are the solver's joint indices, the same ones joint_at_edge reads.
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const ImpulseJoint& joint = edges[e].weight;
        const RigidBody& rb1 = bodies[joint.body1];
        const RigidBody& rb2 = bodies[joint.body2];
        if (!joint.data.is_enabled()) continue;

        const RigidBody* island_body;
        // With body1 not dynamic, the joint goes to body2's island if body2 is an awake dynamic
        // body. Otherwise it goes to body1's island, and it is skipped if body1 sleeps or body2 is
        // a sleeping dynamic body. E.g. a fixed body1 and an awake dynamic body2 in island 3 give
        // island 3; two fixed bodies give none.
        if (!rb1.is_dynamic()) {
            if (!rb2.is_dynamic() || rb2.is_sleeping()) continue;
            island_body = &rb2;
        } else {
            if (rb1.is_sleeping() || (rb2.is_dynamic() && rb2.is_sleeping())) continue;
            island_body = &rb1;
        }
        // at checks the island id against the number of lists.
        at(island_joints, island_body->ids.active_island_id).push_back(e);
    }
}

}  // namespace corvane::dynamics
