#include "geometry/query/manifold/heightfield_manifolds.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/compound_fixture.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/heightfield/heightfield_fixtures.hpp"
#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"
#include "geometry/shape/ball.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace corvane::geometry {
namespace {

using hf::Status;
using mt::stamp_impulses;
using qt::expect_near;

const TestDispatcher kDispatcher;
constexpr Real kPrediction = 0.01f;

// The manifolds that hold points, by the part id on the given side.
std::map<std::uint32_t, const TestManifold*> touching(const std::vector<TestManifold>& list, bool second) {
    std::map<std::uint32_t, const TestManifold*> out;
    for (const TestManifold& m : list) {
        if (!m.points.empty()) out[second ? m.part_id2 : m.part_id1] = &m;
    }
    return out;
}

std::set<std::uint32_t> part_ids(const std::vector<TestManifold>& list, bool second) {
    std::set<std::uint32_t> ids;
    for (const TestManifold& m : list) ids.insert(second ? m.part_id2 : m.part_id1);
    return ids;
}

// A ball on the grid touches the same triangles, with the same contacts, as on
// the mesh of the grid's triangles; the contact with the triangle under its
// centre is that of a ball on that triangle's plane.
TEST(HeightfieldShapeManifolds, ABallTouchesAsOnTheEquivalentMesh) {
    const hf::GridSpec spec = hf::bumpy_grid();
    const Heightfield field = spec.build();
    const std::vector<hf::GridTriangle> triangles = hf::list_triangles(spec);
    const hf::EquivalentMesh mesh = hf::equivalent_mesh(triangles);
    const Ball ball(0.3f);

    struct Case {
        Real x, z;
        // Into the plane of the triangle under (x, z), along its normal.
        Real depth;
        // The ball touches that triangle's face (not an edge or vertex).
        bool on_face;
    };
    const Case cases[] = {
        {1.5f, -1.5f, 0.01f, true},    // the flat cell
        {-1.3f, -1.6f, 0.02f, true},   // a slope
        {0.1f, 0.1f, 0.005f, false},   // beside the grid's peak: several triangles
        {-0.5f, 0.5f, 0.0f, false},    // on a diagonal between two slopes
        {1.9f, 1.9f, 0.03f, false},    // at a corner of the grid, reaching past it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "over (" << c.x << ", " << c.z << ")");
        const std::optional<hf::SurfacePoint> under = hf::surface_at(triangles, c.x, c.z);
        ASSERT_TRUE(under);
        const hf::Vec3d n = under->triangle.normal();
        // A vertical move by d changes the distance to the plane by d n.y.
        const double touch_y = under->height + ball.radius / n.y();
        const Pose pose = Pose::from_translation({c.x, Real(touch_y - c.depth / n.y()), c.z});

        std::vector<TestManifold> on_field, on_mesh;
        std::unique_ptr<ManifoldCache> field_cache, mesh_cache;
        ASSERT_FALSE(
            kDispatcher.contact_manifolds(pose, field, ball, kPrediction, on_field, field_cache).is_unsupported());
        ASSERT_FALSE(
            kDispatcher.contact_manifolds(pose, mesh.mesh, ball, kPrediction, on_mesh, mesh_cache).is_unsupported());

        const auto field_touching = touching(on_field, false);
        const auto mesh_touching = touching(on_mesh, false);
        ASSERT_EQ(field_touching.size(), mesh_touching.size());
        for (const auto& [k, m] : mesh_touching) {
            const auto found = field_touching.find(mesh.ids[k]);
            ASSERT_NE(found, field_touching.end()) << "triangle " << mesh.ids[k];
            const TestManifold& f = *found->second;
            EXPECT_EQ(f.part_id2, 0u);
            EXPECT_EQ(f.normal1, m->normal1);
            EXPECT_EQ(f.normal2, m->normal2);
            ASSERT_EQ(f.points.size(), m->points.size());
            for (std::size_t p = 0; p < f.points.size(); ++p) {
                EXPECT_EQ(f.points[p].point1, m->points[p].point1);
                EXPECT_EQ(f.points[p].point2, m->points[p].point2);
                EXPECT_EQ(f.points[p].dist, m->points[p].dist);
            }
        }

        if (!c.on_face) continue;
        const auto own = field_touching.find(under->triangle.id);
        ASSERT_NE(own, field_touching.end());
        const TestManifold& m = *own->second;
        ASSERT_EQ(m.points.size(), 1u);
        expect_near(m.normal1, n.cast<Real>(), 1e-5f);
        EXPECT_NEAR(m.points[0].dist, -c.depth, 2e-6f);
    }
}

// Ball first: the height field's triangles are the caller's shape 2, and
// every contact is the unflipped one seen from the other side.
TEST(HeightfieldShapeManifolds, AHeightFieldSecondKeepsTheCallersOrder) {
    const Heightfield field = hf::bumpy_grid().build();
    const Ball ball(0.3f);
    const Pose ball_in_field = Pose::from_translation({0.1f, 1.15f, 0.1f});
    std::vector<TestManifold> direct, swapped;
    std::unique_ptr<ManifoldCache> direct_cache, swapped_cache;
    (void)kDispatcher.contact_manifolds(ball_in_field, field, ball, kPrediction, direct, direct_cache);
    (void)kDispatcher.contact_manifolds(ball_in_field.inverse(), ball, field, kPrediction, swapped, swapped_cache);

    EXPECT_EQ(part_ids(swapped, false), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(part_ids(swapped, true), part_ids(direct, false));
    const auto by_triangle = touching(direct, false);
    ASSERT_FALSE(by_triangle.empty());
    for (const auto& [id, m] : touching(swapped, true)) {
        SCOPED_TRACE(::testing::Message() << "triangle " << id);
        const TestManifold& d = *by_triangle.at(id);
        expect_near(m->normal1, d.normal2, 1e-6f);
        expect_near(m->normal2, d.normal1, 1e-6f);
        ASSERT_EQ(m->points.size(), d.points.size());
        for (std::size_t p = 0; p < d.points.size(); ++p) {
            expect_near(m->points[p].point1, d.points[p].point2, 1e-6f);
            expect_near(m->points[p].point2, d.points[p].point1, 1e-6f);
            EXPECT_NEAR(m->points[p].dist, d.points[p].dist, 1e-6f);
        }
    }
    EXPECT_NE(swapped_cache->downcast<HeightfieldShapeCache>(), nullptr);
}

// A small cube resting on a flat grid from step to step.
class CubeOnField : public ::testing::Test {
protected:
    hf::GridSpec spec = hf::flat_grid(4);
    Heightfield field = spec.build();
    Cuboid cube{{0.2f, 0.2f, 0.2f}};
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;

    void step(const Heightfield& f, Real x, Real z, Real lift = 0) {
        const Pose pose = Pose::from_translation({x, 0.195f + lift, z});
        ASSERT_FALSE(kDispatcher.contact_manifolds(pose, f, cube, kPrediction, manifolds, cache).is_unsupported());
    }
    HeightfieldShapeCache& map_cache() { return *cache->downcast<HeightfieldShapeCache>(); }
};

// The flat 4 x 4 grid spans -2 to 2; cell (row i, column j) covers
// x in [j - 2, j - 1] and z in [i - 2, i - 1], with triangle ids i + 4 j and
// that plus 16, its first triangle on the side of its corner (i, j) of the
// diagonal between its corners (i + 1, j) and (i, j + 1).
TEST_F(CubeOnField, EveryTouchedTriangleKeepsItsManifoldFromStepToStep) {
    // A cache of another kind is replaced.
    cache = std::make_unique<TrimeshShapeCache>();
    // Inside cell (2, 2) (x and z in [0, 1]), over its second triangle only
    // (x + z > 1).
    step(field, 0.75f, 0.75f);
    EXPECT_EQ(part_ids(manifolds, false), (std::set<std::uint32_t>{10, 26}));
    ASSERT_NE(cache->downcast<HeightfieldShapeCache>(), nullptr);
    const bool first_timestamp = map_cache().timestamp;
    for (const TestManifold& m : manifolds) {
        if (m.part_id1 == 26) {
            ASSERT_EQ(m.points.size(), 4u);
            for (const TestPoint& p : m.points) EXPECT_NEAR(p.dist, -0.005f, 1e-6f);
        } else {
            EXPECT_TRUE(m.points.empty());
        }
    }
    for (TestManifold& m : manifolds) {
        stamp_impulses(m, Real(m.part_id1));
        m.data.user_data = m.part_id1;
    }

    // In place: each manifold moves over with its points and solver data, and
    // its entry names its new place.
    step(field, 0.75f, 0.75f);
    EXPECT_NE(map_cache().timestamp, first_timestamp);
    ASSERT_EQ(manifolds.size(), 2u);
    for (const TestManifold& m : manifolds) {
        for (std::size_t k = 0; k < m.points.size(); ++k) {
            EXPECT_EQ(m.points[k].data.impulse, Real(m.part_id1) + Real(k));
        }
        const SubManifoldRef& entry = map_cache().sub_manifolds.at(m.part_id1);
        EXPECT_EQ(entry.index, std::uint64_t(&m - manifolds.data()));
        EXPECT_EQ(entry.timestamp, map_cache().timestamp);
    }

    // Across the border into cell (2, 3): the manifolds of cell (2, 2) move
    // over whole, those of cell (2, 3) are new.
    step(field, 0.95f, 0.75f);
    EXPECT_EQ(part_ids(manifolds, false), (std::set<std::uint32_t>{10, 26, 14, 30}));
    for (const TestManifold& m : manifolds) {
        const bool kept = m.part_id1 == 10 || m.part_id1 == 26;
        EXPECT_EQ(m.data.user_data, kept ? m.part_id1 : 0u) << m.part_id1;
        if (!kept) {
            EXPECT_FALSE(m.points.empty()) << m.part_id1;
            for (const TestPoint& p : m.points) EXPECT_EQ(p.data.impulse, 0);
        }
    }
    EXPECT_EQ(map_cache().sub_manifolds.size(), 4u);

    // Lifted above every corner by more than the prediction: nothing left.
    step(field, 0.95f, 0.75f, 0.2f);
    EXPECT_TRUE(manifolds.empty());
    EXPECT_TRUE(map_cache().sub_manifolds.empty());
}

TEST_F(CubeOnField, FlippedPairsStoreTheTriangleAsPartTwo) {
    const Pose pose = Pose::from_translation({0.75f, 0.195f, 0.75f});
    ASSERT_FALSE(
        kDispatcher.contact_manifolds(pose.inverse(), cube, field, kPrediction, manifolds, cache).is_unsupported());
    EXPECT_EQ(part_ids(manifolds, true), (std::set<std::uint32_t>{10, 26}));
    const auto by_triangle = touching(manifolds, true);
    ASSERT_EQ(by_triangle.size(), 1u);
    const TestManifold& m = *by_triangle.at(26);
    EXPECT_EQ(m.part_id1, 0u);
    expect_near(m.normal1, {0, -1, 0}, 1e-6f);
    ASSERT_EQ(m.points.size(), 4u);
    for (const TestPoint& p : m.points) {
        EXPECT_NEAR(p.point1.y(), -0.2f, 1e-6f);
        EXPECT_NEAR(p.point2.y(), 0, 1e-6f);
    }
}

// Removed triangles take their sub-manifolds with them; the one left keeps
// its own id.
TEST_F(CubeOnField, RemovedTrianglesGiveNoSubManifold) {
    struct Case {
        Status::Bits status;
        std::set<std::uint32_t> ids;
    };
    const Case cases[] = {
        {0, {10, 26}},
        {Status::FIRST_REMOVED, {26}},
        {Status::SECOND_REMOVED, {10}},
        {Status::FIRST_REMOVED | Status::SECOND_REMOVED, {}},
        // Split along x = z, right under the cube.
        {Status::MAIN_DIAGONAL, {10, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << int(c.status));
        hf::GridSpec holed = spec;
        holed.status.assign(4, std::vector<Status::Bits>(4, 0));
        holed.status[2][2] = c.status;
        const Heightfield f = holed.build();
        manifolds.clear();
        cache.reset();
        step(f, 0.75f, 0.75f);
        EXPECT_EQ(part_ids(manifolds, false), c.ids);
    }
}

// Without edge normals a ball just past an inner edge also touches the
// triangle behind that edge, along a normal leaning over the edge. With them,
// a flat grid allows only the face normal there, which from the ball's centre
// meets no point of that triangle: only the triangle under the ball touches.
TEST(HeightfieldShapeManifolds, EdgeNormalsKeepContactsOffInnerEdges) {
    const hf::GridSpec spec = hf::flat_grid(4);
    const Ball ball(0.5f);
    // Over cell (2, 2) just past its diagonal x + z = 1: the centre lies over
    // the second triangle (26); for the first (10) the nearest point is on
    // the diagonal, 0.1 / sqrt 2 aside.
    const Pose pose = Pose::from_translation({0.55f, 0.48f, 0.55f});
    const Vector3 leaning = Vector3(0.05f, 0.48f, 0.05f).normalized();

    for (const bool edge_normals : {false, true}) {
        SCOPED_TRACE(edge_normals ? "edge normals" : "plain");
        const Heightfield field = spec.build(edge_normals ? HeightfieldFlags::EDGE_NORMALS : 0);
        std::vector<TestManifold> manifolds;
        std::unique_ptr<ManifoldCache> cache;
        (void)kDispatcher.contact_manifolds(pose, field, ball, kPrediction, manifolds, cache);
        // The ball's box covers four cells; only two triangles lie near it.
        EXPECT_EQ(part_ids(manifolds, false), (std::set<std::uint32_t>{10, 11, 14, 15, 26, 27, 30, 31}));
        const auto by_triangle = touching(manifolds, false);
        ASSERT_EQ(by_triangle.count(26), 1u);
        expect_near(by_triangle.at(26)->normal1, {0, 1, 0}, 1e-6f);
        EXPECT_NEAR(by_triangle.at(26)->points[0].dist, -0.02f, 1e-6f);
        if (edge_normals) {
            EXPECT_EQ(by_triangle.count(10), 0u);
        } else {
            ASSERT_EQ(by_triangle.count(10), 1u);
            expect_near(by_triangle.at(10)->normal1, leaning, 1e-6f);
            EXPECT_NEAR(by_triangle.at(10)->points[0].dist, std::sqrt(0.005f + 0.48f * 0.48f) - 0.5f, 1e-6f);
        }
    }
}

TEST(HeightfieldShapeManifolds, BadPredictionsAndGridsWithoutCellsStop) {
    const Heightfield field = hf::flat_grid(2).build();
    const Ball ball(0.5f);
    const Pose pose = Pose::from_translation({0, 0.4f, 0});
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;
    for (const Real prediction : {-0.01f, std::numeric_limits<Real>::quiet_NaN()}) {
        EXPECT_STOPS_WITH((void)kDispatcher.contact_manifolds(pose, field, ball, prediction, manifolds, cache),
                          "The loosening margin must be positive.");
        EXPECT_STOPS_WITH(
            (void)kDispatcher.contact_manifolds(pose.inverse(), ball, field, prediction, manifolds, cache),
            "The loosening margin must be positive.");
    }
    // A grid without rows or columns has no status to look up; one row or
    // column has no cells and simply nothing to touch.
    for (const auto& [rows, cols] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
        const Heightfield empty(Heightfield::HeightMatrix(rows, cols), Vector3(2, 1, 2));
        EXPECT_STOPS_WITH((void)kDispatcher.contact_manifolds(pose, empty, ball, 0, manifolds, cache),
                          "Matrix index out of bounds.");
    }
    const Heightfield one_row(Heightfield::HeightMatrix::Zero(1, 3), Vector3(2, 1, 2));
    manifolds.assign(2, TestManifold{});
    cache.reset();
    (void)kDispatcher.contact_manifolds(pose, one_row, ball, 0, manifolds, cache);
    EXPECT_TRUE(manifolds.empty());
}

// Two cubes of a compound over a flat grid: one resting, one well above.
class CompoundOnField : public ::testing::Test {
protected:
    Heightfield field = hf::flat_grid(4).build();
    Pose resting_pose = Pose::from_translation({-0.75f, 0.195f, 0.25f});
    qt::Compound compound{{{resting_pose, Cuboid({0.2f, 0.2f, 0.2f})},
                           {Pose{qt::about({0, 1, 0}, 0.3f), {0.6f, 1.5f, 0.6f}}, Cuboid({0.2f, 0.2f, 0.2f})}}};
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;

    void step(const Pose& compound_in_field, bool flipped, Real prediction = kPrediction) {
        contact_manifolds_heightfield_composite_shape(kDispatcher, compound_in_field, compound_in_field.inverse(),
                                                      field, compound, prediction, manifolds, cache, flipped);
    }
    std::set<PartPair> keys() { return map_keys(*cache->downcast<HeightfieldCompositeShapeCache>()); }
    static std::set<PartPair> map_keys(const HeightfieldCompositeShapeCache& c) {
        std::set<PartPair> out;
        for (const auto& [key, ref] : c.sub_manifolds) out.insert(key);
        return out;
    }
};

// The resting cube lies in cell (2, 1) (x in [-1, 0], z in [0, 1]) over its
// first triangle, 6; the second, 22, lies beside it.
TEST_F(CompoundOnField, PairsOfTriangleAndPartComeAndGo) {
    step(Pose::identity(), false);
    EXPECT_EQ(keys(), (std::set<PartPair>{{6, 0}, {22, 0}}));
    for (const TestManifold& m : manifolds) {
        EXPECT_EQ(m.part_id2, 0u);
        ASSERT_TRUE(m.part_pos2);
        EXPECT_EQ(m.part_pos2->translation, resting_pose.translation);
        EXPECT_FALSE(m.part_pos1);
        if (m.part_id1 == 6) {
            ASSERT_EQ(m.points.size(), 4u);
            expect_near(m.normal1, {0, 1, 0}, 1e-6f);
            for (const TestPoint& p : m.points) {
                EXPECT_NEAR(p.dist, -0.005f, 1e-6f);
                // On the cube's bottom face, in the part's own frame.
                EXPECT_NEAR(p.point2.y(), -0.2f, 1e-6f);
            }
        }
    }
    for (TestManifold& m : manifolds) stamp_impulses(m, 7);
    step(Pose::identity(), false);
    for (const TestManifold& m : manifolds) {
        for (std::size_t k = 0; k < m.points.size(); ++k) EXPECT_EQ(m.points[k].data.impulse, 7 + Real(k));
    }

    // The compound lowered by 1.305: the turned cube now rests in cell (2, 2)
    // and the other one sinks out of every triangle's loosened box.
    step(Pose::from_translation({0, -1.305f, 0}), false);
    const std::set<PartPair> now = keys();
    EXPECT_FALSE(now.count({6, 0}) || now.count({22, 0}));
    EXPECT_TRUE(now.count({10, 1}) || now.count({26, 1}));
    for (const TestManifold& m : manifolds) {
        for (const TestPoint& p : m.points) EXPECT_EQ(p.data.impulse, 0);
    }
    EXPECT_EQ(manifolds.size(), now.size());
}

TEST_F(CompoundOnField, FlippedPairsPutThePartFirst) {
    // Raised by 0.001: 0.004 deep.
    step(Pose::from_translation({0, 0.001f, 0}), true);
    EXPECT_EQ(keys(), (std::set<PartPair>{{6, 0}, {22, 0}}));
    EXPECT_EQ(part_ids(manifolds, false), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(part_ids(manifolds, true), (std::set<std::uint32_t>{6, 22}));
    const auto by_triangle = touching(manifolds, true);
    ASSERT_EQ(by_triangle.count(6), 1u);
    const TestManifold& m = *by_triangle.at(6);
    ASSERT_TRUE(m.part_pos1);
    EXPECT_FALSE(m.part_pos2);
    expect_near(m.normal1, {0, -1, 0}, 1e-6f);
    ASSERT_EQ(m.points.size(), 4u);
    for (const TestPoint& p : m.points) {
        EXPECT_NEAR(p.dist, -0.004f, 1e-6f);
        EXPECT_NEAR(p.point1.y(), -0.2f, 1e-6f);
        EXPECT_NEAR(p.point2.y(), 0, 1e-6f);
    }
}

TEST_F(CompoundOnField, ANegativePredictionStops) {
    EXPECT_STOPS_WITH(step(Pose::identity(), false, -0.1f), "The loosening margin must be positive.");
}

}  // namespace
}  // namespace corvane::geometry
