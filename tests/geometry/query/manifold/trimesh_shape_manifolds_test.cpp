#include "geometry/query/manifold/composite_manifold_generators.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/forwarding_dispatcher.hpp"
#include "geometry/query/ledge_mesh.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>

namespace corvane::geometry {
namespace {

using mt::grid_mesh;
using mt::stamp_impulses;
using qt::about;
using qt::expect_near;

// A rope link (a capsule along y, radius 0.1, axis 1 long) laid along x on a
// mesh in the plane y = 0.
class LinkOnMesh : public ::testing::Test {
protected:
    TestDispatcher dispatcher;
    Capsule link{{0, -0.5f, 0}, {0, 0.5f, 0}, 0.1f};
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;
    static constexpr Real kPrediction = 0.02f;

    // The link's pose in the mesh's frame, lying along x, `depth` into the plane.
    static Pose lying(Real x, Real z, Real depth) { return {about({0, 0, 1}, kPi / 2), {x, 0.1f - depth, z}}; }

    void step(const Trimesh& mesh, const Pose& link_in_mesh) {
        const QueryResult<void> r =
            dispatcher.contact_manifolds(link_in_mesh, mesh, link, kPrediction, manifolds, cache);
        ASSERT_FALSE(r.is_unsupported());
    }
    void step_flipped(const Trimesh& mesh, const Pose& link_in_mesh) {
        const QueryResult<void> r =
            dispatcher.contact_manifolds(link_in_mesh.inverse(), link, mesh, kPrediction, manifolds, cache);
        ASSERT_FALSE(r.is_unsupported());
    }
    TrimeshShapeCache& mesh_cache() { return *cache->downcast<TrimeshShapeCache>(); }
};

TEST_F(LinkOnMesh, AManifoldPerTriangleAcrossTheDiagonal) {
    // One square cell from -1 to 1, split along x = z; the link along x at
    // z = 0 crosses the split at the origin.
    const Trimesh square = grid_mesh(1, 2, -1, -1);
    step(square, lying(0, 0, 0.005f));
    ASSERT_EQ(manifolds.size(), 2u);
    std::set<std::uint32_t> ids;
    for (const TestManifold& m : manifolds) {
        ids.insert(m.part_id1);
        EXPECT_EQ(m.part_id2, 0u);
        EXPECT_FALSE(m.part_pos1);
        ASSERT_FALSE(m.points.empty()) << m.part_id1;
        expect_near(m.normal1, {0, 1, 0}, 1e-6f);
        for (const TestPoint& p : m.points) {
            EXPECT_NEAR(p.dist, -0.005f, 1e-6f);
            EXPECT_NEAR(p.point1.y(), 0, 1e-6f);
            // Each triangle's points lie on its own side of the split.
            if (m.part_id1 == 0) EXPECT_GE(p.point1.z(), p.point1.x() - 1e-6f);
            else EXPECT_LE(p.point1.z(), p.point1.x() + 1e-6f);
        }
    }
    EXPECT_EQ(ids, (std::set<std::uint32_t>{0, 1}));
    EXPECT_EQ(mesh_cache().triangle_ids.size(), 2u);
}

TEST_F(LinkOnMesh, RestingFramesKeepEveryManifoldInPlace) {
    const Trimesh mesh = grid_mesh(4, 1, -2, -2);
    step(mesh, lying(0.25f, 0.3f, 0.005f));
    const std::vector<std::uint32_t> ids = mesh_cache().triangle_ids;
    ASSERT_EQ(manifolds.size(), ids.size());
    for (std::size_t k = 0; k < manifolds.size(); ++k) {
        EXPECT_EQ(manifolds[k].part_id1, ids[k]);
        stamp_impulses(manifolds[k], Real(100 * (k + 1)));
    }
    // The link creeps by 1e-4 per frame: inside the enlarged box, and too
    // little to regenerate any point.
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        step(mesh, lying(0.25f + 1e-4f * frame, 0.3f, 0.005f));
        EXPECT_EQ(mesh_cache().triangle_ids, ids);
        ASSERT_EQ(manifolds.size(), ids.size());
        for (std::size_t k = 0; k < manifolds.size(); ++k) {
            EXPECT_EQ(manifolds[k].part_id1, ids[k]);
            for (std::size_t j = 0; j < manifolds[k].points.size(); ++j) {
                EXPECT_EQ(manifolds[k].points[j].data.impulse, Real(100 * (k + 1) + j));
            }
        }
    }
    // Touching triangles: those under the link's axis from x = -0.25 to 0.75
    // at z = 0.3, in cells i = 1 and 2 of row k = 2: the lower half of cell 1
    // (x - x_cell >= 0.75 > 0.3), and both halves of cell 2, split at x = 0.3.
    std::set<std::uint32_t> touched;
    for (const TestManifold& m : manifolds) {
        if (!m.points.empty()) touched.insert(m.part_id1);
    }
    EXPECT_EQ(touched, (std::set<std::uint32_t>{2 * (1 * 4 + 2) + 1, 2 * (2 * 4 + 2), 2 * (2 * 4 + 2) + 1}));
}

TEST_F(LinkOnMesh, LeavingTheEnlargedBoxRecollectsAndMergesInOrder) {
    const Trimesh mesh = grid_mesh(4, 1, -2, -2);
    step(mesh, lying(0.25f, 0.3f, 0.005f));
    const std::vector<std::uint32_t> old_ids = mesh_cache().triangle_ids;
    // Every point of a manifold marked with its triangle.
    for (TestManifold& m : manifolds) {
        for (TestPoint& p : m.points) p.data.impulse = Real(m.part_id1 + 1);
    }

    // 0.4 along x: beyond the 0.1 margin.
    step(mesh, lying(0.65f, 0.3f, 0.005f));
    const std::vector<std::uint32_t>& new_ids = mesh_cache().triangle_ids;
    EXPECT_NE(new_ids, old_ids);
    EXPECT_TRUE(mesh_cache().previous_triangle_ids.empty());
    ASSERT_EQ(manifolds.size(), new_ids.size());

    // Every triangle in both sets keeps its manifold.
    EXPECT_TRUE(std::is_sorted(new_ids.begin(), new_ids.end()));
    std::set<std::uint32_t> survivors;
    std::set_intersection(old_ids.begin(), old_ids.end(), new_ids.begin(), new_ids.end(),
                          std::inserter(survivors, survivors.begin()));
    ASSERT_FALSE(survivors.empty());
    int carried = 0;
    for (std::size_t k = 0; k < manifolds.size(); ++k) {
        const TestManifold& m = manifolds[k];
        EXPECT_EQ(m.part_id1, new_ids[k]);
        for (const TestPoint& p : m.points) {
            // A survivor's points were regenerated (the link moved 0.4) and
            // carry their impulses over by feature; a new manifold has none.
            if (survivors.count(m.part_id1) && p.data.impulse != 0) {
                EXPECT_EQ(p.data.impulse, Real(m.part_id1 + 1));
                ++carried;
            } else {
                EXPECT_EQ(p.data.impulse, 0);
            }
        }
    }
    // Triangle 21 lies under the link before and after: its end point over
    // the face and the witness keep their features.
    EXPECT_GT(carried, 0);
}

TEST_F(LinkOnMesh, MeshAsSecondShapeFillsTheSecondSide) {
    const Trimesh square = grid_mesh(1, 2, -1, -1);
    step_flipped(square, lying(0, 0, 0.005f));
    ASSERT_EQ(manifolds.size(), 2u);
    for (const TestManifold& m : manifolds) {
        EXPECT_EQ(m.part_id1, 0u);
        EXPECT_LT(m.part_id2, 2u);
        ASSERT_FALSE(m.points.empty());
        // From the link toward the mesh: down in the mesh's frame.
        expect_near(m.normal2, {0, 1, 0}, 1e-6f);
        for (const TestPoint& p : m.points) {
            EXPECT_NEAR(p.dist, -0.005f, 1e-6f);
            EXPECT_NEAR(p.point2.y(), 0, 1e-6f);
        }
    }
    EXPECT_NE(manifolds[0].part_id2, manifolds[1].part_id2);
}

TEST_F(LinkOnMesh, IdsBeyondTheTrianglesAreSkipped) {
    const Trimesh square = grid_mesh(1, 2, -1, -1);
    // A cache that already holds the link, with an id the mesh does not have.
    auto planted = std::make_unique<TrimeshShapeCache>();
    planted->triangle_ids = {1, 7, 0};
    planted->enlarged_aabb = {Vector3::Constant(-10), Vector3::Constant(10)};
    cache = std::move(planted);
    manifolds.resize(2);
    step(square, lying(0, 0, 0.005f));
    ASSERT_EQ(manifolds.size(), 2u);
    // The first manifold serves triangle 1 (z <= x), the second triangle 0.
    ASSERT_FALSE(manifolds[0].points.empty());
    ASSERT_FALSE(manifolds[1].points.empty());
    for (const TestPoint& p : manifolds[0].points) EXPECT_LE(p.point1.z(), p.point1.x() + 1e-6f);
    for (const TestPoint& p : manifolds[1].points) EXPECT_GE(p.point1.z(), p.point1.x() - 1e-6f);
}

TEST_F(LinkOnMesh, PredictionMustNotBeNegative) {
    const Trimesh square = grid_mesh(1, 2, -1, -1);
    EXPECT_STOPS_WITH((void)dispatcher.contact_manifolds(lying(0, 0, 0), square, link, -0.01f, manifolds, cache),
                      "The loosening margin must be positive.");
    EXPECT_STOPS_WITH((void)dispatcher.contact_manifolds(lying(0, 0, 0), link, square,
                                                         std::numeric_limits<Real>::quiet_NaN(), manifolds, cache),
                      "The loosening margin must be positive.");
    // A prediction of 0 is a margin like any other.
    (void)dispatcher.contact_manifolds(lying(0, 0, 0.005f), square, link, 0.0f, manifolds, cache);
    EXPECT_EQ(manifolds.size(), 2u);
}

TEST_F(LinkOnMesh, ACacheOfAnotherKindIsReplaced) {
    const Trimesh square = grid_mesh(1, 2, -1, -1);
    cache = std::make_unique<CompositeShapeShapeCache>();
    step(square, lying(0, 0, 0.005f));
    ASSERT_NE(cache->downcast<TrimeshShapeCache>(), nullptr);
    EXPECT_EQ(manifolds.size(), 2u);
}

// The default dispatcher, counting the convex part pairs it is asked to fill.
class CountingDispatcher final : public qt::ForwardingDispatcher {
public:
    mutable int convex_calls = 0;

