/*
 * Runs the composite-shape manifold generators on a cube stepped over a flat grid mesh and on two
 * grid meshes facing each other. Each step passes the same manifold list and ManifoldCache, so the
 * tests check that sub-manifolds keyed by part id, or by part pair, keep their impulses and user
 * data from call to call, drop out once their part stops overlapping, and come back with no
 * impulses. They also check which side reports the parts when the pair is flipped, which tree is
 * walked outside, and that a negative prediction stops the call.
 */
#include "geometry/query/manifold/composite_manifold_generators.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"
#include "geometry/shape/cuboid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvane::geometry {
namespace {

using mt::grid_mesh;
using qt::about;
using qt::expect_near;

// A small cube sliding over a flat mesh, the mesh taken as any composite.
class CubeOverComposite : public ::testing::Test {
protected:
    TestDispatcher dispatcher;
    Trimesh mesh = grid_mesh(4, 1, -2, -2);
    Cuboid cube{{0.2f, 0.2f, 0.2f}};
    std::vector<TestManifold> manifolds;
    // Empty until the first step fills it; map_cache() dereferences it, so it is only called after
    // a step.
    std::unique_ptr<ManifoldCache> cache;

    // Both branches make the same call with a 0.01 prediction; flipped only passes true last,
    // which makes the cube shape 1 and the mesh's parts shape 2.
    void step(const Pose& cube_in_mesh, bool flipped = false) {
        if (flipped) {
            contact_manifolds_composite_shape_shape(dispatcher, cube_in_mesh, mesh, cube, 0.01f, manifolds, cache,
                                                    true);
        } else {
            contact_manifolds_composite_shape_shape(dispatcher, cube_in_mesh, mesh, cube, 0.01f, manifolds, cache,
                                                    false);
        }
    }
    // The cube's half height is 0.2, so its bottom sits at 0.195 - 0.2 = -0.005, just below the
    // mesh plane at y = 0.
    static Pose resting(Real x, Real z) { return Pose::from_translation({x, 0.195f, z}); }
    // The part id from every manifold, on side 2 if second is set and on side 1 otherwise.
    std::set<std::uint32_t> part_ids(bool second) const {
        std::set<std::uint32_t> ids;
        for (const TestManifold& m : manifolds) ids.insert(second ? m.part_id2 : m.part_id1);
        return ids;
    }
    CompositeShapeShapeCache& map_cache() { return *cache->downcast<CompositeShapeShapeCache>(); }
};

TEST_F(CubeOverComposite, PartsComeAndGoWithTheirEntries) {
    // Inside cell (2, 2) and on its lower half (x > z), which is triangle 21;
    // triangle 20 shares the cell's box, but lies 0.035 away.
    step(resting(0.7f, 0.25f));
    EXPECT_EQ(part_ids(false), (std::set<std::uint32_t>{20, 21}));
    for (const TestManifold& m : manifolds) {
        EXPECT_EQ(m.part_id2, 0u);
        EXPECT_FALSE(m.part_pos1);
        if (m.part_id1 == 21) {
            ASSERT_EQ(m.points.size(), 4u);
            // Each of the four bottom corners sinks 0.005 below the plane.
            for (const TestPoint& p : m.points) EXPECT_NEAR(p.dist, -0.005f, 1e-6f);
        } else {
            EXPECT_TRUE(m.points.empty());
        }
    }
    // One cache entry per overlapping part, including triangle 20 even though it has no points.
    EXPECT_EQ(map_cache().sub_manifolds.size(), 2u);
    for (TestManifold& m : manifolds) {
        // Each impulse is set to its own part id, so later checks can tell which manifold a point
        // was carried from.
        for (TestPoint& p : m.points) p.data.impulse = Real(m.part_id1);
    }

    // Still in place: every manifold is moved to the new list with its points.
    step(resting(0.7f, 0.25f));
    ASSERT_EQ(manifolds.size(), 2u);
    for (const TestManifold& m : manifolds) {
        for (const TestPoint& p : m.points) EXPECT_EQ(p.data.impulse, Real(m.part_id1));
        // The cache entry records the manifold's position in the new list, which &m -
        // manifolds.data() recovers.
        EXPECT_EQ(map_cache().sub_manifolds.at(m.part_id1).index, std::uint64_t(&m - manifolds.data()));
    }

    // Moved to cell (1, 2): 20 and 21 stop overlapping and lose entry and
    // manifold in the same call.
    step(resting(-0.5f, 0.5f));
    EXPECT_EQ(part_ids(false), (std::set<std::uint32_t>{12, 13}));
    EXPECT_EQ(map_cache().sub_manifolds.size(), 2u);
    // The entry for 21 is removed together with its manifold, not left stale for a later frame.
    EXPECT_FALSE(map_cache().sub_manifolds.count(21));

    // Back again: fresh manifolds, no impulses.
    step(resting(0.7f, 0.25f));
    EXPECT_EQ(part_ids(false), (std::set<std::uint32_t>{20, 21}));
    for (const TestManifold& m : manifolds) {
        for (const TestPoint& p : m.points) EXPECT_EQ(p.data.impulse, 0);
    }
}

TEST_F(CubeOverComposite, FlippedPairsKeepTheCallersOrder) {
    // The cube is the caller's shape 1; the composite's parts are its shape 2.
    step(resting(0.7f, 0.25f), true);
    EXPECT_EQ(part_ids(true), (std::set<std::uint32_t>{20, 21}));
    // When flipped, every manifold's side 1 is the whole cube, with part id 0.
    EXPECT_EQ(part_ids(false), (std::set<std::uint32_t>{0}));
    for (const TestManifold& m : manifolds) {
        if (m.part_id2 != 21) continue;
        ASSERT_EQ(m.points.size(), 4u);
        // Out of the cube, down.
        expect_near(m.normal1, {0, -1, 0}, 1e-6f);
        for (const TestPoint& p : m.points) {
            // The cube's bottom face lies at -0.2 in its own frame; the mesh plane lies at 0.
            EXPECT_NEAR(p.point1.y(), -0.2f, 1e-6f);
            EXPECT_NEAR(p.point2.y(), 0, 1e-6f);
        }
    }
}

// Flat meshes facing each other.
class TwoComposites : public ::testing::Test {
protected:
    TestDispatcher dispatcher;
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;

