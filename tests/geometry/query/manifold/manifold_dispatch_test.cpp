/*
 * Checks that the default dispatcher sends each pair of shapes to the right contact-manifold code.
 * Every convex case sets shape 2 in shape 1's frame through pos12, overlapping by 0.01, and checks
 * the point count, the depths and, where fixed, the features. A shape without a feature view is
 * reported unsupported and leaves the output as it was. contact_manifolds fills exactly one
 * manifold and no cache for a convex pair. A pair with a mesh gets a cache tagged by the kind of
 * pair, and the kind changes when the same cache pointer is reused for two meshes.
 */
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"

#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/triangle.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::geometry {
namespace {

using mt::grid_mesh;
using qt::about;

// Each pose gives an overlap of exactly 0.01: two balls of radius 0.25 at 0.49 apart, or box
// half-extent 0.5 plus ball 0.25 = 0.75 set at 0.74. The lying capsule's radius 0.25 under a box
// top at 0.5 likewise sits at 0.74.
TEST(ManifoldDispatch, EachConvexPairReachesItsGenerator) {
    const TestDispatcher dispatcher;
    const Ball ball(0.25f);
    const Cuboid box({0.5f, 0.5f, 0.5f});
    const Capsule capsule({0, -0.5f, 0}, {0, 0.5f, 0}, 0.25f);
    const Cylinder cylinder(0.5f, 0.5f);
    const Triangle triangle({-2, 0, -2}, {0, 0, 2}, {2, 0, -2});
    const Rotation lying = about({0, 0, 1}, kPi / 2);
    struct Case {
        const char* what;
        const Shape* s1;
        const Shape* s2;
        Pose pos12;
        std::size_t points;
        // The features of the first point, where a closed form fixes them.
        std::optional<mt::FeaturePair> features;
    };
    // The feature id the expected pairs use for the box's top face, against which the ball's
    // single feature kFace0 is matched.
    const PackedFeatureId box_top = PackedFeatureId::face(1);
    const Case cases[] = {
        {"ball, ball", &ball, &ball, Pose::from_translation({0, 0.49f, 0}), 1, {{kFace0.value, kFace0.value}}},
        // The ball first: its sides come back exchanged.
        {"ball, box", &ball, &box, Pose::from_translation({0, -0.74f, 0}), 1, {{kFace0.value, box_top.value}}},
        {"box, ball", &box, &ball, Pose::from_translation({0, 0.74f, 0}), 1, {{box_top.value, kFace0.value}}},
        // Equal faces: each face's corners lie in the other, 4 + 4 points.
        {"box, box", &box, &box, Pose::from_translation({0, 0.99f, 0}), 8, std::nullopt},
        {"box, triangle", &box, &triangle, Pose::from_translation({0, -0.49f, 0}), 4, std::nullopt},
        {"triangle, box", &triangle, &box, Pose::from_translation({0, 0.49f, 0}), 4, std::nullopt},
        {"capsule, capsule", &capsule, &capsule, {lying, {0, 0.99f, 0}}, 1, {{kFace0.value, kFace0.value}}},
        // The general route: the clipped feature points and the witness.
        {"box, lying capsule", &box, &capsule, {lying, {0, 0.74f, 0}}, 3, std::nullopt},
        {"triangle, cylinder", &triangle, &cylinder, Pose::from_translation({0, 0.49f, 0}), 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManifold m;
        // Prediction 0.02 with no normal correctors; the prediction only matters to how far apart
        // points may be, not to these overlapping poses.
        const QueryResult<void> r = dispatcher.contact_manifold_convex_convex(c.pos12, *c.s1, *c.s2, nullptr,
                                                                              nullptr, 0.02f, m);
        ASSERT_FALSE(r.is_unsupported());
        ASSERT_EQ(m.points.size(), c.points);
        // Every point, whatever its generator, must report the same 0.01 overlap that its pose set
        // up.
        for (const TestPoint& p : m.points) EXPECT_NEAR(p.dist, -0.01f, 1e-5f);
        if (c.features) {
            EXPECT_EQ(mt::features_of(m.points[0]), *c.features);
        }
    }
}

// A triangle mesh exposes no feature support map, so the convex-convex slot cannot serve it.
TEST(ManifoldDispatch, ShapesWithoutFeatureViewsAreUnsupported) {
    const TestDispatcher dispatcher;
    const Trimesh mesh = grid_mesh(1, 1, 0, 0);
    const Cuboid box({0.5f, 0.5f, 0.5f});
    TestManifold m;
    // Sentinel contents, to prove that an unsupported call writes nothing into the manifold.
    m.points.resize(2);
    m.normal1 = {1, 0, 0};
    EXPECT_TRUE(dispatcher.contact_manifold_convex_convex(Pose::identity(), mesh, box, nullptr, nullptr, 0.0f, m)
                    .is_unsupported());
    // Left untouched.
    EXPECT_EQ(m.points.size(), 2u);
    EXPECT_EQ(m.normal1, Vector3(1, 0, 0));
}

// A convex pair goes through contact_manifolds as a single manifold with part ids 0 and 0, and
// gets no cache.
TEST(ManifoldDispatch, AConvexPairKeepsOneManifold) {
    const TestDispatcher dispatcher;
    const Cuboid box({0.5f, 0.5f, 0.5f});
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;
    ASSERT_FALSE(dispatcher.contact_manifolds(Pose::from_translation({0, 0.99f, 0}), box, box, 0.0f, manifolds, cache)
                     .is_unsupported());
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_EQ(manifolds[0].part_id1, 0u);
    EXPECT_EQ(manifolds[0].part_id2, 0u);
    EXPECT_EQ(manifolds[0].points.size(), 8u);
    // No cache for a convex pair.
    EXPECT_EQ(cache, nullptr);

    // With more manifolds in the list only the first is updated.
    manifolds.resize(2);
    // A marker on the second manifold, to see that the call leaves it alone.
    manifolds[1].normal1 = {0, 0, 1};
    (void)dispatcher.contact_manifolds(Pose::from_translation({0, 1.5f, 0}), box, box, 0.0f, manifolds, cache);
    // The list keeps both entries. The boxes now sit 1.5 apart, a gap of 0.5 against a prediction
    // of 0, so the first manifold is emptied.
    ASSERT_EQ(manifolds.size(), 2u);
    EXPECT_TRUE(manifolds[0].points.empty());
    EXPECT_EQ(manifolds[1].normal1, Vector3(0, 0, 1));
}

// grid_mesh(2, 1, -1, -1) gives 2 x 2 cells of side 1 from (-1, -1), so 8 triangles. The box of
// half-extent 0.2 at y = 0.19 dips 0.01 below the plane.
TEST(ManifoldDispatch, MeshPairsGoThroughTheMeshAndTwoMeshesThroughBothTrees) {
    const TestDispatcher dispatcher;
    const Trimesh mesh = grid_mesh(2, 1, -1, -1);
    const Cuboid box({0.2f, 0.2f, 0.2f});
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;
    (void)dispatcher.contact_manifolds(Pose::from_translation({-0.5f, 0.19f, 0.5f}), mesh, box, 0.0f, manifolds,
                                       cache);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->tagged_ref().tag, ManifoldCacheTag::TrimeshShape);
    EXPECT_FALSE(manifolds.empty());

    // Mesh against mesh: both are composite, so the part-pair cache.
    manifolds.clear();
    (void)dispatcher.contact_manifolds({about({1, 0, 0}, kPi), {0, 0.001f, 0}}, mesh, mesh, 0.01f, manifolds, cache);
    // The same cache pointer, now used for two meshes, comes back with the composite-composite
    // tag.
    EXPECT_EQ(cache->tagged_ref().tag, ManifoldCacheTag::CompositeShapeCompositeShape);
    ASSERT_FALSE(manifolds.empty());
    // Each part id indexes one of the 8 triangles of the grid.
    for (const TestManifold& m : manifolds) EXPECT_LT(m.part_id2, 8u);
}

}  // namespace
}  // namespace corvane::geometry
