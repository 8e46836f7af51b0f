/*
 * Exercises the walks over a built tree: the depth-first walk with its own stack or a caller's
 * stack, the best-first walk with its cost cap and early stop, and the collection of data whose
 * boxes overlap a query. Two visitors are used: Recorder logs what a depth-first walk offers, and
 * NearestBox weighs lanes by their distance to a point. Most cases run on the six-cube tree, whose
 * four leaves sit in lanes 0 to 3 of node 1, so the expected orders follow from that layout. The
 * last tests nest walks, one inside another walk's callback, and compare their results with a
 * brute-force check over the boxes.
 */
#include "geometry/partitioning/qbvh.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/partitioning/qbvh_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace corvane::geometry {
namespace {

using test::box;
using test::cube;
using test::dense;

using Tree = Qbvh<std::uint32_t>;
using Leaf = QbvhLeafData<std::uint32_t>;

// The six-cube tree whose layout the build test pins: node 1 holds leaves
// [0 4], [2], [3], [1 5] in lanes 0 to 3.
Tree six_cube_tree() {
    // Built with the fallback on and no dilation, so the lane boxes are exactly the cubes.
    Tree tree;
    tree.rebuild(dense({cube({-1, -1, 0}), cube({1, 1, 0}), cube({-2, 2, 0}), cube({2, -2, 0}),
                        cube({-3, -3, 0}), cube({3, 3, 0})}),
                 true, 0);
    return tree;
}

// A depth-first visitor that follows the lanes overlapping `query` and
// records every datum it is offered and the kind of every node it sees.
struct Recorder {
    // The query is copied into all four lanes, so one intersects call tests each lane's box
    // against it.
    explicit Recorder(const Aabb& q) : query(SimdAabb::splat(q)) {}

    SimdAabb query;
    std::vector<std::uint32_t> offered;
    std::vector<bool> saw_leaf;
    // The default is the largest size_t, so the walk is never stopped.
    std::size_t stop_after = std::numeric_limits<std::size_t>::max();

