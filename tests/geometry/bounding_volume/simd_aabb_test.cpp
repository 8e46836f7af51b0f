/*
 * Tests SimdAabb, which packs four boxes into lanes, mostly by comparing each lane with what the
 * scalar Aabb gives for the same box. It covers packing and extracting lanes, the box enclosing
 * all lanes, lane-wise intersection and containment masks, per-lane loosening and relative growth,
 * distances to the origin and to points, and the ray slab test with clamped entry times and NaN
 * inputs. Empty and NaN lanes are mixed into most cases to show that they pass through unchanged
 * or drop out.
 */
#include "geometry/bounding_volume/simd_aabb.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

Aabb box(Vector3 lo, Vector3 hi) { return {lo, hi}; }

// Bounds are compared without tolerance; -0 and 0 still count as equal here.
void expect_same_box(const Aabb& a, const Aabb& b) {
    for (int k = 0; k < 3; ++k) {
        // Bitwise equality that also accepts NaN == NaN.
        EXPECT_TRUE(a.mins[k] == b.mins[k] || (std::isnan(a.mins[k]) && std::isnan(b.mins[k])));
        EXPECT_TRUE(a.maxs[k] == b.maxs[k] || (std::isnan(a.maxs[k]) && std::isnan(b.maxs[k])));
    }
}

TEST(SimdAabb, LanesRoundTripAndBadLaneStops) {
    // An empty lane and a lane with NaN bounds must come back unchanged.
    const std::array<Aabb, 4> boxes{box({0, 1, 2}, {3, 4, 5}), Aabb::new_empty(),
                                    box({kNaN, -1, -1}, {1, kNaN, 1}), box({-9, -9, -9}, {-8, -8, -8})};
    const SimdAabb s = SimdAabb::from_aabbs(boxes);
    for (std::size_t i = 0; i < 4; ++i) expect_same_box(s.extract_lane(i), boxes[i]);
    // splat repeats one box in all four lanes.
    for (std::size_t i = 0; i < 4; ++i) expect_same_box(SimdAabb::splat(boxes[0]).extract_lane(i), boxes[0]);
    for (std::size_t i = 0; i < 4; ++i) expect_same_box(SimdAabb::new_empty().extract_lane(i), Aabb::new_empty());
    // Index 4 lies past the four lanes and stops.
    EXPECT_STOPS_WITH(s.extract_lane(4), "index out of bounds: the len is 4 but the index is 4");
}

TEST(SimdAabb, EnclosingBoxSkipsEmptyLanesAndNaN) {
    const Aabb real = box({1, 2, 3}, {4, 5, 6});
    // Empty lanes add nothing, so the enclosing box is the one real lane.
    expect_same_box(SimdAabb::from_aabbs({Aabb::new_empty(), real, Aabb::new_empty(), Aabb::new_empty()})
                        .enclosing_aabb(),
                    real);
    const SimdAabb s = SimdAabb::from_aabbs(
        {box({kNaN, 0, 0}, {1, 1, 1}), box({-1, kNaN, 0}, {kNaN, 2, 1}), real, box({0, 0, -7}, {0, 0, 0})});
    // NaN entries are skipped on each axis: mins x over NaN, -1, 1, 0 gives -1, mins z over 0, 0,
    // 3, -7 gives -7, and maxs x over 1, NaN, 4, 0 gives 4.
    expect_same_box(s.enclosing_aabb(), box({-1, 0, -7}, {4, 5, 6}));
}

TEST(SimdAabb, PairTestsMatchTheScalarBoxLaneByLane) {
    const Aabb unit = box({0, 0, 0}, {1, 1, 1});
    const std::array<Aabb, 4> a{unit, unit, unit, box({kNaN, 0, 0}, {1, 1, 1})};
    const std::array<Aabb, 4> b{box({1, 0, 0}, {2, 1, 1}), box({0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}),
                                box({0, 0, 1.5f}, {1, 1, 2}), unit};
    const SimdAabb sa = SimdAabb::from_aabbs(a), sb = SimdAabb::from_aabbs(b);
    const Simd4Mask inter = sa.intersects(sb), cont = sa.contains(sb);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(inter.lane(i), a[i].intersects(b[i])) << "lane " << i;
        EXPECT_EQ(cont.lane(i), a[i].contains(b[i])) << "lane " << i;
    }
    EXPECT_EQ(inter.bits(), 0b0011u);  // touching, inside, gap on z, NaN
    // Only lane 1's box lies inside the unit box; the touching box shares a face but reaches x =
    // 2.
    EXPECT_EQ(cont.bits(), 0b0010u);
}

