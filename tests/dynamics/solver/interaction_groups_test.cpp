/*
 * Checks how contact manifolds and joints are sorted into groups of four and one-by-one leftovers.
 * Each table case registers its interactions in a fresh SolverScene, calls group_manifolds or
 * group_joints once, and compares grouped_indices and ungrouped_indices with the expected lists.
 * After every call all body masks must be empty again. Further tests cover running out of buckets,
 * calls that append to the lists, a fixed body whose stored offset is stale, and stops on broken
 * invariants.
 */
#include "dynamics/solver/interaction_groups.hpp"

#include "dynamics/island/island_manager.hpp"
#include "dynamics/solver/solver_scene.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::kLetterBodies;
using test::SolverScene;
using Indices = std::vector<std::size_t>;

// One table row: a trace name, the interaction specs in registration order, and the expected
// lists, holding indices as the scene returned them.
struct GroupingCase {
    const char* name;
    std::vector<std::string> interactions;
    Indices grouped;
    Indices ungrouped;
};

// Each grouping call must leave every body mask empty; a leftover bit would block that body's
// bucket in the next call.
void expect_masks_zero(const InteractionGroups& groups) {
    for (const BucketMask& m : groups.body_masks()) EXPECT_TRUE(m.empty());
}

// Each case in a fresh scene; `group` adds the case's interactions and groups
// them once.
template <std::size_t N, class Group>
void run_table(const GroupingCase (&cases)[N], Group group) {
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene per case keeps indices starting at 0 and the letter bodies at their usual
        // offsets.
        SolverScene scene;
        InteractionGroups groups;
        group(scene, groups, c.interactions);
        EXPECT_EQ(groups.grouped_indices, c.grouped);
        EXPECT_EQ(groups.ungrouped_indices, c.ungrouped);
        expect_masks_zero(groups);
    }
}

TEST(InteractionGroups, ManifoldGroupingTable) {
    // For example, in the count case the four two-contact manifolds fill one group as 1 to 4,
    // while the two three-contact ones never find a partner and end up ungrouped as 0 and 5.
    const GroupingCase cases[] = {
        {"four disjoint dynamic pairs form one group in list order",
         {"AB:2", "CD:2", "EF:2", "GH:2"}, {0, 1, 2, 3}, {}},
        {"four manifolds of one body take buckets 0 to 3 and stay one by one",
         {"AB:1", "AC:1", "AD:1", "AE:1"}, {}, {0, 1, 2, 3}},
        {"four bodies on one fixed body group: the fixed side has no mask",
         {"A#:4", "#B:4", "C#:4", "D-:4"}, {0, 1, 2, 3}, {}},
        {"different solver-contact counts never share a group; passes by count",
         {"AB:3", "CD:2", "EF:2", "GH:2", "IJ:2", "KL:3"}, {1, 2, 3, 4}, {0, 5}},
        {"no dynamic side, or no solver contact: in neither list",
         {"##:2", "#-:2", "-#:1", "AB:0", "CD:0"}, {}, {}},
        {"leftovers in bucket order, not list order",
         {"AB:1", "AC:1", "CD:1"}, {}, {0, 2, 1}},
        {"a completed bucket stays in its bodies' masks",
         {"AB:1", "CD:1", "EF:1", "GH:1", "IJ:1", "AK:1"}, {0, 1, 2, 3}, {4, 5}},
        {"a group completes while another bucket waits",
         {"AB:2", "AC:2", "DE:2", "FG:2", "HI:2", "JK:2"}, {0, 2, 3, 4}, {1, 5}},
        {"an empty list", {}, {}, {}},
    };
    // Registers each spec, then groups the whole list over an island of the letter bodies.
    run_table(cases, [](SolverScene& scene, InteractionGroups& groups, const std::vector<std::string>& specs) {
        Indices list;
        for (const std::string& spec : specs) list.push_back(scene.manifold(spec));
        groups.group_manifolds(kLetterBodies, scene.bodies, scene.manifolds, list);
    });
}

TEST(InteractionGroups, JointGroupingTable) {
    // With motors or limits, joints 0 and 2 go straight to the ungrouped list. The four plain
    // joints fill a group as 1, 3, 4, 5.
    const GroupingCase cases[] = {
        {"four spherical joints on disjoint pairs form one group", {"AB:07", "CD:07", "EF:07", "GH:07"},
         {0, 1, 2, 3}, {}},
        {"limits and motors go one by one at once, in list order",
         {"AB:07m", "CD:07", "EF:07l", "GH:07", "IJ:07", "KL:07"}, {1, 3, 4, 5}, {0, 2}},
        {"joints of different locked axes never share a bucket",
         {"AB:07", "CD:3f", "EF:07", "GH:07", "IJ:07"}, {0, 2, 3, 4}, {1}},
        {"one-body joints group: the fixed body has no mask", {"#A:07", "B#:07", "#C:07", "D#:07"}, {0, 1, 2, 3},
         {}},
        {"a joint between two fixed bodies lands in neither list", {"##:07", "##:07m"}, {}, {}},
        {"a body's joints stay apart", {"AB:07", "BC:07", "CD:07", "DE:07"}, {}, {0, 2, 1, 3}},
    };
    run_table(cases, [](SolverScene& scene, InteractionGroups& groups, const std::vector<std::string>& specs) {
        Indices list;
        for (const std::string& spec : specs) list.push_back(scene.joint(spec));
        groups.group_joints(kLetterBodies, scene.bodies, scene.joint_edges, list);
    });
}