    // Receives one node's four lane boxes, and the leaf data when the node is a leaf. The mask of
    // overlapping lanes serves twice: it filters which data are offered, and it tells the walk
    // which children to descend into.
    SimdVisitStatus operator()(const SimdAabb& boxes, const Leaf* leaf) {
        saw_leaf.push_back(leaf != nullptr);
        const Simd4Mask mask = boxes.intersects(query);
        if (leaf != nullptr) {
            for (unsigned k = 0; k < 4; ++k) {
                // A null slot is an empty lane of the leaf.
                if ((*leaf)[k] == nullptr || !mask.lane(k)) continue;
                offered.push_back(*(*leaf)[k]);
                // Returns stop as soon as the count is reached, so the rest of this leaf is not
                // offered either.
                if (offered.size() == stop_after) return SimdVisitStatus::stop();
            }
        }
        return SimdVisitStatus::maybe_continue(mask);
    }
};

TEST(QbvhDepthFirst, OneLeafOffersItsDataInLaneOrder) {
    Tree tree;
    tree.rebuild(dense({cube({0, 0, 0}), cube({4, 0, 0}), cube({8, 0, 0})}), true, 0);
    Recorder r(box({-10, -10, -10}, {10, 10, 10}));
    // Node 0 is the pseudo-root, which is not a leaf, so the visitor sees it before the single
    // leaf.
    EXPECT_TRUE(tree.traverse_depth_first(r));
    EXPECT_EQ(r.saw_leaf, (std::vector<bool>{false, true}));  // node 0, then node 1
    EXPECT_EQ(r.offered, (std::vector<std::uint32_t>{0, 1, 2}));

    // Only lanes whose boxes overlap are offered.
    Recorder narrow(box({3.5, 0, 0}, {3.5, 0, 0}));
    EXPECT_TRUE(tree.traverse_depth_first(narrow));
    EXPECT_EQ(narrow.offered, (std::vector<std::uint32_t>{1}));
}

TEST(QbvhDepthFirst, HigherLanesAreWalkedFirst) {
    const Tree tree = six_cube_tree();
    Recorder r(box({-9, -9, -9}, {9, 9, 9}));
    EXPECT_TRUE(tree.traverse_depth_first(r));
    // Node 1's lanes hold [0 4], [2], [3], [1 5]. Lane 3 is walked first and lane 0 last, while
    // data inside a leaf keep their lane order.
    EXPECT_EQ(r.offered, (std::vector<std::uint32_t>{1, 5, 3, 2, 0, 4}));
}

TEST(QbvhDepthFirst, VisitorStopEndsTheWalkMidLeaf) {
    Tree tree;
    tree.rebuild(dense({cube({0, 0, 0}), cube({1, 0, 0}), cube({2, 0, 0})}), true, 0);
    Recorder r(box({-9, -9, -9}, {9, 9, 9}));
    r.stop_after = 2;
    // A visitor's stop makes the walk return false.
    EXPECT_FALSE(tree.traverse_depth_first(r));
    EXPECT_EQ(r.offered, (std::vector<std::uint32_t>{0, 1}));
}

TEST(QbvhDepthFirst, CallersStackIsEmptiedFirstAndReused) {
    const Tree tree = six_cube_tree();
    // Stale entries left in the caller's stack must be dropped before the walk; otherwise the walk
    // would treat 77 and 88 as node indices.
    std::vector<std::uint32_t> stack{77, 88};
    Recorder r(box({-9, -9, -9}, {9, 9, 9}));
    EXPECT_TRUE(tree.traverse_depth_first_with_stack(r, 0, stack));
    EXPECT_EQ(r.offered.size(), 6u);
    EXPECT_TRUE(stack.empty());
}

TEST(QbvhWalks, EmptyTreeAsksNoVisitor) {
    const Tree tree;
    int calls = 0;
    auto df = [&](const SimdAabb&, const Leaf*) {
        ++calls;
        return SimdVisitStatus::stop();
    };
    // An empty tree reports a finished walk without calling the visitor.
    EXPECT_TRUE(tree.traverse_depth_first(df));
    auto bf = [&](Real, const SimdAabb&, const Leaf*) {
        ++calls;
        return SimdBestFirstVisitStatus<int>::stop(1);
    };
    // An empty tree also gives no best-first result and leaves the output vector untouched.
    EXPECT_FALSE(tree.traverse_best_first(bf, 0, kMaxReal).has_value());
    std::vector<std::uint32_t> out{42};
    tree.collect_overlapping_leaves(box({-1, -1, -1}, {1, 1, 1}), out);
    EXPECT_EQ(out, std::vector<std::uint32_t>{42});
    EXPECT_EQ(calls, 0);
}

TEST(QbvhWalks, StartBeyondTheNodesIsAnIndexFailure) {
    const Tree tree = six_cube_tree();
    auto df = [](const SimdAabb&, const Leaf*) { return SimdVisitStatus::maybe_continue(Simd4Mask::splat(true)); };
    // The tree has 6 nodes, so start index 6 is one past the end.
    EXPECT_STOPS_WITH(tree.traverse_depth_first(df, 6), "index out of bounds: the len is 6 but the index is 6");
    auto bf = [](Real, const SimdAabb&, const Leaf*) { return SimdBestFirstVisitStatus<int>::stop(1); };
    EXPECT_STOPS_WITH(tree.traverse_best_first(bf, 9, kMaxReal), "index out of bounds: the len is 6 but the index is 9");
}

TEST(QbvhCollect, AppendsOverlappingDataInWalkOrder) {
    const Tree tree = six_cube_tree();
    std::vector<std::uint32_t> out{99};
    tree.collect_overlapping_leaves(box({-9, -9, -9}, {9, 9, 9}), out);
    // Results are appended after the 99 already there, in the depth-first order of the previous
    // test.
    EXPECT_EQ(out, (std::vector<std::uint32_t>{99, 1, 5, 3, 2, 0, 4}));

    out.clear();
    // Touching counts: cube 5 spans [2, 4] on x and y.
    tree.collect_overlapping_leaves(box({4, 4, 1}, {6, 6, 2}), out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{5}));
    out.clear();
    // The empty box overlaps nothing, so no data are appended.
    tree.collect_overlapping_leaves(Aabb::new_empty(), out);
    EXPECT_TRUE(out.empty());
}