TEST(SimdAabb, LoosenMatchesScalarLoosenPerLane) {
    const std::array<Aabb, 4> boxes{box({0, 0, 0}, {1, 1, 1}), box({-2, 3, 4}, {5, 6, 7}),
                                    box({1, 1, 1}, {1, 1, 1}), box({-1, -1, -1}, {0, 0, 0})};
    SimdAabb s = SimdAabb::from_aabbs(boxes);
    // Margins differ per lane, including zero and a point box, so a lane that used another lane's
    // margin would fail.
    const std::array<Real, 4> margins{0.5f, 0.0f, 2.0f, 0.125f};
    s.loosen(Simd4f::load(margins));
    for (std::size_t i = 0; i < 4; ++i) expect_same_box(s.extract_lane(i), boxes[i].loosen(margins[i]));
}

TEST(SimdAabb, EnlargeRelativeGrowsLiveLanesOnly) {
    SimdAabb s = SimdAabb::from_aabbs({box({0, 0, 0}, {10, 10, 10}), Aabb::new_empty(),
                                       box({kNaN, 0, 0}, {1, 1, 1}), box({2, -4, 1}, {4, 4, 1})});
    // Factor 0.1 on lane 0: an extent of 10 gives 1 on each side, so 0..10 becomes -1..11.
    s.enlarge_relative(Simd4f::splat(0.1f));
    const Aabb grown = s.extract_lane(0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(grown.mins[k], -1.0f);
        EXPECT_FLOAT_EQ(grown.maxs[k], 11.0f);
    }
    // Empty and NaN lanes come back as they were.
    expect_same_box(s.extract_lane(1), Aabb::new_empty());
    expect_same_box(s.extract_lane(2), box({kNaN, 0, 0}, {1, 1, 1}));
    // delta = maxs f - mins f: x 0.2, y 0.8, z 0 (a flat box stays flat).
    const Aabb flat = s.extract_lane(3);
    EXPECT_FLOAT_EQ(flat.mins.x(), 1.8f);
    EXPECT_FLOAT_EQ(flat.maxs.y(), 4.8f);
    EXPECT_EQ(flat.mins.z(), 1.0f);
    EXPECT_EQ(flat.maxs.z(), 1.0f);
}

TEST(SimdAabb, DistancesToOriginAndPoints) {
    const SimdAabb s = SimdAabb::from_aabbs({box({-1, -1, -1}, {1, 1, 1}), box({3, 4, -1}, {5, 6, 1}),
                                             box({-5, -6, -7}, {-2, -2, -2}), box({0, 0, 0}, {0, 0, 0})});
    // Lane 1's nearest point is (3, 4, 0), at distance 5; lane 2's is (-2, -2, -2), at √12; the
    // origin lies inside lanes 0 and 3.
    const auto d = s.distance_to_origin().lanes();
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[1], 5.0f);
    EXPECT_FLOAT_EQ(d[2], std::sqrt(12.0f));
    EXPECT_EQ(d[3], 0.0f);

    // Lane i's point takes the i-th value of each of the x, y and z vectors: (0.5, 0, 4), (3, 0,
    // 0), (0, 0, 0), (1, 2, 2).
    const auto p = s.point_distances(Simd4f::set(0.5f, 3, 0, 1), Simd4f::set(0, 0, 0, 2),
                                     Simd4f::set(4, 0, 0, 2))
                       .lanes();
    EXPECT_EQ(p[0], 3.0f);   // above the top face
    EXPECT_EQ(p[1], 4.0f);   // below y = 4
    EXPECT_FLOAT_EQ(p[2], std::sqrt(12.0f));
    EXPECT_EQ(p[3], 3.0f);   // (1, 2, 2) from the point box at the origin
}

// One ray against one box, with the ray's time limit.
struct RayCase {
    const char* what;
    Aabb box;
    Vector3 origin, dir;
    Real max_time;
    bool hit;
    Real entry;  // checked on hits
};