TEST(InteractionGroups, AllBucketsTakenAndConflictingSendsTheNextStraightToTheList) {
    // 129 manifolds of body A with 129 other bodies: each takes a fresh
    // bucket until all 128 hold one; the last cannot be placed at all.
    SolverScene scene;
    Indices list;
    // Body A sits at offset 0, and its 129 partners sit at offsets 1 to 129.
    const std::size_t bodies = 130;
    for (std::size_t i = 0; i < 129; ++i) list.push_back(scene.manifold("A#:1"));
    // Give each manifold its own second dynamic body at offsets 1 to 129.
    for (std::size_t i = 0; i < 129; ++i) {
        scene.manifolds[i]->data.body2 = test::insert_at_offset(scene.bodies, RigidBodyBuilder::dynamic().build(), i + 1);
    }
    InteractionGroups groups;
    groups.group_manifolds(bodies, scene.bodies, scene.manifolds, list);
    // Brace initialisation gives a one-element vector holding 128, not 128 elements. The
    // unplaceable manifold is listed first, then the 128 waiting buckets drain in bucket order.
    Indices expected{128};
    for (std::size_t i = 0; i < 128; ++i) expected.push_back(i);
    EXPECT_TRUE(groups.grouped_indices.empty());
    EXPECT_EQ(groups.ungrouped_indices, expected);
}

// Two calls on the same list give the same results twice in a row, so nothing carries over from
// the first. An empty list adds nothing.
TEST(InteractionGroups, CallsAppendAndKeepNoStateBetweenThem) {
    SolverScene scene;
    const Indices list = {scene.manifold("AB:1"), scene.manifold("CD:1"), scene.manifold("EF:1"),
                          scene.manifold("GH:1"), scene.manifold("AC:1")};
    InteractionGroups groups;
    groups.group_manifolds(kLetterBodies, scene.bodies, scene.manifolds, list);
    groups.group_manifolds(kLetterBodies, scene.bodies, scene.manifolds, list);
    EXPECT_EQ(groups.grouped_indices, (Indices{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(groups.ungrouped_indices, (Indices{4, 4}));
    groups.group_manifolds(kLetterBodies, scene.bodies, scene.manifolds, {});
    EXPECT_EQ(groups.ungrouped_indices, (Indices{4, 4}));
    expect_masks_zero(groups);
}

TEST(InteractionGroups, JointOfABodyTurnedFixedReadsNoStaleMask) {
    // A body that was dynamic at offset 40 of a big island is made fixed: its
    // stored offset stays 40. Jointed to the bodies of a two-body island, it
    // has no mask there, and its joints group as one-body joints.
    RigidBodySet bodies;
    const RigidBodyHandle anchor = test::insert_at_offset(bodies, RigidBodyBuilder::dynamic().build(), 40);
    bodies.get_mut(anchor)->set_body_type(RigidBodyType::Fixed, false);
    ASSERT_EQ(bodies[anchor].ids.active_set_offset, 40u);

    IslandManager islands;
    std::vector<JointEdge> edges;
    Indices list;
    for (std::size_t offset = 0; offset < 2; ++offset) {
        JointEdge edge;
        edge.weight.data = GenericJoint::spherical();
        edge.weight.body1 = anchor;
        edge.weight.body2 = test::insert_at_offset(bodies, RigidBodyBuilder::dynamic().build(), offset);
        islands.active_dynamic_set.push_back(edge.weight.body2);
        edges.push_back(edge);
        list.push_back(offset);
    }
    // Island 0 is the range between entries 0 and 2. Island 1 would need a third entry, which is
    // why the second call below stops.
    islands.active_islands = {0, 2};
    InteractionGroups groups;
    // Both joints sit in one bucket that never fills to four, so they end up ungrouped in bucket
    // order.
    groups.group_joints(0, islands, bodies, edges, list);
    EXPECT_TRUE(groups.grouped_indices.empty());
    EXPECT_EQ(groups.ungrouped_indices, (Indices{0, 1}));
    // An island the manager does not have.
    EXPECT_STOPS_WITH(groups.group_joints(1, islands, bodies, edges, list),
                      "index out of bounds: the len is 2 but the index is 2");
}

TEST(InteractionGroups, BrokenInvariantsStop) {
    SolverScene scene;
    const std::size_t ab = scene.manifold("AB:1");
    InteractionGroups groups;
    // A dynamic body whose offset lies beyond the island.
    EXPECT_STOPS_WITH(groups.group_manifolds(1, scene.bodies, scene.manifolds, Indices{ab}),
                      "index out of bounds: the len is 1 but the index is 1");
    // Empties the lists before the next stopping call.
    groups.clear_lists();
    EXPECT_STOPS_WITH(groups.group_manifolds(kLetterBodies, scene.bodies, scene.manifolds, Indices{7}),
                      "index out of bounds: the len is 1 but the index is 7");

    const std::size_t joint = scene.joint("AB:40");
    EXPECT_STOPS_WITH(groups.group_joints(kLetterBodies, scene.bodies, scene.joint_edges, Indices{joint}),
                      "index out of bounds: the len is 64 but the index is 64");

    // With no bodies at all, looking up the manifold's bodies fails.
    RigidBodySet empty;
    EXPECT_STOPS_WITH(groups.group_manifolds(kLetterBodies, empty, scene.manifolds, Indices{ab}),
                      "No element at index");
}

}  // namespace
}  // namespace corvane::dynamics
