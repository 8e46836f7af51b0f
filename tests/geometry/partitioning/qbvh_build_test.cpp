#include "geometry/partitioning/qbvh.hpp"
#include "geometry/partitioning/qbvh_generators.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/partitioning/qbvh_fixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::geometry {
namespace {

using test::box;
using test::cube;
using test::dense;
using test::expect_box_eq;
using test::lanes;

using Tree = Qbvh<std::uint32_t>;

void expect_pseudo_root(const Tree& tree) {
    ASSERT_GE(tree.nodes().size(), 2u);
    const QbvhNode& root = tree.nodes()[0];
    EXPECT_EQ(root.children, lanes(1));
    EXPECT_EQ(root.parent, (QbvhNodeLane{kQbvhNone, 0}));
    EXPECT_EQ(root.flags, 0);
    expect_box_eq(root.simd_aabb.extract_lane(0), tree.root_aabb());
    for (std::size_t k = 1; k < 4; ++k) expect_box_eq(root.simd_aabb.extract_lane(k), Aabb::new_empty());
    EXPECT_EQ(tree.nodes()[1].parent, (QbvhNodeLane{0, 0}));
}

TEST(QbvhBuild, NewTreeHasNoNodes) {
    const Tree tree;
    EXPECT_TRUE(tree.nodes().empty());
    EXPECT_TRUE(tree.proxies().empty());
    expect_box_eq(tree.root_aabb(), Aabb::new_empty());
}

TEST(QbvhBuild, UpToFourDataMakeOneLeafInGeneratorOrder) {
    const std::vector<Aabb> all{cube({0, 0, 0}), cube({5, 0, 0}), cube({0, 7, 0}), cube({0, 0, -3})};
    for (std::size_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::vector<Aabb> boxes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        Tree tree;
        tree.rebuild(dense(boxes), true, 0);
        expect_pseudo_root(tree);
        ASSERT_EQ(tree.nodes().size(), 2u);
        const QbvhNode& leaf = tree.nodes()[1];
        EXPECT_EQ(leaf.flags, QbvhNodeFlags::LEAF);
        Aabb all_boxes = Aabb::new_empty();
        for (std::size_t k = 0; k < 4; ++k) {
            if (k < n) {
                EXPECT_EQ(leaf.children[k], k);
                expect_box_eq(leaf.simd_aabb.extract_lane(k), boxes[k]);
                EXPECT_EQ(tree.proxies()[k].node, (QbvhNodeLane{1, static_cast<std::uint8_t>(k)}));
                all_boxes = all_boxes.merged(boxes[k]);
            } else {
                EXPECT_EQ(leaf.children[k], kQbvhNone);
                expect_box_eq(leaf.simd_aabb.extract_lane(k), Aabb::new_empty());
            }
        }
        expect_box_eq(tree.root_aabb(), all_boxes);
    }
}

// Six unit cubes in the plane z = 0 whose centres average to exactly 0. The
// z variance is 0, so x and y are split: x first, then each half along y.
// Walking the swaps by hand: x splits [0 1 2 3 4 5] into [0 4 2 | 3 5 1];
// y splits those into [0 4 | 2] and [3 | 1 5].
TEST(QbvhBuild, SixBoxesGiveTheLayoutOfTheMeanSplit) {
    const std::vector<Aabb> boxes{cube({-1, -1, 0}), cube({1, 1, 0}),   cube({-2, 2, 0}),
                                  cube({2, -2, 0}),  cube({-3, -3, 0}), cube({3, 3, 0})};
    Tree tree;
    tree.rebuild(dense(boxes), true, 0);
    expect_pseudo_root(tree);
    ASSERT_EQ(tree.nodes().size(), 6u);

    const QbvhNode& inner = tree.nodes()[1];
    EXPECT_EQ(inner.flags, 0);
    EXPECT_EQ(inner.children, lanes(2, 3, 4, 5));
    const std::vector<std::array<std::uint32_t, 4>> leaves{lanes(0, 4), lanes(2), lanes(3), lanes(1, 5)};
    for (std::uint32_t k = 0; k < 4; ++k) {
        const QbvhNode& leaf = tree.nodes()[2 + k];
        EXPECT_EQ(leaf.flags, QbvhNodeFlags::LEAF);
        EXPECT_EQ(leaf.children, leaves[k]);
        EXPECT_EQ(leaf.parent, (QbvhNodeLane{1, static_cast<std::uint8_t>(k)}));
        for (std::uint8_t lane = 0; lane < 4; ++lane) {
            const std::uint32_t id = leaves[k][lane];
            if (id == kQbvhNone) continue;
            EXPECT_EQ(tree.proxies()[id].node, (QbvhNodeLane{2 + k, lane}));
            expect_box_eq(leaf.simd_aabb.extract_lane(lane), boxes[id]);
        }
    }
    expect_box_eq(inner.simd_aabb.extract_lane(0), box({-4, -4, -1}, {0, 0, 1}));
    expect_box_eq(inner.simd_aabb.extract_lane(1), box({-3, 1, -1}, {-1, 3, 1}));
    expect_box_eq(inner.simd_aabb.extract_lane(2), box({1, -3, -1}, {3, -1, 1}));
    expect_box_eq(inner.simd_aabb.extract_lane(3), box({0, 0, -1}, {4, 4, 1}));
    expect_box_eq(tree.root_aabb(), box({-4, -4, -1}, {4, 4, 1}));
}

// Nothing is greater than the mean of equal centres: every split falls back
// to n / 2, giving 2 | 3, then 1 | 1 and 1 | 2.
TEST(QbvhBuild, EqualCentresFallBackToHalfSplits) {
    const std::vector<Aabb> boxes(5, cube({0, 0, 0}));
    Tree tree;
    tree.rebuild(dense(boxes), true, 0);
    ASSERT_EQ(tree.nodes().size(), 6u);
    EXPECT_EQ(tree.nodes()[1].children, lanes(2, 3, 4, 5));
    EXPECT_EQ(tree.nodes()[2].children, lanes(0));
    EXPECT_EQ(tree.nodes()[3].children, lanes(1));
    EXPECT_EQ(tree.nodes()[4].children, lanes(2));
    EXPECT_EQ(tree.nodes()[5].children, lanes(3, 4));
}

TEST(QbvhBuild, WithoutFallbackEqualCentresStillEndInLeaves) {
    // Every id would stay in one part at every level, so the build would
    // never end; it halves instead, as the fallback does.
    const std::vector<Aabb> boxes(5, cube({0, 0, 0}));
    Tree tree;
    tree.rebuild(dense(boxes), false, 0);
    ASSERT_EQ(tree.nodes().size(), 6u);
    EXPECT_EQ(tree.nodes()[1].children, lanes(2, 3, 4, 5));
    for (std::uint32_t leaf = 2; leaf <= 5; ++leaf) EXPECT_NE(tree.nodes()[leaf].children[0], kQbvhNone);

    // Unequal centres keep the plain rule: an empty part is an empty leaf.
    Tree lopsided;
    lopsided.rebuild(dense({cube({0, 0, 0}), cube({0, 0, 0}), cube({0, 0, 0}), cube({0, 0, 0}),
                            cube({0, 0, 8})}),
                     false, 0);
    ASSERT_EQ(lopsided.nodes().size(), 6u);
    // z and y have equal variance (0 on y): x is kept whole; y splits nothing
    // off, z splits the far cube off.
    EXPECT_EQ(lopsided.nodes()[2].children, lanes(0, 1, 2, 3));
    EXPECT_EQ(lopsided.nodes()[3].children, lanes(4));
    EXPECT_EQ(lopsided.nodes()[4].children, lanes(kQbvhNone));
    EXPECT_EQ(lopsided.nodes()[5].children, lanes(kQbvhNone));
}

TEST(QbvhBuild, LeastVarianceAxisIsNotSplit) {
    // Two point boxes: the variance per axis is the squared difference / 2.
    struct Case {
        Vector3 offset;
        std::array<int, 2> axes;
    };
    const Case cases[] = {
        {{2, 2, 4}, {1, 2}},  // (1, 1, 2): x kept whole (ties choose the lower axis)
        {{4, 2, 2}, {2, 0}},  // (2, 1, 1): y
        {{2, 4, 2}, {1, 2}},  // (1, 2, 1): x
        {{4, 4, 2}, {0, 1}},  // z strictly least
        {{0, 0, 0}, {1, 2}},  // all equal: x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset.transpose());
        const std::vector<Aabb> boxes{box({0, 0, 0}, {0, 0, 0}), box(c.offset, c.offset)};
        const std::vector<std::uint32_t> ids{0, 1};
        const QbvhSplitPlan plan = plan_split(ids, boxes);
        EXPECT_EQ(plan.axes, c.axes);
        EXPECT_EQ(plan.mean, c.offset * Real(0.5));
    }
}

TEST(QbvhBuild, SplitAtMeanIsStrictAndFallsBack) {
    const std::vector<Aabb> boxes{cube({0, 0, 0}), cube({1, 0, 0}), cube({-1, 0, 0}), cube({1, 0, 0})};
    struct Case {
        Real point;
        bool fallback;
        std::size_t mid;
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        // 0 stays; 1 swaps with the last (1), which swaps with 2; 2 stays.
        {0.0f, true, 2, {0, 2, 3, 1}},
        // A centre equal to the split point is not greater.
        {1.0f, true, 2, {0, 1, 2, 3}},  // all stay: 4 of 4 fall back to 2
        {1.0f, false, 4, {0, 1, 2, 3}},
        {-5.0f, true, 2, {1, 2, 3, 0}},  // all greater: each swaps with the end, then 2
        {std::numeric_limits<Real>::quiet_NaN(), false, 4, {0, 1, 2, 3}},  // unordered: not greater
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        std::vector<std::uint32_t> ids{0, 1, 2, 3};
        EXPECT_EQ(split_indices_at_mean(ids, boxes, Vector3(c.point, 0, 0), 0, c.fallback), c.mid);
        EXPECT_EQ(ids, c.order);
    }
}

TEST(QbvhBuild, DilationCompoundsUpTheTree) {
    const Real f = 0.01f;
    {
        Tree tree;
        tree.rebuild(dense({box({0, 0, 0}, {1, 1, 1})}), true, f);
        expect_box_eq(tree.nodes()[1].simd_aabb.extract_lane(0),
                      box(Vector3::Constant(0 - f), Vector3::Constant(1 + f)));
        expect_box_eq(tree.nodes()[1].simd_aabb.extract_lane(1), Aabb::new_empty());
        // The pseudo-root's lane is not dilated again.
        expect_box_eq(tree.root_aabb(), box(Vector3::Constant(0 - f), Vector3::Constant(1 + f)));
    }
    Tree tree;
    tree.rebuild(dense(std::vector<Aabb>(5, box({0, 0, 0}, {1, 1, 1}))), true, f);
    const Real lo = 0 - f;
    const Real hi = 1 + f;
    const Real grow = hi * f - lo * f;  // 1% of 1.02
    for (std::uint32_t leaf = 2; leaf <= 5; ++leaf) {
        expect_box_eq(tree.nodes()[leaf].simd_aabb.extract_lane(0), box(Vector3::Constant(lo), Vector3::Constant(hi)));
        expect_box_eq(tree.nodes()[1].simd_aabb.extract_lane(leaf - 2),
                      box(Vector3::Constant(lo - grow), Vector3::Constant(hi + grow)));
    }
    expect_box_eq(tree.root_aabb(), box(Vector3::Constant(lo - grow), Vector3::Constant(hi + grow)));
}

TEST(QbvhBuild, SparseIndicesGrowTheProxyList) {
    test::PairList list;
    list.pairs = {{4, cube({0, 0, 0})}, {1, cube({3, 0, 0})}};
    list.declared_count = 2;
    Tree tree;
    tree.rebuild(list, true, 0);
    ASSERT_EQ(tree.proxies().size(), 5u);
    EXPECT_EQ(tree.nodes()[1].children, lanes(4, 1));
    EXPECT_EQ(tree.proxies()[4].node, (QbvhNodeLane{1, 0}));
    EXPECT_EQ(tree.proxies()[1].node, (QbvhNodeLane{1, 1}));
    for (const std::uint32_t hole : {0u, 2u, 3u}) {
        EXPECT_TRUE(tree.proxies()[hole].is_detached());
        EXPECT_EQ(tree.proxies()[hole].data, kQbvhNone);
    }
}

TEST(QbvhBuild, RebuildReplacesEverything) {
    Tree tree;
    tree.rebuild(dense(std::vector<Aabb>(9, cube({0, 0, 0}))), true, 0);
    tree.rebuild(dense({cube({2, 2, 2})}), true, 0);
    EXPECT_EQ(tree.nodes().size(), 2u);
    EXPECT_EQ(tree.proxies().size(), 1u);
    expect_box_eq(tree.root_aabb(), cube({2, 2, 2}));
}

TEST(QbvhBuild, TriangleSourceBoxesEachTriangleInOrder) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const std::vector<Vector3> vertices{{0, 0, 0}, {1, 2, 0}, {-1, 0, 3}, {nan, 5, 5}};
    const std::vector<std::array<std::uint32_t, 3>> indices{{0, 1, 2}, {3, 0, 1}};
    std::vector<std::pair<std::uint32_t, Aabb>> seen;
    const TrimeshTriangleAabbs source{vertices, indices};
    EXPECT_EQ(source.count(), 2u);
    source.for_each([&](std::uint32_t id, const Aabb& b) { seen.emplace_back(id, b); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 0u);
    expect_box_eq(seen[0].second, box({-1, 0, 0}, {1, 2, 3}));
    EXPECT_EQ(seen[1].first, 1u);
    // The NaN x gives way to the other vertices.
    expect_box_eq(seen[1].second, box({0, 0, 0}, {1, 5, 5}));

    const std::vector<std::array<std::uint32_t, 3>> bad{{0, 1, 4}};
    Tree tree;
    EXPECT_STOPS_WITH(tree.rebuild(TrimeshTriangleAabbs{vertices, bad}, true, 0),
                      "index out of bounds: the len is 4 but the index is 4");
}

}  // namespace
}  // namespace corvane::geometry
