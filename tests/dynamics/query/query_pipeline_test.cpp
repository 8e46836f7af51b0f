/*
 * Checks how QueryPipeline keeps its tree of collider boxes in step with a ColliderSet. The
 * ThreeCubes fixture inserts three cubes and passes their handles to update_incremental. The tests
 * then read the root box, the proxies indexed by slot, and what collect_overlapping_leaves finds
 * after moves, removals, bogus handles and re-insertion. Passing false as the last argument only
 * marks nodes dirty, so refit_and_rebalance must run before any box is valid. A fresh pipeline,
 * and the one inside a CcdSolver, both start with an empty tree and an inverted root box.
 */
#include "dynamics/query/query_pipeline.hpp"

#include "dynamics/ccd/ccd_solver.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace corvane::dynamics {
namespace {

using geometry::Aabb;
using ColliderHandles = std::vector<ColliderHandle>;

// The largest finite float. An empty or unrefitted tree reports its root with mins at +kMax and
// maxs at -kMax, which is how these tests recognise a root that holds no box.
constexpr Real kMax = 3.4028235e38f;

// Tolerance 0 makes the inverted bounds exact. Having no nodes, proxies or dirty marks shows
// nothing was allocated ahead of the first update.
void expect_inverted_root(const QueryPipeline& pipeline) {
    EXPECT_TRUE(pipeline.tree.nodes().empty());
    EXPECT_TRUE(pipeline.tree.proxies().empty());
    EXPECT_TRUE(pipeline.tree.dirty_nodes().empty());
    test::expect_near(pipeline.tree.root_aabb().mins, Vector3(kMax, kMax, kMax), 0);
    test::expect_near(pipeline.tree.root_aabb().maxs, Vector3(-kMax, -kMax, -kMax), 0);
}

TEST(QueryPipeline, AFreshPipelineHasAnEmptyTreeAndTheDefaultDispatcher) {
    const QueryPipeline pipeline;
    expect_inverted_root(pipeline);
    ASSERT_NE(pipeline.query_dispatcher, nullptr);
    // A use count of 1 means this pipeline holds the only reference to its dispatcher. The
    // CcdSolver check below shows that each pipeline builds its own dispatcher instead of sharing
    // one.
    EXPECT_EQ(pipeline.query_dispatcher.use_count(), 1);
    // The bit pattern is compared so that the exact default float is pinned, not merely a nearby
    // value.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(pipeline.dilation_factor), 0x3c23d70au);

    const CcdSolver solver;
    expect_inverted_root(solver.query_pipeline);
    EXPECT_NE(solver.query_pipeline.query_dispatcher, pipeline.query_dispatcher);
}

// Three parentless unit cubes in a row along x, at 0, 10 and 20.
class ThreeCubes : public ::testing::Test {
protected:
    // Half extents of 0.5 give each cube a box 1 wide. Spacing them 10 apart means a box from
    // around_x never touches two cubes.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            Collider cube = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f).build();
            cube.position.translation = Vector3(Real(10 * i), 0, 0);
            cubes.push_back(colliders.insert(cube));
        }
    }

    // Returns the handles stored in every leaf whose box intersects the given box, in the order
    // the tree yields them.
    ColliderHandles overlapping(const Aabb& box) const {
        ColliderHandles found;
        pipeline.tree.collect_overlapping_leaves(box, found);
        return found;
    }

    // A box 2 wide centred on (x, 0, 0). It meets a unit cube only if the cube's centre lies
    // within 1.5 of x along x, so around_x(10) hits the middle cube alone.
    static Aabb around_x(Real x) { return {Vector3(x - 1, -1, -1), Vector3(x + 1, 1, 1)}; }

    ColliderSet colliders;
    ColliderHandles cubes;
    QueryPipeline pipeline;
};

