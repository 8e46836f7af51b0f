/*
 * Tests the narrow phase's pair bookkeeping. Broad-phase events put each pair into the contact or
 * intersection graph, and pairs are removed directly or with their collider. Graph nodes are
 * reindexed when one is freed, and user changes wake bodies. Stack gives the shared cubes. The
 * last test covers ContactPair's deepest-point search and clear().
 */
#include "dynamics/narrow_phase/scene.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using T = RigidBodyType;
using test::RecordedEvent;
using Kind = CollisionEvent::Kind;

// Three cubes stacked on a fixed one, each pair overlapping by 0.01.
struct Stack : test::Scene {
    // The ground's top is at 0.5 and a's bottom at 0.49; a's top is at 1.49 and b's bottom at
    // 1.48. Both overlaps are 0.01.
    Stack() {
        ground = cube(T::Fixed, Vector3(0, 0, 0));
        a = cube(T::Dynamic, Vector3(0, 0.99f, 0));
        b = cube(T::Dynamic, Vector3(0, 1.98f, 0));
    }
    ColliderHandle ground, a, b;
};

TEST(NarrowPhasePairs, SolidPairsGoToTheContactGraphOnceInEitherOrder) {
    Stack s;
    s.pair(s.ground, s.a);
    // The same pair reversed is a duplicate and adds no edge.
    s.pair(s.a, s.ground);
    s.pair(s.b, s.a);
    const ContactGraph& g = s.narrow_phase.contact_graph();
    EXPECT_EQ(g.graph.node_count(), 3u);
    ASSERT_EQ(g.graph.edge_count(), 2u);
    EXPECT_EQ(s.narrow_phase.intersection_graph().graph.edge_count(), 0u);

    // The pair keeps the order of the event that created it.
    const ContactPair& ba = s.contact(s.a, s.b);
    EXPECT_EQ(ba.collider1, s.b);
    EXPECT_EQ(ba.collider2, s.a);
    EXPECT_EQ(&s.contact(s.b, s.a), &ba);
    EXPECT_EQ(s.narrow_phase.contact_pair(s.ground, s.b), nullptr);
    EXPECT_EQ(s.narrow_phase.contact_pair(s.ground, ColliderHandle{9, 0}), nullptr);
    // The ground has a node only in the contact graph, so its intersection index is kU32Max.
    EXPECT_EQ(s.narrow_phase.graph_indices(s.ground)->intersection_graph_index, kU32Max);
}

TEST(NarrowPhasePairs, CollidersOfOneBodyAndMissingCollidersNeverPair) {
    test::Scene s;
    const RigidBodyHandle body = s.body(T::Dynamic, Vector3::Zero());
    const ColliderHandle c1 = s.attach(ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f), body);
    const ColliderHandle c2 = s.attach(ColliderBuilder::cuboid(0.2f, 0.2f, 0.2f), body);
    s.pair(c1, c2);
    s.pair(c1, ColliderHandle{7, 0});
    // Neither pair creates a node: the colliders share one body, and handle 7 names no collider.
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.node_count(), 0u);
    EXPECT_EQ(s.narrow_phase.graph_indices(c1), nullptr);

    const ColliderHandle lone = s.add_static(ColliderBuilder::cuboid(1, 1, 1));
    // A collider paired with itself stops instead of being ignored.
    EXPECT_STOPS_WITH(s.pair(lone, lone), "Cannot index the same object twice.");
}

