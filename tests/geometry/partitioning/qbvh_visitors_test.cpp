/*
 * Exercises the Qbvh visitors on small trees of axis-aligned boxes, where each leaf id is the
 * box's index in the input vector. Each test builds a tree with tree_of and then walks it in one
 * of two ways. traverse_depth_first returns a bool that turns false once a visitor asks to stop.
 * traverse_best_first returns an optional whose second member carries the winning part. The
 * lambdas given to the visitors answer for each part with scripted values and record which ids
 * they were asked about, so the tests check both the result and how much of the tree was pruned.
 */
#include "geometry/partitioning/qbvh_visitors.hpp"

#include "geometry/partitioning/qbvh_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace corvane::geometry {
namespace {

using test::box;
using test::cube;
using test::dense;

using Tree = Qbvh<std::uint32_t>;
using Id = std::uint32_t;

// The tests below read each leaf's id as its index in the vector, e.g. ids 0, 1 and 2 for the
// first three boxes.
Tree tree_of(const std::vector<Aabb>& boxes) {
    Tree tree;
    tree.rebuild(dense(boxes), true, 0);
    return tree;
}

// Ten cubes along x, far enough apart that several leaves exist.
std::vector<Aabb> row_of_cubes() {
    std::vector<Aabb> boxes;
    // Cube i spans x in [3i - 1, 3i + 1] (cube 5 is [14, 16]), leaving a gap of 1 between
    // neighbours, so a query box can pick out a run of consecutive ids.
    for (int i = 0; i < 10; ++i) boxes.push_back(cube({Real(3 * i), 0, 0}));
    return boxes;
}

TEST(QbvhOverlapVisitor, FalseStopsAndVoidIsIgnored) {
    const Tree tree = tree_of(row_of_cubes());
    std::vector<Id> seen;
    auto keep_going = [&](const Id& d) { seen.push_back(d); };
    // The query box reaches x = 7 and so covers cubes 0 [-1, 1], 1 [2, 4] and 2 [5, 7] but not
    // cube 3 [8, 10]; a callback returning void never stops the walk, so the walk reports true.
    EXPECT_TRUE(tree.traverse_depth_first(QbvhOverlapVisitor<Id, decltype(keep_going)>(box({-1, -1, -1}, {7, 1, 1}), keep_going)));
    EXPECT_EQ(test::sorted(seen), (std::vector<Id>{0, 1, 2}));

    int calls = 0;
    // Returns false on its first call, which stops the walk; a call count of 1 proves no further
    // part was visited, even though the box below covers all ten cubes.
    auto stop_first = [&](const Id&) { return ++calls > 1; };
    EXPECT_FALSE(tree.traverse_depth_first(QbvhOverlapVisitor<Id, decltype(stop_first)>(box({-9, -9, -9}, {99, 9, 9}), stop_first)));
    EXPECT_EQ(calls, 1);
}

TEST(QbvhIntersectionVisitStep, StopsAtTheFirstPartFound) {
    const Tree tree = tree_of(row_of_cubes());
    std::vector<Id> tested;
    auto test_part = [&](const Id& d) {
        tested.push_back(d);
        return d == 4;
    };
    // The box spans x in [5, 13] and covers cubes 2, 3 and 4; test_part answers true only for 4,
    // which sets found, makes the walk return false and leaves 4 as the last part tested.
    QbvhIntersectionVisitStep<Id, decltype(test_part)> step(box({5, -1, -1}, {13, 1, 1}), test_part);
    EXPECT_FALSE(tree.traverse_depth_first(step));
    EXPECT_TRUE(step.found);
    EXPECT_EQ(tested.back(), 4u);

    // No cube reaches x = 50, so the walk runs to its end (true) and found stays false.
    QbvhIntersectionVisitStep<Id, decltype(test_part)> miss(box({50, -1, -1}, {60, 1, 1}), test_part);
    EXPECT_TRUE(tree.traverse_depth_first(miss));
    EXPECT_FALSE(miss.found);
}

TEST(QbvhPointContainmentVisitor, BoxBoundsAreInclusive) {
    const Tree tree = tree_of(row_of_cubes());
    std::vector<Id> asked;
    auto inside = [&](const Id& d) {
        asked.push_back(d);
        return false;
    };
    // The point lies on cube 1's corner edge (x = 4, y = 1, z = -1).
    QbvhPointContainmentVisitor<Id, decltype(inside)> on_face({4, 1, -1}, inside);
    // Box bounds are inclusive, so a point touching cube 1 only at its corner still reaches the
    // callback; its false answer leaves found unset and lets the walk finish with true.
    EXPECT_TRUE(tree.traverse_depth_first(on_face));
    EXPECT_EQ(asked, std::vector<Id>{1});
    EXPECT_FALSE(on_face.found);

    auto yes = [](const Id&) { return true; };
    // (27, 0, 0) is cube 9's centre; the first true answer sets found and stops the walk, which
    // therefore returns false.
    QbvhPointContainmentVisitor<Id, decltype(yes)> hit({27, 0, 0}, yes);
    EXPECT_FALSE(tree.traverse_depth_first(hit));
    EXPECT_TRUE(hit.found);
}

TEST(QbvhMinkowskiBox, LaneDistanceIsTheGapBetweenBoxes) {
    const QbvhMinkowskiBox other = QbvhMinkowskiBox::around(box({10, 0, 0}, {12, 2, 2}));
    const SimdAabb lanes = SimdAabb::from_aabbs(
        {box({0, 0, 0}, {1, 1, 1}), box({11, 1, 1}, {20, 20, 20}), box({0, 6, 0}, {10, 8, 1}), Aabb::new_empty()});
    // The other box spans [10, 12] on x and [0, 2] on y and z. The gap is 9 on x for lane 0 [0,
    // 1]^3 (10 - 1), 0 for the overlapping lane 1, and 4 on y for lane 2 (6 - 2, its x range
    // touching at 10). Lane 3 holds an empty box and is not checked.
    const auto d = other.apply(lanes).distance_to_origin().lanes();
    EXPECT_EQ(d[0], 9.0f);
    EXPECT_EQ(d[1], 0.0f);
    EXPECT_EQ(d[2], 4.0f);
}

TEST(QbvhDistanceVisitStep, TouchingPartEndsTheWalkAtOnce) {
    const Tree tree = tree_of(row_of_cubes());
    std::vector<Id> asked;
    // The other shape overlaps cube 5 ([14, 16]) only; parts report their gap on x.
    const Aabb other = box({15.5, -1, -1}, {16.5, 1, 1});
    // lo and lo + 2 are cube d's x bounds, and the sum is its gap to [15.5, 16.5] on x: 0 for cube
    // 5 ([14, 16]), 2.5 for cube 4 (15.5 - 13) and 0.5 for cube 6 (17 - 16.5).
    auto gap = [&](const Id& d) -> std::optional<Real> {
        asked.push_back(d);
        const Real lo = Real(3 * int(d) - 1);
        return std::max(Real(0), lo - 16.5f) + std::max(Real(0), 15.5f - (lo + 2));
    };
    const auto found = tree.traverse_best_first(
        QbvhDistanceVisitStep<Id, decltype(gap)>(QbvhMinkowskiBox::around(other), gap), 0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    // A zero gap is the smallest possible distance, so cube 5 comes back with distance 0.
    EXPECT_EQ(found->second, (std::pair<Id, Real>{5, 0.0f}));
    EXPECT_EQ(asked.back(), 5u);
    // Only the leaf holding cube 5 was tested; its lanes run in order and stop at 5.
    EXPECT_LE(asked.size(), 4u);

    // Without a touching part the nearest one wins; parts without an algorithm are skipped.
    auto far_gap = [&](const Id& d) -> std::optional<Real> {
        // The other cube spans [39, 41]. Cube 9 would score |27 - 40| = 13 but gives no answer, so
        // cube 8, at |24 - 40| = 16, beats cube 7 at 19.
        if (d == 9) return std::nullopt;
        return std::abs(Real(3 * int(d)) - 40.0f);
    };
    const auto nearest = tree.traverse_best_first(
        QbvhDistanceVisitStep<Id, decltype(far_gap)>(QbvhMinkowskiBox::around(cube({40, 0, 0})), far_gap), 0,
        kMaxReal);
    ASSERT_TRUE(nearest.has_value());
    EXPECT_EQ(nearest->second.first, 8u);
    EXPECT_EQ(nearest->second.second, 16.0f);
}

TEST(QbvhDistanceVisitStep, ATouchingPartReportsAPositiveZero) {
    const Tree tree = tree_of(row_of_cubes());
    // Cube 2 shares the other cube's centre at x = 6 and reports a negative zero, while every
    // other part reports 1; the checks show the winning distance comes back as +0.
    auto gap = [](const Id& d) -> std::optional<Real> { return d == 2 ? -0.0f : Real(1); };
    const auto found = tree.traverse_best_first(
        QbvhDistanceVisitStep<Id, decltype(gap)>(QbvhMinkowskiBox::around(cube({6, 0, 0})), gap), 0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second.first, 2u);
    EXPECT_EQ(found->second.second, 0.0f);
    EXPECT_FALSE(std::signbit(found->second.second));
}

// Two parts in lanes 0 and 1 of one leaf, hit at the given times.
Id first_ray_hit(Real t0, Real t1) {
    // Cubes at x = 5 and x = 2 get ids 0 and 1. The ray starts at x = -5 along +x with a maximum
    // time of 100, and each part's hit time is read from the map, so the caller decides which part
    // is hit first. kQbvhNone is returned when nothing is hit.
    const Tree tree = tree_of({cube({5, 0, 0}), cube({2, 0, 0})});
    const std::map<Id, Real> times{{0, t0}, {1, t1}};
    auto intersect = [&](const Id& d) -> std::optional<WeightedResult<Id>> { return WeightedResult<Id>{times.at(d), d}; };
    const auto found = tree.traverse_best_first(
        QbvhRayVisitor<Id, Id, decltype(intersect)>({-5, 0, 0}, {1, 0, 0}, 100, intersect), 0, kMaxReal);
    return found ? found->second : kQbvhNone;
}

TEST(QbvhRayVisitor, EarliestHitWinsAndTiesKeepTheLowerLane) {
    // t1 = 1 beats t0 = 2; equal times keep lane 0; and a time of 200 exceeds the ray's maximum of
    // 100 and is dropped, leaving part 0 at 6.
    EXPECT_EQ(first_ray_hit(2.0f, 1.0f), 1u);
    EXPECT_EQ(first_ray_hit(1.0f, 1.0f), 0u);
    EXPECT_EQ(first_ray_hit(6.0f, 200.0f), 0u);  // beyond the maximum time: dropped
}

TEST(QbvhRayVisitor, PrunesPartsBehindTheBestHit) {
    const Tree tree = tree_of(row_of_cubes());
    std::vector<Id> cast;
    // The ray runs along x from -5; part d is entered at time 3d + 4.
    auto intersect = [&](const Id& d) -> std::optional<WeightedResult<Id>> {
        cast.push_back(d);
        // For d = 0 this gives 4, the distance from x = -5 to cube 0's face at -1. Once part 0 is
        // found at 4, boxes entered later can be skipped, so fewer than ten parts are cast.
        return WeightedResult<Id>{Real(3 * d + 4), d};
    };
    const auto found = tree.traverse_best_first(
        QbvhRayVisitor<Id, Id, decltype(intersect)>({-5, 0, 0}, {1, 0, 0}, 1000, intersect), 0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second, 0u);
    EXPECT_LT(cast.size(), 10u);
    // A ray that misses every box casts nothing.
    cast.clear();
    // At y = 5 the ray passes above every cube (y in [-1, 1]), so no box is entered and intersect
    // is never called.
    EXPECT_FALSE(tree.traverse_best_first(
                         QbvhRayVisitor<Id, Id, decltype(intersect)>({-5, 5, 0}, {1, 0, 0}, 1000, intersect), 0,
                         kMaxReal)
                     .has_value());
    EXPECT_TRUE(cast.empty());
}

TEST(QbvhLinearCastVisitor, SlabEntryOfTheMinkowskiBoxBoundsTheParts) {
    // Two slabs, x in [2, 3] and [5, 6]; the earlier touch at 1.5 makes part 0 the result.
    const Tree tree = tree_of({box({2, -1, -1}, {3, 1, 1}), box({5, -1, -1}, {6, 1, 1})});
    std::vector<Id> cast;
    // The other box [-0.5, 0.5] moves along +x at unit speed: it touches part
    // 0 at 1.5 and part 1 at 4.5.
    auto cast_part = [&](const Id& d) -> std::optional<WeightedResult<Id>> {
        cast.push_back(d);
        return WeightedResult<Id>{d == 0 ? 1.5f : 4.5f, d};
    };
    const auto found = tree.traverse_best_first(
        QbvhLinearCastVisitor<Id, Id, decltype(cast_part)>(QbvhMinkowskiBox::around(cube({0, 0, 0}, 0.5f)),
                                                           Vector3::Zero(), {1, 0, 0}, 10, cast_part),
        0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second, 0u);
    // Moving away, nothing is cast at all.
    cast.clear();
    // Moving along -x, the Minkowski box never reaches either slab, so the lambda is never called.
    EXPECT_FALSE(tree.traverse_best_first(
                         QbvhLinearCastVisitor<Id, Id, decltype(cast_part)>(
                             QbvhMinkowskiBox::around(cube({0, 0, 0}, 0.5f)), Vector3::Zero(), {-1, 0, 0}, 10,
                             cast_part),
                         0, kMaxReal)
                     .has_value());
    EXPECT_TRUE(cast.empty());
}

TEST(QbvhPointProjectionVisitor, SolidInsideEndsTheWalk) {
    const Tree tree = tree_of(row_of_cubes());
    int projected = 0;
    // Ignores the query point and scores |3d - 9|, marking cube 3 alone as inside at distance 0.
    // From (9, 40, 0) cube 3 would still report 0 if projected, so the empty last result shows
    // that the maximum of 5 cuts the walk on the boxes, which are all at least 39 away.
    auto project = [&](const Id& d) {
        ++projected;
        const Real dist = std::abs(Real(3 * int(d)) - 9.0f);
        return QbvhPartProjection<Id>{d, dist, dist == 0};
    };
    const auto solid = tree.traverse_best_first(
        QbvhPointProjectionVisitor<Id, Id, decltype(project)>({9, 0, 0}, true, project), 0, kMaxReal);
    ASSERT_TRUE(solid.has_value());
    EXPECT_EQ(solid->second, 3u);
    // Hollow: the inside flag does not stop the walk, the distance still decides.
    const auto hollow = tree.traverse_best_first(
        QbvhPointProjectionVisitor<Id, Id, decltype(project)>({10, 0, 0}, false, project), 0, kMaxReal);
    ASSERT_TRUE(hollow.has_value());
    EXPECT_EQ(hollow->second, 3u);
    // A caller's maximum distance cuts the search.
    EXPECT_FALSE(tree.traverse_best_first(
                         QbvhPointProjectionVisitor<Id, Id, decltype(project)>({9, 40, 0}, true, project), 0, 5.0f)
                     .has_value());
}

TEST(QbvhNonlinearCastVisitor, LanesAreBoundedByTheirBoxes) {
    // A single box, flat in y and z; every lane the walk bounds that is not empty is this box.
    const Tree tree = tree_of({box({0, 0, 0}, {2, 0, 0})});
    std::vector<Aabb> boxes;
    auto bound = [&](const Aabb& lane) -> std::optional<Real> {
        boxes.push_back(lane);
        // Gives a bound of 0.5 for any lane whose mins.x does not exceed maxs.x, and no bound
        // otherwise.
        return lane.mins.x() <= lane.maxs.x() ? std::optional<Real>(0.5f) : std::nullopt;
    };
    auto cast_part = [](const Id& d, Real best) -> std::optional<WeightedResult<Id>> {
        // With one part and no earlier hit, the best time handed to the part cast is still
        // kMaxReal.
        EXPECT_EQ(best, kMaxReal);
        return WeightedResult<Id>{0.75f, d};
    };
    const auto found = tree.traverse_best_first(
        QbvhNonlinearCastVisitor<Id, Id, decltype(bound), decltype(cast_part)>(bound, cast_part), 0, kMaxReal);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second, 0u);
    // Node 0's lane 0 and the leaf's lane 0 are both the box (0,0,0)-(2,0,0).
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].mins, Vector3(0, 0, 0));
    EXPECT_EQ(boxes[0].maxs, Vector3(2, 0, 0));
}

}  // namespace
}  // namespace corvane::geometry