TEST_F(ThreeCubes, TheRootBoxFollowsInsertionMoveAndRemoval) {
    // With refit set to true the boxes are computed at once, so the root is the union of the three
    // cubes: x runs from -0.5 to 20.5.
    pipeline.update_incremental(colliders, cubes, {}, true);
    test::expect_near(pipeline.tree.root_aabb().mins, Vector3(-0.5f, -0.5f, -0.5f), 0);
    test::expect_near(pipeline.tree.root_aabb().maxs, Vector3(20.5f, 0.5f, 0.5f), 0);
    // The tree is keyed by slot index.
    for (const ColliderHandle cube : cubes) {
        ASSERT_LT(cube.index, pipeline.tree.proxies().size());
        EXPECT_EQ(pipeline.tree.proxies()[cube.index].data, cube);
        // Each cube's slot index doubles as its position index here, which holds because inserting
        // into an empty set gave slots 0, 1 and 2.
        EXPECT_EQ(overlapping(around_x(Real(10 * cube.index))), ColliderHandles{cube});
    }

    // index_mut_internal moves the collider without telling the pipeline. The tree only sees the
    // move because cubes[2] is then listed as modified, after which the root's maxs.x becomes
    // 30.5.
    colliders.index_mut_internal(cubes[2]).position.translation.x() = 30;
    pipeline.update_incremental(colliders, ColliderHandles{cubes[2]}, {}, true);
    EXPECT_EQ(pipeline.tree.root_aabb().maxs.x(), 30.5f);
    EXPECT_TRUE(overlapping(around_x(20)).empty());
    EXPECT_EQ(overlapping(around_x(30)), ColliderHandles{cubes[2]});

    // The third argument lists removed handles. The proxy slot stays in place but is detached, and
    // the wide box still finds the two remaining cubes.
    pipeline.update_incremental(colliders, {}, ColliderHandles{cubes[1]}, true);
    EXPECT_TRUE(overlapping(around_x(10)).empty());
    EXPECT_TRUE(pipeline.tree.proxies()[cubes[1].index].is_detached());
    EXPECT_EQ(overlapping(Aabb{Vector3(-100, -1, -1), Vector3(100, 1, 1)}).size(), 2u);
}

TEST_F(ThreeCubes, WithoutRefitOnlyTheMarksChange) {
    // With refit false the leaves are inserted and marked dirty, but no box is computed, so the
    // root stays inverted (mins.x above maxs.x).
    pipeline.update_incremental(colliders, cubes, {}, false);
    EXPECT_FALSE(pipeline.tree.dirty_nodes().empty());
    EXPECT_GT(pipeline.tree.root_aabb().mins.x(), pipeline.tree.root_aabb().maxs.x());

    // Refitting reads the colliders' current boxes and empties the dirty list, which brings the
    // root to the three-cube union.
    pipeline.refit_and_rebalance(colliders);
    EXPECT_TRUE(pipeline.tree.dirty_nodes().empty());
    EXPECT_EQ(pipeline.tree.root_aabb().maxs.x(), 20.5f);
}

TEST_F(ThreeCubes, HandlesThatNameNothingAreIgnored) {
    pipeline.update_incremental(colliders, cubes, {}, true);
    const auto nodes_before = pipeline.tree.nodes().size();

    // Never in the tree: a slot beyond the proxies, and a stale generation
    // offered as modified.
    const ColliderHandles stale{ColliderHandle{cubes[0].index, 5}, ColliderHandle{77, 0}};
    // A generation of 5 on slot 0, and slot 77 beyond the proxies, both match no collider. The
    // node count is unchanged and cube 0 is still found, so these handles were skipped rather than
    // replacing slot 0's leaf.
    pipeline.update_incremental(colliders, stale, ColliderHandles{ColliderHandle{77, 0}}, true);
    EXPECT_EQ(pipeline.tree.nodes().size(), nodes_before);
    EXPECT_EQ(overlapping(around_x(0)), ColliderHandles{cubes[0]});
}

TEST_F(ThreeCubes, ASlotRemovedAndOfferedAgainGetsAFreshLeaf) {
    pipeline.update_incremental(colliders, cubes, {}, true);
    const ColliderHandles first{cubes[0]};
    // The same handle is offered as both modified and removed in one call. The slot ends up
    // attached, with a single leaf.
    pipeline.update_incremental(colliders, first, first, true);
    EXPECT_FALSE(pipeline.tree.proxies()[cubes[0].index].is_detached());
    EXPECT_EQ(overlapping(around_x(0)), ColliderHandles{cubes[0]});
    // Exactly one lane of the tree holds it.
    std::size_t lanes = 0;
    // Counting entries equal to the slot index across all leaf nodes would catch a stale leaf left
    // behind next to the fresh one.
    for (const geometry::QbvhNode& node : pipeline.tree.nodes()) {
        if (node.is_leaf()) lanes += std::count(node.children.begin(), node.children.end(), cubes[0].index);
    }
    EXPECT_EQ(lanes, 1u);
}

TEST_F(ThreeCubes, ARefitOverALeafWhoseColliderIsGoneStops) {
    pipeline.update_incremental(colliders, cubes, {}, true);
    // A leaf marked for a collider of another generation: its box cannot be had.
    pipeline.tree.insert_or_mark_dirty(cubes[1].index, ColliderHandle{cubes[1].index, 9});
    EXPECT_STOPS_WITH(pipeline.refit_and_rebalance(colliders), "No element at index");
}

}  // namespace
}  // namespace corvane::dynamics