    // Consecutive manifolds share their part id on the walked side.
    static bool grouped_by(const std::vector<TestManifold>& list, bool second) {
        // Ids whose run of consecutive manifolds has ended; meeting one again means its manifolds
        // were split. For example 1,1,2 passes, but 1,2,1 fails.
        std::set<std::uint32_t> closed;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const std::uint32_t id = second ? list[k].part_id2 : list[k].part_id1;
            if (closed.count(id)) return false;
            if (k + 1 == list.size() || (second ? list[k + 1].part_id2 : list[k + 1].part_id1) != id) closed.insert(id);
        }
        return true;
    }
};

TEST_F(TwoComposites, TheLargerTreeIsWalkedOutsideCompositeOneOnATie) {
    const Trimesh floor = grid_mesh(1, 2, -1, -1);
    // Turned upside down 0.004 above the floor, and a quarter turn so that
    // each of its triangles overlaps each of the floor's.
    const Pose upside_down{about({0, 1, 0}, kPi / 2) * about({1, 0, 0}, kPi), {0, 0.004f, 0}};
    contact_manifolds_composite_shape_composite_shape(dispatcher, upside_down, floor, floor, 0.01f, manifolds, cache);
    // Two triangles on each side, each overlapping each: 2 x 2 = 4 manifolds.
    ASSERT_EQ(manifolds.size(), 4u);
    // Equal sizes are a tie, so composite one's parts form the outer loop and its ids come in
    // runs.
    EXPECT_TRUE(grouped_by(manifolds, false));
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const TestManifold& m : manifolds) pairs.insert({m.part_id1, m.part_id2});
    EXPECT_EQ(pairs.size(), 4u);

    // The second composite larger: its tree goes outside.
    const Trimesh big_floor = grid_mesh(1, 4, -2, -2);
    manifolds.clear();
    // A fresh cache, so no entries from the previous pair of meshes are found.
    cache.reset();
    contact_manifolds_composite_shape_composite_shape(dispatcher, upside_down, floor, big_floor, 0.01f, manifolds,
                                                      cache);
    ASSERT_EQ(manifolds.size(), 4u);
    // The larger second mesh is walked outside, so now the part_id2 values come in runs.
    EXPECT_TRUE(grouped_by(manifolds, true));
}

TEST_F(TwoComposites, SubManifoldsPersistByPartPair) {
    const Trimesh floor = grid_mesh(1, 2, -1, -1);
    const Pose upside_down{about({0, 1, 0}, kPi / 2) * about({1, 0, 0}, kPi), {0, 0.004f, 0}};
    contact_manifolds_composite_shape_composite_shape(dispatcher, upside_down, floor, floor, 0.01f, manifolds, cache);
    ASSERT_EQ(manifolds.size(), 4u);
    for (TestManifold& m : manifolds) {
        // Encodes the pair in the user data; for example, parts 1 and 0 give 10.
        m.data.user_data = 10 * m.part_id1 + m.part_id2;
        for (TestPoint& p : m.points) p.data.impulse = Real(m.data.user_data);
    }
    int with_points = 0;
    contact_manifolds_composite_shape_composite_shape(dispatcher, upside_down, floor, floor, 0.01f, manifolds, cache);
    ASSERT_EQ(manifolds.size(), 4u);
    for (const TestManifold& m : manifolds) {
        // Moved whole: the engine's record too.
        EXPECT_EQ(m.data.user_data, 10 * m.part_id1 + m.part_id2);
        if (!m.points.empty()) ++with_points;
        for (const TestPoint& p : m.points) {
            EXPECT_EQ(p.data.impulse, Real(m.data.user_data));
            // Every point reports the 0.004 gap between the two planes as a positive separation.
            EXPECT_NEAR(p.dist, 0.004f, 1e-6f);
        }
    }
    // At least one pair must carry points, otherwise the impulse checks above would pass without
    // testing anything.
    EXPECT_GT(with_points, 0);
    EXPECT_EQ(cache->downcast<CompositeShapeCompositeShapeCache>()->sub_manifolds.size(), 4u);
}

TEST_F(TwoComposites, PredictionMustNotBeNegative) {
    const Trimesh floor = grid_mesh(1, 2, -1, -1);
    const Cuboid box({0.1f, 0.1f, 0.1f});
    const Pose above = Pose::from_translation({0, 0.5f, 0});
    // The same stop message comes from both the composite-composite and the composite-shape
    // generator.
    EXPECT_STOPS_WITH(contact_manifolds_composite_shape_composite_shape(dispatcher, above, floor, floor, -1e-3f,
                                                                        manifolds, cache),
                      "The loosening margin must be positive.");
    EXPECT_STOPS_WITH(
        contact_manifolds_composite_shape_shape(dispatcher, above, floor, box, -1e-3f, manifolds, cache, false),
        "The loosening margin must be positive.");
}

}  // namespace
}  // namespace corvane::geometry