TEST(SimdAabb, RaySlabTestPerLane) {
    const Aabb unit = box({0, 0, 0}, {1, 1, 1});
    // A ray starting inside has its entry clamped to 0; an entry exactly at max time still hits; a
    // parallel ray hits when its origin is within or on the slab; from x = 3 with direction -2 the
    // ray reaches x = 1 at t = 1.
    const RayCase cases[] = {
        {"straight in along x", unit, {-2, 0.5f, 0.5f}, {1, 0, 0}, 10, true, 2},
        {"starts inside", unit, {0.5f, 0.5f, 0.5f}, {0, 1, 0}, 10, true, 0},
        {"box behind the origin", unit, {3, 0.5f, 0.5f}, {1, 0, 0}, 10, false, 0},
        {"entered after max time", unit, {-5, 0.5f, 0.5f}, {1, 0, 0}, 4, false, 0},
        {"entered exactly at max time", unit, {-4, 0.5f, 0.5f}, {1, 0, 0}, 4, true, 4},
        {"parallel, inside the slab", unit, {-1, 0.5f, 0.5f}, {1, 0, 0}, 10, true, 1},
        {"parallel, on the slab's bound", unit, {-1, 1, 0.5f}, {1, 0, 0}, 10, true, 1},
        {"parallel, outside the slab", unit, {-1, 1.5f, 0.5f}, {1, 0, 0}, 10, false, 0},
        {"negative zero counts as parallel", unit, {-1, 0.5f, 0.5f}, {1, -0.0f, 0}, 10, true, 1},
        {"diagonal hit", unit, {-1, -1, -1}, {1, 1, 1}, 10, true, 1},
        {"diagonal miss", unit, {-1, 2, -1}, {1, 0.1f, 1}, 10, false, 0},
        {"moving away along -x", unit, {-1, 0.5f, 0.5f}, {-1, 0, 0}, 10, false, 0},
        {"negative direction hit", unit, {3, 0.5f, 0.5f}, {-2, 0, 0}, 10, true, 1},
    };
    // Cases run four per batch, so 13 cases give batches at 0, 4, 8 and 12, the last padded with
    // copies of the final case that are not checked.
    for (std::size_t first = 0; first < std::size(cases); first += 4) {
        std::array<Aabb, 4> boxes;
        std::array<std::array<float, 4>, 3> o{}, d{};
        std::array<float, 4> t{};
        for (std::size_t i = 0; i < 4; ++i) {
            const RayCase& c = cases[std::min(first + i, std::size(cases) - 1)];
            boxes[i] = c.box;
            for (int k = 0; k < 3; ++k) {
                o[k][i] = c.origin[k];
                d[k][i] = c.dir[k];
            }
            t[i] = c.max_time;
        }
        // The ray is packed by component, with one four-lane vector per axis for origin and
        // direction.
        const SimdRay ray{{Simd4f::load(o[0]), Simd4f::load(o[1]), Simd4f::load(o[2])},
                          {Simd4f::load(d[0]), Simd4f::load(d[1]), Simd4f::load(d[2])}};
        const auto [hit, entry] = SimdAabb::from_aabbs(boxes).ray_slab_test(ray, Simd4f::load(t));
        const auto times = entry.lanes();
        for (std::size_t i = 0; i < 4 && first + i < std::size(cases); ++i) {
            const RayCase& c = cases[first + i];
            EXPECT_EQ(hit.lane(i), c.hit) << c.what;
            if (c.hit) {
                EXPECT_FLOAT_EQ(times[i], c.entry) << c.what;
            }
        }
    }
}

TEST(SimdAabb, RaySlabTestWithNaNs) {
    const Aabb unit = box({0, 0, 0}, {1, 1, 1});
    // A NaN slab bound on x leaves tmin/tmax untouched there; the y and z slabs
    // still decide. A NaN origin makes the parallel-slab test fail.
    const SimdAabb s = SimdAabb::from_aabbs({box({kNaN, 0, 0}, {kNaN, 1, 1}), unit, unit, unit});
    // Lane 2 is lane 0's ray on the plain unit box, a normal hit set beside the NaN lanes.
    const SimdRay ray{{Simd4f::set(-2, kNaN, -2, -2), Simd4f::splat(0.5f), Simd4f::splat(0.5f)},
                      {Simd4f::set(1, 0, 1, 1), Simd4f::splat(0), Simd4f::splat(0)}};
    const auto [hit, entry] = s.ray_slab_test(ray, Simd4f::set(10, 10, 10, kNaN));
    EXPECT_TRUE(hit.lane(0));
    EXPECT_EQ(entry.lanes()[0], 0.0f);
    EXPECT_FALSE(hit.lane(1));
    EXPECT_TRUE(hit.lane(2));
    // A NaN max time stays NaN (the bound is the second operand), so no hit.
    EXPECT_FALSE(hit.lane(3));
}

}  // namespace
}  // namespace corvane::geometry