// Best-first visitor over box distances from a point: leaf lanes weigh the
// distance to their box and carry the datum as result.
struct NearestBox {
    Vector3 p;
    int calls = 0;

    // best is the lowest cost found so far. Only lanes whose box lies strictly closer than it stay
    // in the mask, and the box distances are returned as the lane weights. Data are attached only
    // to the filled lanes of a leaf.
    SimdBestFirstVisitStatus<std::uint32_t> operator()(Real best, const SimdAabb& boxes, const Leaf* leaf) {
        ++calls;
        const Simd4f d = boxes.point_distances(Simd4f::splat(p.x()), Simd4f::splat(p.y()), Simd4f::splat(p.z()));
        // Strictly less, so a lane no closer than the best so far is dropped.
        const Simd4Mask mask = lt(d, Simd4f::splat(best));
        std::array<std::optional<std::uint32_t>, 4> results;
        if (leaf != nullptr) {
            for (unsigned k = 0; k < 4; ++k) {
                if ((*leaf)[k] != nullptr) results[k] = *(*leaf)[k];
            }
        }
        return SimdBestFirstVisitStatus<std::uint32_t>::maybe_continue(mask, d, results);
    }
};

TEST(QbvhBestFirst, FindsTheNearestAndItsPlace) {
    const Tree tree = six_cube_tree();
    struct Case {
        Vector3 p;
        std::uint32_t nearest;
    };
    // Each point lies nearest to one cube. At (-0.2, -0.1) the point is inside cube 0, which spans
    // [-2, 0], at distance 0, and about 0.22 outside cube 1.
    const Case cases[] = {{{9, 9, 0}, 5}, {{-9, -8, 0}, 4}, {{1.5, -9, 0}, 3}, {{-2, 2, 0}, 2}, {{-0.2, -0.1, 0}, 0}, {{0.2, 0.1, 0}, 1}};
    for (const Case& c : cases) {
        NearestBox v{c.p};
        const auto found = tree.traverse_best_first(v, 0, kMaxReal);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->second, c.nearest);
        // The result also names where the datum sits: its node and lane, as recorded in its proxy.
        EXPECT_EQ(found->first, tree.proxies()[c.nearest].node);
    }
}

TEST(QbvhBestFirst, MaximumCostBoundsTheSearch) {
    const Tree tree = six_cube_tree();
    for (const Real max_cost : {Real(0), -Real(1), std::numeric_limits<Real>::infinity()}) {
        SCOPED_TRACE(max_cost);
        NearestBox v{{0, 0, 0}};
        // Neither a cap of zero or below nor an infinite cap calls the visitor or yields a result.
        EXPECT_FALSE(tree.traverse_best_first(v, 0, max_cost).has_value());
        EXPECT_EQ(v.calls, 0);
    }
    // Box 5, the nearest, lies sqrt(50) ~ 7.07 from (9, 9, 0): a cap below that finds nothing.
    NearestBox capped{{9, 9, 0}};
    EXPECT_FALSE(tree.traverse_best_first(capped, 0, 7.0f).has_value());
    NearestBox open{{9, 9, 0}};
    EXPECT_TRUE(tree.traverse_best_first(open, 0, 7.1f).has_value());
}

TEST(QbvhBestFirst, EqualCostsKeepTheLowerLane) {
    Tree tree;
    // Data 0 and 1 share a box, 2 away from (-3, 0, 0), in lanes 0 and 1 of one leaf.
    tree.rebuild(dense({cube({0, 0, 0}), cube({0, 0, 0}), cube({5, 0, 0})}), true, 0);
    NearestBox v{{-3, 0, 0}};
    const auto found = tree.traverse_best_first(v, 0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second, 0u);
}