    QueryResult<void> contact_manifold_convex_convex(const Pose& p, const Shape& a, const Shape& b,
                                                     const NormalCorrector* c1, const NormalCorrector* c2,
                                                     Real prediction, TestManifold& manifold) const override {
        ++convex_calls;
        return inner.contact_manifold_convex_convex(p, a, b, c1, c2, prediction, manifold);
    }
};

// A wavy ledge of 5 cm cells, 1.2 m across.
Trimesh wavy_ledge() { return ledge::mesh(24); }

// The deepest point of a manifold, or none.
std::optional<Real> deepest(const TestManifold& m) {
    std::optional<Real> d;
    for (const TestPoint& p : m.points) d = d ? std::min(*d, p.dist) : p.dist;
    return d;
}

// Fills, for each triangle of the mesh cache's list, a manifold of its own
// through the convex slot, as an update without the distance bounds does.
class FullUpdate {
public:
    void run(const Trimesh& mesh, const Capsule& link, const Pose& pose, bool flipped, Real prediction,
             const std::vector<std::uint32_t>& ids) {
        std::map<std::uint32_t, TestManifold> next;
        for (const std::uint32_t id : ids) {
            TestManifold& m = next[id] = std::move(manifolds_[id]);
            const Triangle triangle = mesh.triangle(id);
            if (flipped) {
                (void)dispatcher_.contact_manifold_convex_convex(pose.inverse(), link, triangle, nullptr, nullptr,
                                                                 prediction, m);
            } else {
                (void)dispatcher_.contact_manifold_convex_convex(pose, triangle, link, nullptr, nullptr, prediction,
                                                                 m);
            }
        }
        manifolds_ = std::move(next);
    }
    const TestManifold& of(std::uint32_t id) { return manifolds_[id]; }

private:
    TestDispatcher dispatcher_;
    std::map<std::uint32_t, TestManifold> manifolds_;
};

// Triangles that the shape cannot reach within the prediction are passed by
// on a bound of their distance, without the convex slot. Links of 5 mm to
// 0.15 m radius, in both orders of the pair: at rest (trembling by 1e-6) the
// manifolds are exactly those of a full update; creeping and turning across
// the ledge, now and then jumping out of the enlarged box, the same
// triangles touch, as deep and along the same normals. (A passed triangle
// keeps the separating direction it had, which seeds its next GJK run: a
// contact found later may be clipped to another count of points.)
TEST(TrimeshShapeManifolds, PassedTrianglesLeaveTheContactsOfAFullUpdate) {
    const Trimesh ledge = wavy_ledge();
    constexpr Real kPrediction = 0.002f;
    for (const Real radius : {0.005f, 0.05f, 0.15f}) {
        for (const bool flipped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << (flipped ? ", flipped" : ""));
            const Capsule link({0, -0.15f, 0}, {0, 0.15f, 0}, radius);
            const CountingDispatcher counting;
            std::vector<TestManifold> manifolds;
            std::unique_ptr<ManifoldCache> cache;
            FullUpdate full;
            int passed_by = 0;
            for (int frame = 0; frame < 60; ++frame) {
                SCOPED_TRACE(frame);
                const bool resting = frame < 20;
                const int moving = resting ? 0 : frame - 20;
                const Real x = -0.2f + 0.002f * Real(moving) + (moving >= 20 ? 0.2f : 0.0f) +
                               (resting ? 1e-6f * Real(frame % 2) : 0.0f);
                const Pose pose{about({0, 1, 0}, 0.3f + 0.01f * Real(moving)) * about({0, 0, 1}, kPi / 2),
                                {x, radius - 0.0005f, 0.05f}};
                counting.convex_calls = 0;
                contact_manifolds_trimesh_shape(counting, pose, ledge, link, kPrediction, manifolds, cache, flipped);
                const std::vector<std::uint32_t>& ids = cache->downcast<TrimeshShapeCache>()->triangle_ids;
                ASSERT_EQ(manifolds.size(), ids.size());
                passed_by += static_cast<int>(ids.size()) - counting.convex_calls;
                full.run(ledge, link, pose, flipped, kPrediction, ids);
                for (std::size_t k = 0; k < ids.size(); ++k) {
                    const TestManifold& got = manifolds[k];
                    const TestManifold& expected = full.of(ids[k]);
                    SCOPED_TRACE(::testing::Message() << "triangle " << ids[k]);
                    ASSERT_EQ(got.points.empty(), expected.points.empty());
                    if (got.points.empty()) continue;
                    if (resting) {
                        ASSERT_EQ(got.points.size(), expected.points.size());
                        for (std::size_t j = 0; j < got.points.size(); ++j) {
                            EXPECT_EQ(mt::features_of(got.points[j]), mt::features_of(expected.points[j]));
                            EXPECT_EQ(got.points[j].point1, expected.points[j].point1);
                            EXPECT_EQ(got.points[j].point2, expected.points[j].point2);
                            EXPECT_EQ(got.points[j].dist, expected.points[j].dist);
                        }
                        EXPECT_EQ(got.normal1, expected.normal1);
                        EXPECT_EQ(got.normal2, expected.normal2);
                    } else {
                        EXPECT_NEAR(*deepest(got), *deepest(expected), 1e-6f);
                        expect_near(got.normal1, expected.normal1, 1e-5f);
                    }
                }
            }
            // Most of the list is passed by.
            EXPECT_GT(passed_by, 20 * 60);
        }
    }
}

