/*
 * Tests joint data and the two joint sets. GenericJoint is checked for its spherical preset, its
 * motor coefficients and set_motor. ImpulseJointSet keeps a graph with one node per body and one
 * edge per joint: nodes are created on a body's first joint, and enabled states are propagated
 * from bodies to their joints. The set also sorts joints into per-island lists from the bodies'
 * sleep state and island ids. MultibodyJointSet maps each link body to its multibody, link and
 * graph node.
 */
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using Bodies = std::vector<RigidBodyHandle>;
using List = std::vector<std::uint32_t>;

// Follows an intrusive edge list: the node's next[k] gives the first edge in direction k, each
// edge's next[k] the following one, until INVALID_USIZE. It returns the edge indices, which are
// joint indices, in list order.
List walk(const ImpulseJointGraph& g, std::uint32_t n, std::size_t k) {
    List out;
    for (std::uint32_t e = g.graph.nodes()[n].next[k]; e != INVALID_USIZE; e = g.graph.edges()[e].next[k]) {
        out.push_back(e);
    }
    return out;
}

TEST(GenericJoint, SphericalLocksTheTranslationsOnly) {
    const GenericJoint joint = GenericJoint::spherical();
    // Only the low three of the six axis bits are set; limits, motors and couplings are all off.
    EXPECT_EQ(joint.locked_axes, 0x07);
    EXPECT_EQ(joint.limit_axes | joint.motor_axes | joint.coupled_axes, 0);
    for (std::size_t k = 0; k < kJointAxisCount; ++k) {
        // Each limit spans the full real range, so no limit is active.
        EXPECT_EQ(joint.limits[k], (JointLimits{-kMaxReal, kMaxReal, 0}));
        EXPECT_EQ(joint.motors[k], JointMotor{});
        EXPECT_EQ(joint.motors[k].max_force, kMaxReal);
    }
    EXPECT_EQ(joint.enabled, JointEnabled::Enabled);
    EXPECT_TRUE(joint.contacts_enabled);
    EXPECT_EQ(joint.local_frame1.translation, Vector3::Zero());
}

TEST(GenericJoint, MotorModelChoosesSoftnessOrCompliance) {
    // k = 5, c = 1 over dt = 0.1: one implicit-Euler softness 1 / (dt^2 k + dt c)
    // and the bias rate k / (dt k + c), whichever way the spring acts.
    JointMotor motor;
    motor.stiffness = 5;
    motor.damping = 1;
    motor.max_force = 20;
    const Real dt = 0.1f;
    // 0.1 * 0.1 * 5 + 0.1 * 1 = 0.15, so h = 1 / 0.15 ≈ 6.667; bias_rate = 5 / (0.5 + 1) ≈ 3.333.
    const Real h = 1 / (dt * dt * 5 + dt * 1);
    const MotorRowCoefficients per_unit_mass = motor.row_coefficients(dt);
    EXPECT_FLOAT_EQ(per_unit_mass.softness, h);
    EXPECT_EQ(per_unit_mass.compliance, 0);
    EXPECT_FLOAT_EQ(per_unit_mass.bias_rate, 5 / (dt * 5 + 1));
    // max_impulse is max_force times dt: 20 * 0.1 = 2.
    EXPECT_FLOAT_EQ(per_unit_mass.max_impulse, 2);

    // The Force model moves h from softness into compliance and leaves the bias rate unchanged.
    motor.model = MotorModel::Force;
    const MotorRowCoefficients force = motor.row_coefficients(dt);
    EXPECT_EQ(force.softness, 0);
    EXPECT_FLOAT_EQ(force.compliance, h);
    EXPECT_EQ(force.bias_rate, per_unit_mass.bias_rate);
}