TEST(QbvhBestFirst, ExitEarlyReturnsTheVisitedNodesParent) {
    const Tree tree = six_cube_tree();
    auto v = [](Real, const SimdAabb&, const Leaf* leaf) {
        // Stops at the leaf whose first datum is 3. The other lanes all get weight 1 and are kept.
        if (leaf != nullptr && (*leaf)[0] != nullptr && *(*leaf)[0] == 3)
            return SimdBestFirstVisitStatus<int>::stop(33);
        return SimdBestFirstVisitStatus<int>::maybe_continue(Simd4Mask::splat(true), Simd4f::splat(1.0f));
    };
    const auto found = tree.traverse_best_first(v, 0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second, 33);
    // The place returned is the lane of node 1 that points at the leaf (node 4), not the leaf node
    // itself.
    EXPECT_EQ(found->first, (QbvhNodeLane{1, 2}));  // leaf [3] sits in lane 2 of node 1
}

TEST(QbvhBestFirst, NaNWeightsNeitherStopNorDisorderTheQueue) {
    // Internal lanes weighted NaN are still walked, after every ordered entry.
    const Tree tree = six_cube_tree();
    std::vector<std::uint32_t> leaves_seen;
    // The leaves keep no lanes. Node 1's lanes get NaN, 2, NaN and 1, so the order of the leaves
    // shows how NaN weights are ranked.
    auto v = [&](Real, const SimdAabb&, const Leaf* leaf) {
        if (leaf != nullptr) {
            leaves_seen.push_back(*(*leaf)[0]);
            return SimdBestFirstVisitStatus<int>::maybe_continue(Simd4Mask::splat(false), Simd4f::splat(0));
        }
        const Real nan = std::numeric_limits<Real>::quiet_NaN();
        return SimdBestFirstVisitStatus<int>::maybe_continue(Simd4Mask::splat(true), Simd4f::set(nan, 2, nan, 1));
    };
    // No visitor calls stop, so there is no result, yet all four leaves are still visited.
    EXPECT_FALSE(tree.traverse_best_first(v, 0, kMaxReal).has_value());
    ASSERT_EQ(leaves_seen.size(), 4u);
    EXPECT_EQ(leaves_seen[0], 1u);  // lane 3, weight 1
    EXPECT_EQ(leaves_seen[1], 2u);  // lane 1, weight 2
}

// Two nested depth-first walks: each leaf datum of the outer tree starts an
// inner walk on the other tree, reusing the caller's stack.
TEST(QbvhDepthFirst, TreeAgainstTreeFindsEveryOverlappingPair) {
    // Cube a0 spans [-1, 1] and touches b0, which spans [1, 2]. Cubes a2 and a3 overlap b1, which
    // spans [8.5, 11.5]. That makes three pairs.
    const std::vector<Aabb> a_boxes{cube({0, 0, 0}), cube({4, 0, 0}), cube({8, 0, 0}), cube({12, 0, 0}),
                                    cube({16, 0, 0})};
    const std::vector<Aabb> b_boxes{cube({1.5, 0, 0}, 0.5), cube({10, 0, 0}, 1.5), cube({30, 0, 0})};
    Tree a;
    Tree b;
    a.rebuild(dense(a_boxes), true, 0);
    b.rebuild(dense(b_boxes), true, 0);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<std::uint32_t> inner_stack;
    Aabb b_root = b.root_aabb();
    auto outer = [&](const SimdAabb& boxes, const Leaf* leaf) {
        // Lanes are pruned against the whole of tree b's root box, so outer data that lie far from
        // b start no inner walk.
        const Simd4Mask mask = boxes.intersects(SimdAabb::splat(b_root));
        if (leaf != nullptr) {
            for (unsigned k = 0; k < 4; ++k) {
                if ((*leaf)[k] == nullptr || !mask.lane(k)) continue;
                const std::uint32_t ia = *(*leaf)[k];
                Recorder inner(a_boxes[ia]);
                // Each inner walk clears and reuses the same stack, as the caller's-stack test
                // requires.
                b.traverse_depth_first_with_stack(inner, 0, inner_stack);
                for (const std::uint32_t ib : inner.offered) pairs.emplace_back(ia, ib);
            }
        }
        return SimdVisitStatus::maybe_continue(mask);
    };
    EXPECT_TRUE(a.traverse_depth_first(outer));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t i = 0; i < a_boxes.size(); ++i)
        for (std::uint32_t j = 0; j < b_boxes.size(); ++j)
            if (a_boxes[i].intersects(b_boxes[j])) expected.emplace_back(i, j);
    // Sorted, so the walk order does not matter, and compared with the brute-force pairs taken in
    // order of i, then j.
    EXPECT_EQ(test::sorted(pairs), expected);
    EXPECT_EQ(expected.size(), 3u);
}