TEST(NarrowPhasePairs, ASensorRoutesThePairToTheIntersectionGraphWhereItIntersects) {
    Stack s;
    // One sensor side routes the pair to the intersection graph. Its event flags are enough to get
    // events.
    s.co(s.a).collider_type = ColliderType::Sensor;
    s.co(s.a).event_flags = kEventCollisions;
    s.pair(s.ground, s.a);
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);
    const IntersectionGraph& g = s.narrow_phase.intersection_graph();
    ASSERT_EQ(g.graph.edge_count(), 1u);
    // A new intersection edge is not intersecting until a detect() computes it.
    EXPECT_FALSE(g.graph.edge_weight(0).intersecting);

    s.detect();
    EXPECT_TRUE(g.graph.edge_weight(0).intersecting);
    EXPECT_TRUE(g.graph.edge_weight(0).collision_started);
    // Sensor events carry kCollisionEventSensor and no ContactPair.
    EXPECT_EQ(s.events.events,
              (std::vector<RecordedEvent>{{{Kind::Started, kCollisionEventSensor, s.ground, s.a}, false}}));

    // Out of reach: stopped.
    s.move_body(s.parent_of(s.a), Pose::from_translation(Vector3(0, 3, 0)));
    s.detect();
    EXPECT_FALSE(g.graph.edge_weight(0).intersecting);
    EXPECT_EQ(s.events.events.back(),
              (RecordedEvent{{Kind::Stopped, kCollisionEventSensor, s.ground, s.a}, false}));
}

TEST(NarrowPhasePairs, RemovingATouchingPairWakesItsBodiesAndReportsTheEnd) {
    Stack s;
    s.co(s.b).event_flags = kEventCollisions;
    s.pair(s.a, s.b);
    s.pair(s.ground, s.a);
    s.detect();
    EXPECT_EQ(s.events.events, (std::vector<RecordedEvent>{{{Kind::Started, 0, s.a, s.b}, true}}));
    // Both bodies are put to sleep so the test can see that the removal wakes them.
    for (ColliderHandle c : {s.a, s.b}) s.rb(s.parent_of(c)).activation = {.time_since_can_sleep = 1, .sleeping = true};

    // The handles are given as {b, a}, yet the pair created as (a, b) is found, and its Stopped
    // event keeps the a, b order.
    s.narrow_phase.remove_pair(&s.islands, s.colliders, s.bodies, {s.b, s.a}, s.events, PairRemovalMode::Auto);
    EXPECT_EQ(s.narrow_phase.contact_pair(s.a, s.b), nullptr);
    EXPECT_EQ(s.events.events.back(), (RecordedEvent{{Kind::Stopped, 0, s.a, s.b}, true}));
    for (ColliderHandle c : {s.a, s.b}) {
        EXPECT_FALSE(s.rb(s.parent_of(c)).is_sleeping());
        EXPECT_EQ(s.rb(s.parent_of(c)).activation.time_since_can_sleep, 0.0f);
    }
    // The bodies join the active set in the order b, then a.
    EXPECT_EQ(s.islands.active_dynamic_set, (std::vector<RigidBodyHandle>{s.parent_of(s.b), s.parent_of(s.a)}));

    // A pair that is gone, or removed from the wrong graph, changes nothing.
    s.narrow_phase.remove_pair(&s.islands, s.colliders, s.bodies, {s.a, s.b}, s.events, PairRemovalMode::Auto);
    // The ground-a pair lives in the contact graph, so removing it from the intersection graph
    // leaves it there.
    s.narrow_phase.remove_pair(nullptr, s.colliders, s.bodies, {s.ground, s.a}, s.events,
                               PairRemovalMode::IntersectionGraph);
    EXPECT_NE(s.narrow_phase.contact_pair(s.ground, s.a), nullptr);
    EXPECT_EQ(s.events.events.size(), 2u);
}

TEST(NarrowPhasePairs, RemovingAPairWithoutActiveContactWakesNobodyAndSendsNothing) {
    Stack s;
    s.co(s.a).event_flags = kEventCollisions;
    // b is moved far above a, so the pair never gets an active contact.
    s.move_body(s.parent_of(s.b), Pose::from_translation(Vector3(0, 5, 0)));
    s.pair(s.a, s.b);
    s.detect();
    // a sleeps; the removal must leave it so.
    s.rb(s.parent_of(s.a)).activation.sleeping = true;
    s.narrow_phase.remove_pair(&s.islands, s.colliders, s.bodies, {s.a, s.b}, s.events, PairRemovalMode::Auto);
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);
    EXPECT_TRUE(s.rb(s.parent_of(s.a)).is_sleeping());
    EXPECT_TRUE(s.events.events.empty());
}

