/*
 * Unit tests for incremental Qbvh updates: how insertion fills leaf lanes and overflows the root,
 * how removal clears lanes, how refit replaces or keeps lane boxes and reports changed nodes, and
 * how rebalance rebuilds the upper tree. Trees come from either inserted, which records boxes in a
 * Boxes map that later refits read, or rebuild from dense cubes. Each test then reads the node
 * array, proxies, flags, dirty list and free list directly, and checks lookups through
 * collect_overlapping_leaves. From the expected boxes, cube's second argument is a half-extent
 * that defaults to 1.
 */
#include "geometry/partitioning/qbvh.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/partitioning/qbvh_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>

namespace corvane::geometry {
namespace {

using test::box;
using test::cube;
using test::dense;
using test::expect_box_eq;
using test::lanes;

using Tree = Qbvh<std::uint32_t>;

// Boxes that a test moves around, looked up by datum.
struct Boxes {
    std::map<std::uint32_t, Aabb> of;
    // at throws for a datum the test never gave a box, so a refit that asks for one fails loudly.
    Aabb operator()(std::uint32_t d) const { return of.at(d); }
};

// The tree itself gets no boxes here; they reach it only through a later refit with the same
// Boxes.
Tree inserted(std::uint32_t n, Boxes& boxes, const std::function<Aabb(std::uint32_t)>& box_of) {
    Tree tree;
    for (std::uint32_t i = 0; i < n; ++i) {
        boxes.of[i] = box_of(i);
        tree.insert_or_mark_dirty(i, i);
    }
    return tree;
}

std::vector<std::uint32_t> overlapping(const Tree& tree, const Aabb& query) {
    std::vector<std::uint32_t> out;
    tree.collect_overlapping_leaves(query, out);
    return test::sorted(out);
}

// Large enough to overlap every box the tests create.
const Aabb kEverywhere = box(Vector3::Constant(-1e6f), Vector3::Constant(1e6f));

// Node 0 is a pseudo-root, never a leaf, whose lane 0 points at leaf node 1; proxies grow to datum
// 3 plus one, and the unused lower slots stay detached.
TEST(QbvhInsert, FirstInsertionMakesRootAndLeaf) {
    Tree tree;
    tree.insert_or_mark_dirty(3, 3);
    ASSERT_EQ(tree.nodes().size(), 2u);
    EXPECT_EQ(tree.nodes()[0].children, lanes(1));
    EXPECT_EQ(tree.nodes()[0].flags, 0);
    EXPECT_EQ(tree.nodes()[1].children, lanes(3));
    EXPECT_EQ(tree.nodes()[1].parent, (QbvhNodeLane{0, 0}));
    EXPECT_EQ(tree.nodes()[1].flags, QbvhNodeFlags::LEAF | QbvhNodeFlags::DIRTY);
    EXPECT_EQ(tree.proxies().size(), 4u);
    EXPECT_EQ(tree.proxies()[3].node, (QbvhNodeLane{1, 0}));
    EXPECT_TRUE(tree.proxies()[0].is_detached());
    // Marking it again queues nothing twice.
    tree.insert_or_mark_dirty(3, 3);
    EXPECT_EQ(std::vector<std::uint32_t>(tree.dirty_nodes().begin(), tree.dirty_nodes().end()),
              std::vector<std::uint32_t>{1});
}

// Five data fill leaf 1 with 0 to 3 and open leaf 2 in root lane 1; sixteen fill the root's four
// leaves; the seventeenth moves leaves 1 to 4 under a new inner node 5 in root lane 0 and starts
// leaf 6 in lane 1; datum 20 then opens leaf 7 in lane 2.
TEST(QbvhInsert, FullLeavesSpillIntoTheNextRootLaneThenOverflowOneLevelDown) {
    Boxes boxes;
    Tree tree = inserted(5, boxes, [](std::uint32_t i) { return cube({Real(i), 0, 0}); });
    EXPECT_EQ(tree.nodes()[1].children, lanes(0, 1, 2, 3));
    EXPECT_EQ(tree.nodes()[2].children, lanes(4));
    EXPECT_EQ(tree.nodes()[2].parent, (QbvhNodeLane{0, 1}));
    EXPECT_EQ(tree.nodes()[0].children, lanes(1, 2));

    for (std::uint32_t i = 5; i < 16; ++i) tree.insert_or_mark_dirty(i, i);
    EXPECT_EQ(tree.nodes()[0].children, lanes(1, 2, 3, 4));
    tree.insert_or_mark_dirty(16, 16);
    ASSERT_EQ(tree.nodes().size(), 7u);
    EXPECT_EQ(tree.nodes()[0].children, lanes(5, 6));
    EXPECT_EQ(tree.nodes()[5].children, lanes(1, 2, 3, 4));
    EXPECT_EQ(tree.nodes()[5].parent, (QbvhNodeLane{0, 0}));
    EXPECT_FALSE(tree.nodes()[5].is_leaf());
    for (std::uint8_t k = 0; k < 4; ++k) EXPECT_EQ(tree.nodes()[1 + k].parent, (QbvhNodeLane{5, k}));
    EXPECT_EQ(tree.nodes()[6].children, lanes(16));
    EXPECT_EQ(tree.nodes()[6].parent, (QbvhNodeLane{0, 1}));
    EXPECT_EQ(tree.nodes()[6].flags, QbvhNodeFlags::LEAF | QbvhNodeFlags::DIRTY);
    EXPECT_EQ(tree.proxies()[16].node, (QbvhNodeLane{6, 0}));

    for (std::uint32_t i = 17; i < 21; ++i) tree.insert_or_mark_dirty(i, i);
    EXPECT_EQ(tree.nodes()[6].children, lanes(16, 17, 18, 19));
    EXPECT_EQ(tree.nodes()[0].children, lanes(5, 6, 7));
    EXPECT_EQ(tree.nodes()[7].children, lanes(20));

    // inserted recorded only data 0 to 4, so the rest need boxes before the refit reads them.
    for (std::uint32_t i = 5; i < 21; ++i) boxes.of[i] = cube({Real(i), 0, 0});
    QbvhUpdateBuffers buffers;
    tree.refit(0, buffers, boxes);
    EXPECT_TRUE(tree.dirty_nodes().empty());
    // After a refit, each inner lane equals its child's enclosing box exactly, and empty lanes
    // hold the empty box.
    for (std::size_t id = 0; id < tree.nodes().size(); ++id) {
        const QbvhNode& node = tree.nodes()[id];
        if (node.is_leaf()) continue;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t child = node.children[k];
            expect_box_eq(node.simd_aabb.extract_lane(k),
                          child == kQbvhNone ? Aabb::new_empty() : tree.nodes()[child].simd_aabb.enclosing_aabb());
        }
    }
    std::vector<std::uint32_t> all(21);
    std::iota(all.begin(), all.end(), 0u);
    EXPECT_EQ(overlapping(tree, kEverywhere), all);
}

// The overflow moves four refitted leaves under a new inner node; each datum must still be found
// alone by its own small box, so that node's lanes must carry the old refitted boxes without
// another refit.
TEST(QbvhInsert, OverflowKeepsRefittedDataFindableBeforeTheNextRefit) {
    Boxes boxes;
    Tree tree = inserted(16, boxes, [](std::uint32_t i) { return cube({Real(3 * i), 0, 0}); });
    QbvhUpdateBuffers buffers;
    tree.refit(0, buffers, boxes);
    tree.insert_or_mark_dirty(16, 16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(overlapping(tree, cube({Real(3 * i), 0, 0}, 0.1f)), std::vector<std::uint32_t>{i});
    }
}

// Removing datum 1 empties lane 1 of leaf node 1, marks the leaf dirty and detaches the proxy,
// whose data becomes kQbvhNone.
TEST(QbvhRemove, ClearsTheLaneOnceAndIgnoresTheRest) {
    Tree tree;
    tree.rebuild(dense({cube({0, 0, 0}), cube({5, 0, 0})}), true, 0);
    tree.remove(1);
    EXPECT_EQ(tree.nodes()[1].children, lanes(0));
    EXPECT_TRUE(tree.nodes()[1].is_dirty());
    EXPECT_TRUE(tree.proxies()[1].is_detached());
    EXPECT_EQ(tree.proxies()[1].data, kQbvhNone);
    // The stale lane box stays but its datum is never offered.
    expect_box_eq(tree.nodes()[1].simd_aabb.extract_lane(1), cube({5, 0, 0}));
    EXPECT_TRUE(overlapping(tree, cube({5, 0, 0})).empty());

    // A second removal and an id with no proxy change nothing and queue nothing, and an empty tree
    // stays without nodes.
    tree.remove(1);
    tree.remove(40);
    EXPECT_EQ(tree.dirty_nodes().size(), 1u);
    EXPECT_EQ(tree.nodes()[1].children, lanes(0));
    Tree empty;
    empty.remove(0);
    EXPECT_TRUE(empty.nodes().empty());
}

TEST(QbvhRefit, DataThatStayInsideChangeNothing) {
    Tree tree;
    tree.rebuild(dense({cube({-1, -1, 0}), cube({1, 1, 0}), cube({-2, 2, 0}), cube({2, -2, 0}),
                        cube({-3, -3, 0}), cube({3, 3, 0})}),
                 true, 0);
    Boxes boxes;
    // Half-extent 0.5 about the same centre lies inside the old lane box of half-extent 1.
    boxes.of[3] = cube({2, -2, 0}, 0.5f);
    tree.insert_or_mark_dirty(3, 3);
    QbvhUpdateBuffers buffers;
    // A box still inside its lane needs no change: refit returns zero changed nodes and clears the
    // dirty mark.
    EXPECT_EQ(tree.refit(0, buffers, boxes), 0u);
    for (const QbvhNode& node : tree.nodes()) EXPECT_FALSE(node.is_changed() || node.is_dirty());
    // The lane keeps the larger box it had.
    expect_box_eq(tree.nodes()[4].simd_aabb.extract_lane(0), cube({2, -2, 0}));
}

TEST(QbvhRefit, DataThatLeaveChangeEveryAncestor) {
    Tree tree;
    tree.rebuild(dense({cube({-1, -1, 0}), cube({1, 1, 0}), cube({-2, 2, 0}), cube({2, -2, 0}),
                        cube({-3, -3, 0}), cube({3, 3, 0})}),
                 true, 0);
    Boxes boxes;
    boxes.of[3] = cube({20, -2, 0});
    tree.insert_or_mark_dirty(3, 3);
    QbvhUpdateBuffers buffers;
    // Refit counts each node whose box changed: the leaf, its parent and the pseudo-root, while
    // sibling subtrees 2, 3 and 5 stay unmarked.
    EXPECT_EQ(tree.refit(0, buffers, boxes), 3u);  // leaf 4, node 1, node 0
    for (const std::uint32_t id : {0u, 1u, 4u}) EXPECT_TRUE(tree.nodes()[id].is_changed()) << id;
    for (const std::uint32_t id : {2u, 3u, 5u}) EXPECT_FALSE(tree.nodes()[id].is_changed()) << id;
    expect_box_eq(tree.nodes()[4].simd_aabb.extract_lane(0), cube({20, -2, 0}));
    expect_box_eq(tree.nodes()[1].simd_aabb.extract_lane(2), cube({20, -2, 0}));
    expect_box_eq(tree.nodes()[0].simd_aabb.extract_lane(0), tree.nodes()[1].simd_aabb.enclosing_aabb());
    // Cubes centred at ±3 with half-extent 1 span -4 to 4, and the moved cube raises the upper x
    // bound to 21.
    expect_box_eq(tree.nodes()[0].simd_aabb.extract_lane(0), box({-4, -4, -1}, {21, 4, 1}));
    EXPECT_EQ(overlapping(tree, cube({20, -2, 0}, 0.1f)), std::vector<std::uint32_t>{3});

    // A margin grows every replaced lane.
    boxes.of[3] = cube({40, 0, 0});
    tree.insert_or_mark_dirty(3, 3);
    tree.refit(0.5f, buffers, boxes);
    // The 0.5 margin is added to half-extent 1, giving 1.5.
    expect_box_eq(tree.nodes()[4].simd_aabb.extract_lane(0), cube({40, 0, 0}, 1.5f));
    EXPECT_EQ(tree.refit(0, buffers, boxes), 0u);  // nothing queued

    // Moving back shrinks every ancestor again, up to the pseudo-root.
    boxes.of[3] = cube({2, -2, 0});
    tree.insert_or_mark_dirty(3, 3);
    tree.refit(0, buffers, boxes);
    expect_box_eq(tree.nodes()[1].simd_aabb.extract_lane(2), cube({2, -2, 0}));
    expect_box_eq(tree.nodes()[0].simd_aabb.extract_lane(0), box({-4, -4, -1}, {4, 4, 1}));
}

// 17 inserted cubes with one centre: the walk opens everything (depth below
// 5) and collects 16, 12..15, 8..11, 4..7, 0..3; equal centres halve: 8 | 9,
// then 4 | 4 and 4 | 5, and the five split 2 | 3 into 1 | 1 and 1 | 2. Node
// ids come back from the free list's end (1, 2, ...) before new ones.
TEST(QbvhRebalance, OpensTheUpperTreeAndRebuildsItFromTheWalkOrder) {
    Boxes boxes;
    Tree tree = inserted(17, boxes, [](std::uint32_t) { return cube({0, 0, 0}); });
    QbvhUpdateBuffers buffers;
    tree.refit(0, buffers, boxes);
    tree.rebalance(0, buffers);
    // Ten nodes with an empty free list means every freed id was reused and none is left over.
    ASSERT_EQ(tree.nodes().size(), 10u);
    EXPECT_TRUE(tree.free_list().empty());
    EXPECT_EQ(tree.nodes()[0].children, lanes(1));
    EXPECT_EQ(tree.nodes()[0].flags, 0);
    expect_box_eq(tree.nodes()[0].simd_aabb.extract_lane(0), cube({0, 0, 0}));
    expect_box_eq(tree.root_aabb(), cube({0, 0, 0}));
    EXPECT_EQ(tree.nodes()[1].children, lanes(2, 3, 4, 5));
    EXPECT_EQ(tree.nodes()[2].children, lanes(16, 12, 13, 14));
    EXPECT_EQ(tree.nodes()[3].children, lanes(15, 8, 9, 10));
    EXPECT_EQ(tree.nodes()[4].children, lanes(11, 4, 5, 6));
    EXPECT_EQ(tree.nodes()[5].children, lanes(6, 7, 8, 9));
    EXPECT_EQ(tree.nodes()[6].children, lanes(7));
    EXPECT_EQ(tree.nodes()[7].children, lanes(0));
    EXPECT_EQ(tree.nodes()[8].children, lanes(1));
    EXPECT_EQ(tree.nodes()[9].children, lanes(2, 3));
    for (std::uint32_t id = 1; id < 10; ++id) {
        EXPECT_FALSE(tree.nodes()[id].is_changed());
        // Only node 1 and node 5 are inner; every other node is a leaf.
        EXPECT_EQ(tree.nodes()[id].is_leaf(), id != 1 && id != 5) << id;
    }
    EXPECT_EQ(tree.proxies()[3].node, (QbvhNodeLane{9, 1}));
    // Datum 3's proxy and leaf 9's parent both point at the lanes where the rebuilt tree seated
    // them.
    EXPECT_EQ(tree.nodes()[9].parent, (QbvhNodeLane{5, 3}));
}

TEST(QbvhRebalance, SmallGroupsSeatDataInALeafBesideKeptSubtrees) {
    Tree tree;
    tree.rebuild(dense({cube({-1, -1, 0}), cube({1, 1, 0}), cube({-2, 2, 0}), cube({2, -2, 0}),
                        cube({-3, -3, 0}), cube({3, 3, 0})}),
                 true, 0);
    QbvhUpdateBuffers buffers;
    // subtree (node 2), datum 1, subtree (node 3), datum 5
    buffers.item_ids = {2, 1, 3, 5};
    buffers.item_is_leaf = {false, true, false, true};
    buffers.item_boxes = {cube({-2, -2, 0}, 2), cube({1, 1, 0}), cube({-2, 2, 0}), cube({3, 3, 0})};
    std::vector<std::uint32_t> items{0, 1, 2, 3};
    // Four items fit one inner node: the two subtrees take lanes 0 and 2 as they are, and both
    // data share a new leaf in lane 3, each in the lane of its own item position.
    const auto [id, whole] = tree.rebalance_build(items, buffers, 0, 0, 0);
    EXPECT_EQ(id, 6u);
    // The union of the item boxes; the first box has half-extent 2, so z reaches ±2.
    expect_box_eq(whole, box({-4, -4, -2}, {4, 4, 2}));
    const QbvhNode& inner = tree.nodes()[6];
    const QbvhNode& leaf = tree.nodes()[7];
    EXPECT_FALSE(inner.is_leaf());
    EXPECT_EQ(inner.children, lanes(2, kQbvhNone, 3, 7));
    EXPECT_EQ(inner.parent, (QbvhNodeLane{0, 0}));
    expect_box_eq(inner.simd_aabb.extract_lane(1), Aabb::new_empty());
    // The leaf lane is the union of the cubes at (1,1) and (3,3), from 0 to 4 with z at ±1.
    expect_box_eq(inner.simd_aabb.extract_lane(3), box({0, 0, -1}, {4, 4, 1}));
    EXPECT_EQ(leaf.flags, QbvhNodeFlags::LEAF);
    EXPECT_EQ(leaf.children, lanes(kQbvhNone, 1, kQbvhNone, 5));
    EXPECT_EQ(leaf.parent, (QbvhNodeLane{6, 3}));
    EXPECT_EQ(tree.nodes()[2].parent, (QbvhNodeLane{6, 0}));
    EXPECT_EQ(tree.nodes()[3].parent, (QbvhNodeLane{6, 2}));
    EXPECT_EQ(tree.proxies()[1].node, (QbvhNodeLane{7, 1}));
    EXPECT_EQ(tree.proxies()[5].node, (QbvhNodeLane{7, 3}));

    std::vector<std::uint32_t> none;
    // An empty item list builds no node and returns kQbvhNone with an empty box.
    const auto [nothing, empty] = tree.rebalance_build(none, buffers, 0, 0, 0);
    EXPECT_EQ(nothing, kQbvhNone);
    expect_box_eq(empty, Aabb::new_empty());
}

TEST(QbvhRebalance, ATooDeepTreeIsRebuiltFlat) {
    // Every twelve insertions past the first sixteen overflow the root once
    // more, so 200 insertions nest leaves deeper than the limit.
    Boxes boxes;
    // A 17-wide grid with unit spacing and half-extent 0.25, so no two data overlap.
    Tree tree = inserted(200, boxes, [](std::uint32_t i) { return cube({Real(i % 17), Real(i / 17), 0}, 0.25f); });
    QbvhUpdateBuffers buffers;
    tree.refit(0, buffers, boxes);
    const auto lanes_before = tree.collect_leaf_lanes();
    tree.rebalance(0, buffers);
    EXPECT_TRUE(tree.free_list().empty());
    Tree fresh;
    // Rebuilding from the same leaf lanes gives the flat layout the rebalance must match node for
    // node.
    fresh.rebuild(test::PairList{lanes_before, lanes_before.size()}, true, 0);
    ASSERT_EQ(tree.nodes().size(), fresh.nodes().size());
    for (std::size_t id = 0; id < fresh.nodes().size(); ++id) {
        EXPECT_EQ(tree.nodes()[id].children, fresh.nodes()[id].children) << id;
    }
    for (std::uint32_t i = 0; i < 200; ++i) {
        // A half-extent of 0.1 around each centre stays clear of every neighbour, so each datum
        // must come back alone.
        EXPECT_EQ(overlapping(tree, cube({Real(i % 17), Real(i / 17), 0}, 0.1f)), std::vector<std::uint32_t>{i});
    }
}

TEST(QbvhRebalance, DataWaitingForRefitStayQueuedAcrossARebalance) {
    Boxes boxes;
    Tree tree = inserted(30, boxes, [](std::uint32_t i) { return cube({Real(4 * i), 0, 0}); });
    QbvhUpdateBuffers buffers;
    tree.refit(0, buffers, boxes);
    tree.rebalance(0, buffers);
    // Three new data and one move, then a rebalance before the refit.
    for (std::uint32_t i = 30; i < 33; ++i) {
        // New data sit at y of 50 and datum 7 moves to y of -60, far from every lane, so only a
        // refit after the rebalance can make them findable.
        boxes.of[i] = cube({Real(4 * i), 50, 0});
        tree.insert_or_mark_dirty(i, i);
    }
    boxes.of[7] = cube({0, -60, 0});
    tree.insert_or_mark_dirty(7, 7);
    tree.rebalance(0, buffers);
    tree.refit(0, buffers, boxes);
    // Each datum is queried by its current box and only its presence is required, because a query
    // may also hit neighbours.
    for (const auto& [i, b] : boxes.of) {
        const auto found = overlapping(tree, b);
        EXPECT_TRUE(std::find(found.begin(), found.end(), i) != found.end()) << i;
    }
}

}  // namespace
}  // namespace corvane::geometry