// The walks keep their stacks and queues from one call to the next; a walk
// run from inside another walk's callback, on its own storage, must not take
// the outer walk's. Every outer datum collects its overlaps and finds its
// nearest box in the other tree while the outer walk still has nodes to go.
TEST(QbvhWalks, WalksInsideAWalkKeepTheirOwnStorage) {
    const Tree a = six_cube_tree();
    const std::vector<Aabb> b_boxes{cube({-1, -1, 0.5}), cube({3, 3, 0}, 2), cube({-3, 2, 0}), cube({9, 9, 9})};
    Tree b;
    b.rebuild(dense(b_boxes), true, 0);
    const std::vector<Vector3> a_centres{{-1, -1, 0}, {1, 1, 0}, {-2, 2, 0}, {2, -2, 0}, {-3, -3, 0}, {3, 3, 0}};

    std::map<std::uint32_t, std::vector<std::uint32_t>> overlaps;
    std::map<std::uint32_t, std::uint32_t> nearest;
    Recorder outer(box({-9, -9, -9}, {9, 9, 9}));
    auto visit = [&](const SimdAabb& boxes, const Leaf* leaf) {
        // The outer Recorder decides which lanes the walk continues into, so the outer walk
        // matches its standalone run.
        const SimdVisitStatus status = outer(boxes, leaf);
        if (leaf != nullptr) {
            for (unsigned k = 0; k < 4; ++k) {
                if ((*leaf)[k] == nullptr) continue;
                const std::uint32_t ia = *(*leaf)[k];
                std::vector<std::uint32_t>& found = overlaps[ia];
                // cube(a_centres[ia]) rebuilds datum ia's own box, since the six-cube tree uses
                // unit half extents.
                b.collect_overlapping_leaves(cube(a_centres[ia]), found);
                NearestBox near{a_centres[ia]};
                // b has boxes and the cap is kMaxReal, so a nearest box is expected; the optional
                // is dereferenced directly.
                nearest[ia] = b.traverse_best_first(near, 0, kMaxReal)->second;
            }
        }
        return status;
    };
    EXPECT_TRUE(a.traverse_depth_first(visit));
    // The outer walk offered every datum, as it does on its own.
    Recorder alone(box({-9, -9, -9}, {9, 9, 9}));
    a.traverse_depth_first(alone);
    // Inner walks must not disturb the outer walk's stack, so the offers must match the standalone
    // walk exactly.
    EXPECT_EQ(outer.offered, alone.offered);
    ASSERT_EQ(overlaps.size(), 6u);
    for (std::uint32_t ia = 0; ia < 6; ++ia) {
        std::vector<std::uint32_t> expected;
        std::uint32_t closest = 0;
        Real closest_distance = kMaxReal;
        for (std::uint32_t ib = 0; ib < b_boxes.size(); ++ib) {
            if (cube(a_centres[ia]).intersects(b_boxes[ib])) expected.push_back(ib);
            // Clamping the point to the box gives the box's closest point; the point is inside
            // when the clamp leaves it unchanged.
            const Vector3 on_box = a_centres[ia].cwiseMax(b_boxes[ib].mins).cwiseMin(b_boxes[ib].maxs);
            const Real d = norm(on_box - a_centres[ia]);
            // Strictly less keeps the lower index on ties.
            if (d < closest_distance) {
                closest_distance = d;
                closest = ib;
            }
        }
        EXPECT_EQ(test::sorted(overlaps[ia]), expected) << ia;
        EXPECT_EQ(nearest[ia], closest) << ia;
    }
}

}  // namespace
}  // namespace corvane::geometry