TEST(NarrowPhasePairs, ARemovedColliderDropsItsPairsWakesItsPartnersAndReportsStartedOnes) {
    Stack s;
    const ColliderHandle sensor = s.cube(T::Dynamic, Vector3(0.5f, 0.99f, 0));
    s.co(sensor).collider_type = ColliderType::Sensor;
    for (ColliderHandle c : {s.a, sensor}) s.co(c).event_flags = kEventCollisions;
    // The node indices in these comments follow the order in which colliders first appear in each
    // graph.
    s.pair(s.a, s.ground);  // a: contact node 0, ground 1
    s.pair(s.b, s.a);       // b: contact node 2
    s.pair(sensor, s.a);    // intersection nodes: sensor 0, a 1
    s.pair(s.b, sensor);    // b: intersection node 2
    s.detect();
    // The Started events of the first detect() are dropped so only the removal's events are
    // compared.
    s.events.events.clear();
    // Put to sleep to show that removing its partner a wakes it.
    s.rb(s.parent_of(s.b)).activation.sleeping = true;

    s.removed = {s.a};
    s.detect();
    // Both of a's contact pairs had started (its outgoing edge first), and
    // its intersection with the sensor; b's own intersection stays.
    const std::vector<RecordedEvent> expected{
        {{Kind::Stopped, kCollisionEventRemoved, s.a, s.ground}, true},
        {{Kind::Stopped, kCollisionEventRemoved, s.b, s.a}, true},
        {{Kind::Stopped, kCollisionEventSensor | kCollisionEventRemoved, sensor, s.a}, false},
    };
    EXPECT_EQ(s.events.events, expected);
    EXPECT_FALSE(s.rb(s.parent_of(s.b)).is_sleeping());
    EXPECT_EQ(s.narrow_phase.graph_indices(s.a), nullptr);

    // The last nodes moved into a's freed indices, and their colliders
    // still find their pairs.
    EXPECT_EQ(s.narrow_phase.graph_indices(s.b)->contact_graph_index, 0u);
    EXPECT_EQ(s.narrow_phase.graph_indices(s.b)->intersection_graph_index, 1u);
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);
    const IntersectionGraph& ig = s.narrow_phase.intersection_graph();
    ASSERT_EQ(ig.graph.edge_count(), 1u);
    EXPECT_EQ(ig.graph.node_weight(ig.graph.edges()[0].source()), s.b);
    // b's pair with the ground is created against b's new index.
    s.pair(s.b, s.ground);
    EXPECT_NE(s.narrow_phase.contact_pair(s.ground, s.b), nullptr);

    // Removing it again finds nothing.
    s.removed = {s.a};
    s.detect();
    // The second removal adds no event to the three already recorded.
    EXPECT_EQ(s.events.events.size(), 3u);
}

TEST(NarrowPhasePairs, ASensorChangeMovesThePairsToTheOtherGraphInTheNextStep) {
    Stack s;
    s.pair(s.ground, s.a);
    s.pair(s.a, s.b);
    s.detect();

    s.co(s.a).collider_type = ColliderType::Sensor;
    // Marking alone would not move the pairs; the kColliderType change bit asks for it.
    s.co(s.a).changes |= kColliderType;
    s.touch(s.a);
    s.detect();
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);
    const IntersectionGraph& ig = s.narrow_phase.intersection_graph();
    ASSERT_EQ(ig.graph.edge_count(), 2u);
    EXPECT_TRUE(ig.graph.edge_weight(0).intersecting);
    EXPECT_TRUE(ig.graph.edge_weight(1).intersecting);

    // Back to solid: removed from the intersection graph, added as contacts.
    s.co(s.a).collider_type = ColliderType::Solid;
    s.co(s.a).changes |= kColliderType;
    s.touch(s.a);
    s.detect();
    EXPECT_EQ(ig.graph.edge_count(), 0u);
    EXPECT_GT(s.solver_contact_count(s.ground, s.a), 0u);
    EXPECT_GT(s.solver_contact_count(s.a, s.b), 0u);
    // The re-added pair keeps the (a, b) order of the original pair event.
    EXPECT_EQ(s.contact(s.a, s.b).collider1, s.a);
}