// A link resting on the ledge: after the first update only the triangles
// that hold contacts go to the convex slot.
TEST(TrimeshShapeManifolds, ARestingShapeFillsOnlyItsTouchingTriangles) {
    const Trimesh ledge = wavy_ledge();
    const Capsule link({0, -0.15f, 0}, {0, 0.15f, 0}, 0.15f);
    const CountingDispatcher counting;
    std::vector<TestManifold> manifolds;
    std::unique_ptr<ManifoldCache> cache;
    const Pose rest{about({0, 1, 0}, 0.7f) * about({0, 0, 1}, kPi / 2), {0.1f, 0.1495f, -0.05f}};
    contact_manifolds_trimesh_shape(counting, rest, ledge, link, 0.002f, manifolds, cache, false);
    for (int frame = 1; frame <= 5; ++frame) {
        Pose trembling = rest;
        trembling.translation.x() += 1e-6f * Real(frame % 2);
        const auto touching = std::count_if(manifolds.begin(), manifolds.end(),
                                            [](const TestManifold& m) { return !m.points.empty(); });
        counting.convex_calls = 0;
        contact_manifolds_trimesh_shape(counting, trembling, ledge, link, 0.002f, manifolds, cache, false);
        EXPECT_GT(manifolds.size(), 100u);
        EXPECT_EQ(counting.convex_calls, touching);
    }
}

}  // namespace
}  // namespace corvane::geometry