TEST(GenericJoint, SetMotorTakesPositionBeforeVelocity) {
    GenericJoint joint = GenericJoint::spherical();
    joint.motors[4].impulse = 0.5f;
    joint.motors[4].max_force = 9;
    // set_motor returns the joint, so calls chain, and it sets the axis bit in motor_axes: 0x10 |
    // 0x08 = 0x18. The first two arguments land in the motor's first two fields in swapped order,
    // while max_force (9) and impulse (0.5) already on axis 4 are kept.
    joint.set_motor(4, 0.1f, 2, 5, 1).set_motor(3, 0, 0, 7, 8);
    EXPECT_EQ(joint.motor_axes, 0x18);
    EXPECT_EQ(joint.motors[4], (JointMotor{2, 0.1f, 5, 1, 9, 0.5f, MotorModel::PerUnitMass}));
    EXPECT_EQ(joint.motors[3], (JointMotor{0, 0, 7, 8, kMaxReal, 0, MotorModel::PerUnitMass}));
    // Axis 6 is past the six motors; the call stops before touching motor_axes, as the next check
    // shows.
    EXPECT_STOPS_WITH(joint.set_motor(6, 0, 0, 0, 0), "index out of bounds: the len is 6 but the index is 6");
    EXPECT_EQ(joint.motor_axes, 0x18);
}

TEST(ImpulseJointSet, NodesAreMadeOnEachBodysFirstJointBody1First) {
    const RigidBodyHandle a{0, 0}, b{1, 0}, c{2, 0};
    ImpulseJointSet joints;
    const ImpulseJointHandle j0 = joints.insert(b, a, GenericJoint::spherical(), false);
    const ImpulseJointHandle j1 = joints.insert(a, c, GenericJoint::spherical(), true);
    // Handles follow insertion order, each with generation 0.
    EXPECT_EQ(j0, (ImpulseJointHandle{0, 0}));
    EXPECT_EQ(j1, (ImpulseJointHandle{1, 0}));

    const ImpulseJointGraph& g = joints.joint_graph();
    ASSERT_EQ(g.graph.node_count(), 3u);
    // Nodes are made in order of first appearance, body1 before body2: j0 makes b then a, and j1
    // adds only c.
    EXPECT_EQ(g.graph.node_weight(0), b);
    EXPECT_EQ(g.graph.node_weight(1), a);
    EXPECT_EQ(g.graph.node_weight(2), c);
    EXPECT_EQ(*joints.body_node(a), 1u);
    // A body that is in no joint has no node.
    EXPECT_EQ(joints.body_node({3, 0}), nullptr);
    // Node 1 (a): edge 1 out, edge 0 in.
    EXPECT_EQ(walk(g, 1, kOutgoing), List{1});
    EXPECT_EQ(walk(g, 1, kIncoming), List{0});
    EXPECT_EQ(walk(g, 2, kIncoming), List{1});

    const ImpulseJoint* joint = joints.get(j1);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->body1, a);
    EXPECT_EQ(joint->body2, c);
    EXPECT_EQ(joint->handle, j1);
    EXPECT_EQ(&joints.joint_at_edge(1), joint);
    // An index past the joints or a different generation finds nothing.
    EXPECT_EQ(joints.get({2, 0}), nullptr);
    EXPECT_EQ(joints.get({0, 1}), nullptr);
    // Only the waking insertion queued its bodies, body1 first.
    EXPECT_EQ(joints.to_wake_up(), (Bodies{a, c}));
}