TEST(NarrowPhasePairs, AChangedColliderWakesItsBodyAndWhatItTouches) {
    Stack s;
    s.pair(s.a, s.b);
    s.detect();
    for (ColliderHandle c : {s.a, s.b}) s.rb(s.parent_of(c)).activation = {.time_since_can_sleep = 2, .sleeping = true};
    s.touch(s.a);
    // Called directly without detect(), so the change words stay set for the later calls.
    s.narrow_phase.handle_user_changes(&s.islands, s.modified, {}, s.colliders, s.bodies, s.events);
    for (ColliderHandle c : {s.a, s.b}) {
        EXPECT_FALSE(s.rb(s.parent_of(c)).is_sleeping());
        EXPECT_EQ(s.rb(s.parent_of(c)).activation.time_since_can_sleep, 0.0f);
    }

    // Without an island manager nothing wakes; a change of local mass alone
    // is not the narrow phase's business.
    for (ColliderHandle c : {s.a, s.b}) s.rb(s.parent_of(c)).activation.sleeping = true;
    // With no island manager, even the marked a is not woken.
    s.narrow_phase.handle_user_changes(nullptr, s.modified, {}, s.colliders, s.bodies, s.events);
    // A change word holding only these two bits does not wake the body.
    s.co(s.a).changes = kColliderModified | kColliderLocalMassProperties;
    s.narrow_phase.handle_user_changes(&s.islands, s.modified, {}, s.colliders, s.bodies, s.events);
    EXPECT_TRUE(s.rb(s.parent_of(s.a)).is_sleeping());
}

TEST(ContactPair, TheDeepestContactIsTheFirstSmallestDistanceOverAllManifolds) {
    ContactPair pair({0, 0}, {1, 0});
    // No manifolds and three empty manifolds both give no deepest contact.
    EXPECT_FALSE(pair.find_deepest_contact());
    pair.manifolds.resize(3);
    EXPECT_FALSE(pair.find_deepest_contact());
    const auto point = [](Real dist) {
        ManifoldPoint p;
        p.dist = dist;
        return p;
    };
    pair.manifolds[0].points = {point(0.1f), point(-0.2f), point(-0.2f)};
    pair.manifolds[2].points = {point(-0.2f), point(-0.3f)};
    // Manifold 2's -0.3 is smallest over all manifolds.
    auto deepest = pair.find_deepest_contact();
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->manifold, &pair.manifolds[2]);
    EXPECT_EQ(deepest->point, &pair.manifolds[2].points[1]);
    pair.manifolds[2].points[1].dist = -0.2f;
    // With every minimum at -0.2, the first in order wins: manifold 0, point 1, ahead of point 2
    // and manifold 2's point 0.
    deepest = pair.find_deepest_contact();
    EXPECT_EQ(deepest->point, &pair.manifolds[0].points[1]);

    pair.has_active_contact = true;
    pair.workspace = std::make_unique<geometry::TrimeshShapeCache>();
    pair.clear();
    EXPECT_TRUE(pair.manifolds.empty());
    EXPECT_FALSE(pair.has_active_contact);
    EXPECT_EQ(pair.workspace, nullptr);
}

}  // namespace
}  // namespace corvane::dynamics