namespace corvane::geometry {
namespace {

// The same manifolds to the bit: points, their order and both normals.
void expect_same_bits(const std::vector<TestManifold>& got, const std::vector<TestManifold>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].points.size(), expected[k].points.size());
        for (std::size_t j = 0; j < got[k].points.size(); ++j) {
            EXPECT_EQ(std::memcmp(&got[k].points[j], &expected[k].points[j], sizeof(TestPoint)), 0);
        }
        EXPECT_EQ(got[k].normal1, expected[k].normal1);
        EXPECT_EQ(got[k].normal2, expected[k].normal2);
    }
}

// With the default dispatcher, a touching triangle's points are tested for
// reuse before the convex slot is asked; behind another dispatcher every
// touching triangle goes to the slot. Shapes of every generator, in both
// orders of the pair, trembling at rest, creeping and turning, now and then
// jumping: the manifolds come out the same to the bit.
TEST(TrimeshShapeManifolds, ReuseBeforeTheSlotLeavesTheSlotsManifolds) {
    const Trimesh ledge = wavy_ledge();
    constexpr Real kPrediction = 0.002f;
    const Capsule thin({0, -0.15f, 0}, {0, 0.15f, 0}, 0.005f);
    const Capsule thick({0, -0.15f, 0}, {0, 0.15f, 0}, 0.15f);
    const Cuboid box(Vector3(0.06f, 0.02f, 0.04f));
    const Cylinder bolt(0.04f, 0.02f);
    const Ball ball(0.03f);
    struct Case {
        const char* what;
        const Shape* shape;
        Pose rest;
    };
    const Rotation lying = about({0, 0, 1}, kPi / 2);
    const Case cases[] = {
        {"thin link", &thin, {lying, {0, 0.0045f, 0.05f}}},
        {"thick link", &thick, {lying, {0, 0.1495f, 0.05f}}},
        {"box", &box, {Rotation::Identity(), {0, 0.0195f, 0.05f}}},
        {"lying cylinder", &bolt, {lying, {0, 0.0195f, 0.05f}}},
        {"ball", &ball, {Rotation::Identity(), {0, 0.0295f, 0.05f}}},
    };
    for (const Case& c : cases) {
        for (const bool flipped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (flipped ? ", flipped" : ""));
            const TestDispatcher fast;
            const CountingDispatcher slow;
            std::vector<TestManifold> got, expected;
            std::unique_ptr<ManifoldCache> got_cache, expected_cache;
            for (int frame = 0; frame < 60; ++frame) {
                SCOPED_TRACE(frame);
                const Real creep = frame < 20 ? 1e-6f * Real(frame % 2) : 2e-4f * Real(frame - 20);
                const Real jump = frame >= 45 ? 0.07f : 0.0f;
                const Pose pose{about({0.2f, 1, 0.1f}, 0.002f * Real(frame)) * c.rest.rotation,
                                c.rest.translation + Vector3(creep + jump, -1e-5f * Real(frame % 3), 0.5f * creep)};
                contact_manifolds_trimesh_shape(fast, pose, ledge, *c.shape, kPrediction, got, got_cache, flipped);
                contact_manifolds_trimesh_shape(slow, pose, ledge, *c.shape, kPrediction, expected, expected_cache,
                                                flipped);
                ASSERT_NO_FATAL_FAILURE(expect_same_bits(got, expected));
            }
        }
    }
}