// b's self-joint is a single edge from node 1 to node 1. A self-joint on a body never seen before
// makes just one node, so three nodes cover a, b and {2, 0}.
TEST(ImpulseJointSet, AJointOfABodyWithItselfIsOneSelfLoop) {
    const RigidBodyHandle a{0, 0}, b{1, 0};
    ImpulseJointSet joints;
    joints.insert(a, b, GenericJoint::spherical(), false);
    const ImpulseJointHandle self = joints.insert(b, b, GenericJoint::spherical(), false);
    const ImpulseJointHandle fresh = joints.insert({2, 0}, {2, 0}, GenericJoint::spherical(), false);

    const ImpulseJointGraph& g = joints.joint_graph();
    EXPECT_EQ(g.graph.node_count(), 3u);
    EXPECT_EQ(g.graph.edges()[1].node, (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_EQ(g.graph.edges()[2].node, (std::array<std::uint32_t, 2>{2, 2}));
    EXPECT_EQ(joints.get(self)->body1, b);
    EXPECT_EQ(joints.get(fresh)->body2, (RigidBodyHandle{2, 0}));

    int seen = 0;
    // b has the joint with a and its self-joint. The self-loop lies in both of b's edge lists, yet
    // it is visited only once, giving 2.
    joints.for_each_enabled_joint_of(b, [&](const ImpulseJoint&) { ++seen; });
    EXPECT_EQ(seen, 2);

    joints.set_attached_joints_enabled(b, false);
    EXPECT_EQ(joints.get(self)->data.enabled, JointEnabled::DisabledByAttachedBody);
    joints.set_attached_joints_enabled(b, true);
    EXPECT_EQ(joints.get(self)->data.enabled, JointEnabled::Enabled);
}

TEST(ImpulseJointSet, AttachedJointsFollowTheirBodysEnabledState) {
    const RigidBodyHandle a{0, 0}, b{1, 0}, c{2, 0};
    ImpulseJointSet joints;
    const ImpulseJointHandle ab = joints.insert(a, b, GenericJoint::spherical(), false);
    GenericJoint off = GenericJoint::spherical();
    off.enabled = JointEnabled::Disabled;
    const ImpulseJointHandle bc_off = joints.insert(b, c, off, false);
    const ImpulseJointHandle ac = joints.insert(a, c, GenericJoint::spherical(), false);
    const auto states = [&] {
        return std::vector<JointEnabled>{joints.get(ab)->data.enabled, joints.get(bc_off)->data.enabled,
                                         joints.get(ac)->data.enabled};
    };
    using S = JointEnabled;

    // Disabling b turns only its Enabled joints into DisabledByAttachedBody; a user-disabled joint
    // stays Disabled and ac, not attached to b, is untouched.
    joints.set_attached_joints_enabled(b, false);
    EXPECT_EQ(states(), (std::vector<S>{S::DisabledByAttachedBody, S::Disabled, S::Enabled}));
    // Re-enabling restores only joints marked DisabledByAttachedBody.
    joints.set_attached_joints_enabled(b, true);
    EXPECT_EQ(states(), (std::vector<S>{S::Enabled, S::Disabled, S::Enabled}));
    // A body without a node, or of another generation, changes nothing.
    joints.set_attached_joints_enabled({7, 0}, false);
    joints.set_attached_joints_enabled({0, 1}, false);
    EXPECT_EQ(states(), (std::vector<S>{S::Enabled, S::Disabled, S::Enabled}));
}

class IslandJoints : public ::testing::Test {
protected:
    // Inserts a body of the given type, then writes its sleep flag and island id directly on the
    // stored copy, so the test sets up island membership without an island manager.
    RigidBodyHandle body(RigidBodyType type, bool sleeping, std::size_t island) {
        RigidBody rb = RigidBodyBuilder::of_type(type).build();
        const RigidBodyHandle h = bodies.insert(rb);
        RigidBody& stored = bodies.index_mut_internal(h);
        stored.activation.sleeping = sleeping;
        stored.ids.active_island_id = island;
        return h;
    }
    RigidBodySet bodies;
    ImpulseJointSet joints;
};

TEST_F(IslandJoints, EachJointGoesToTheIslandOfItsAwakeDynamicBody) {
    const RigidBodyHandle fixed = body(RigidBodyType::Fixed, false, 9);
    const RigidBodyHandle asleep = body(RigidBodyType::Dynamic, true, 0);
    const RigidBodyHandle awake0 = body(RigidBodyType::Dynamic, false, 0);
    const RigidBodyHandle awake1 = body(RigidBodyType::Dynamic, false, 1);
    const RigidBodyHandle kinematic = body(RigidBodyType::KinematicVelocityBased, false, 9);
    GenericJoint off = GenericJoint::spherical();
    off.enabled = JointEnabled::DisabledByAttachedBody;

    struct Case {
        RigidBodyHandle b1, b2;
        GenericJoint joint;
    };
    const Case cases[] = {
        {fixed, asleep, GenericJoint::spherical()},     // 0: skipped, body2 sleeps
        {fixed, awake1, GenericJoint::spherical()},     // 1: island 1 through body2
        {awake0, fixed, GenericJoint::spherical()},     // 2: island 0
        {asleep, awake1, GenericJoint::spherical()},    // 3: skipped, body1 sleeps
        {awake1, asleep, GenericJoint::spherical()},    // 4: skipped, dynamic body2 sleeps
        {fixed, kinematic, GenericJoint::spherical()},  // 5: skipped, nothing dynamic
        {awake1, awake0, GenericJoint::spherical()},    // 6: island 1, body1's
        {awake0, awake1, off},                          // 7: skipped, disabled
        {awake0, awake0, GenericJoint::spherical()},    // 8: island 0, a self-joint
    };
    for (const Case& c : cases) joints.insert(c.b1, c.b2, c.joint, false);

    // Sentinel entries show which lists are rewritten: the lists for islands 0 and 1 are cleared
    // and refilled with joint indices in insertion order, while list 2, beyond the two islands,
    // keeps 97.
    std::vector<std::vector<std::size_t>> lists{{99}, {98}, {97}};
    joints.collect_island_joints(bodies, 2, lists);
    EXPECT_EQ(lists, (std::vector<std::vector<std::size_t>>{{2, 8}, {1, 6}, {97}}));

    // Fewer lists than islands, or an island beyond the lists, stops.
    std::vector<std::vector<std::size_t>> one(1);
    EXPECT_STOPS_WITH(joints.collect_island_joints(bodies, 2, one), "index out of bounds: the len is 1 but the index is 2");
    // Joint 1 belongs to island 1, which has no list when only one island and one list are given.
    EXPECT_STOPS_WITH(joints.collect_island_joints(bodies, 1, one), "index out of bounds: the len is 1 but the index is 1");
}

TEST_F(IslandJoints, AJointOfAMissingBodyStops) {
    const RigidBodyHandle awake = body(RigidBodyType::Dynamic, false, 0);
    // Body {5, 0} was never inserted into bodies, so looking it up during collection stops.
    joints.insert(awake, {5, 0}, GenericJoint::spherical(), false);
    std::vector<std::vector<std::size_t>> lists(1);
    EXPECT_STOPS_WITH(joints.collect_island_joints(bodies, 1, lists), "No element at index");
}

TEST(MultibodyJointSet, StartsEmpty) {
    const MultibodyJointSet set;
    EXPECT_TRUE(set.is_empty());
    EXPECT_EQ(set.rigid_body_link({0, 0}), nullptr);
    EXPECT_EQ(set.connectivity_graph().node_count(), 0u);
    EXPECT_TRUE(set.to_wake_up().empty());
}

TEST(MultibodyJointSet, InsertTellsEachLinkBodyItsMultibodyAndJoinsParentAndChild) {
    MultibodyJointSet set;
    const RigidBodyHandle root{4, 0}, first{7, 0}, second{2, 0};
    Multibody mb = Multibody::with_root(root);
    // Each added link's joint locks the three linear axes, leaving three coordinates per joint;
    // the two joints give the 6 checked below.
    const std::size_t k1 = mb.add_link(0, MultibodyJoint::with_axis_locks(kAxesLin), first);
    mb.add_link(k1, MultibodyJoint::with_axis_locks(kAxesLin), second);
    const ArenaIndex handle = set.insert(std::move(mb));

    EXPECT_EQ(set.len(), 1u);
    EXPECT_EQ(set[handle].dof_count, 6u);
    const RigidBodyHandle bodies[] = {root, first, second};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const MultibodyLinkRef* link = set.rigid_body_link(bodies[i]);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->multibody, handle);
        // Link and graph node numbers follow the order links were added (0, 1, 2), not the body
        // handle indices 4, 7, 2.
        EXPECT_EQ(link->link, i);
        EXPECT_EQ(link->graph_node, i);
        EXPECT_EQ(set.connectivity_graph().nodes()[i].weight, bodies[i]);
    }
    // The root's index with another generation is not a link.
    EXPECT_EQ(set.rigid_body_link({4, 1}), nullptr);
    const auto& edges = set.connectivity_graph().edges();
    ASSERT_EQ(edges.size(), 2u);
    // Each edge runs from parent node to child node.
    EXPECT_EQ(edges[0].source(), 0u);
    EXPECT_EQ(edges[0].target(), 1u);
    EXPECT_EQ(edges[1].source(), 1u);
    EXPECT_EQ(edges[1].target(), 2u);

    // A body is a link of one multibody only.
    EXPECT_STOPS_WITH(set.insert(Multibody::with_root(first)), "The rigid-body is already a multibody link.");
    // The refused insert leaves the set unchanged.
    EXPECT_EQ(set.len(), 1u);
}

}  // namespace
}  // namespace corvane::dynamics