// Between updates the pair keeps the list of triangles near enough to come
// due and passes by the rest on one bound. Against an update that looks at
// every triangle's bound each time: shapes trembling at rest, creeping and
// turning, lifting off the ledge and settling back, now and then jumping out
// of the enlarged box, in both orders; the manifolds and the bounds come out
// the same to the bit.
TEST(TrimeshShapeManifolds, TheNearListLeavesTheUpdatesOfALookAtEveryBound) {
    const Trimesh ledge = wavy_ledge();
    constexpr Real kPrediction = 0.002f;
    const Capsule thin({0, -0.15f, 0}, {0, 0.15f, 0}, 0.005f);
    const Capsule thick({0, -0.15f, 0}, {0, 0.15f, 0}, 0.15f);
    const Cuboid box(Vector3(0.06f, 0.02f, 0.04f));
    const Rotation lying = about({0, 0, 1}, kPi / 2);
    struct Case {
        const char* what;
        const Shape* shape;
        Pose rest;
        // Whether part of its list lies far enough to be passed by (a small
        // box's list is all near).
        bool has_far;
    };
    const Case cases[] = {
        {"thin link", &thin, {lying, {0, 0.0045f, 0.05f}}, true},
        {"thick link", &thick, {lying, {0, 0.1495f, 0.05f}}, true},
        {"box", &box, {Rotation::Identity(), {0, 0.0195f, 0.05f}}, false},
    };
    const TestDispatcher dispatcher;
    for (const Case& c : cases) {
        for (const bool flipped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (flipped ? ", flipped" : ""));
            std::vector<TestManifold> got, expected;
            std::unique_ptr<ManifoldCache> got_cache, expected_cache;
            int kept_frames = 0;
            for (int frame = 0; frame < 70; ++frame) {
                SCOPED_TRACE(frame);
                const Real creep = frame < 20 ? 1e-6f * Real(frame % 2) : 2e-4f * Real(frame - 20);
                const Real lift = frame >= 30 && frame < 36 ? 0.004f : 0.0f;
                const Real jump = frame >= 55 ? 0.07f : 0.0f;
                const Pose pose{about({0.2f, 1, 0.1f}, 0.002f * Real(frame)) * c.rest.rotation,
                                c.rest.translation + Vector3(creep + jump, lift - 1e-5f * Real(frame % 3), 0.5f * creep)};
                if (got_cache) {
                    const TrimeshShapeCache& kept = *got_cache->downcast<TrimeshShapeCache>();
                    kept_frames += kept.near_kept && kept.near_triangles.size() < kept.triangle_ids.size();
                }
                if (expected_cache) expected_cache->downcast<TrimeshShapeCache>()->near_kept = false;
                contact_manifolds_trimesh_shape(dispatcher, pose, ledge, *c.shape, kPrediction, got, got_cache,
                                                flipped);
                contact_manifolds_trimesh_shape(dispatcher, pose, ledge, *c.shape, kPrediction, expected,
                                                expected_cache, flipped);
                ASSERT_NO_FATAL_FAILURE(expect_same_bits(got, expected));
                const std::vector<Real>& got_bounds = got_cache->downcast<TrimeshShapeCache>()->separation_bounds;
                const std::vector<Real>& expected_bounds =
                    expected_cache->downcast<TrimeshShapeCache>()->separation_bounds;
                ASSERT_EQ(got_bounds.size(), expected_bounds.size());
                EXPECT_EQ(std::memcmp(got_bounds.data(), expected_bounds.data(), got_bounds.size() * sizeof(Real)), 0);
            }
            // Most updates ran on a kept list shorter than the pair's.
            if (c.has_far) {
                EXPECT_GT(kept_frames, 40);
            }
        }
    }
}

}  // namespace
}  // namespace corvane::geometry
