#include "geometry/query/manifold/convex_manifold_generators.hpp"

#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace corvane::geometry {
namespace {

using mt::AcceptingCorrector;
using mt::FixedNormalCorrector;
using mt::stamp_impulses;
using qt::about;
using qt::expect_near;

// A wide triangle in the plane y = 0, normal +y, seen from above.
const Triangle kFloor({-4, 0, -4}, {0, 0, 4}, {4, 0, -4});

TEST(CuboidTriangleManifold, BoxOnATriangleTouchesAtItsFourBottomCorners) {
    const Cuboid box({0.5f, 0.25f, 0.5f});
    // The triangle in the box's frame: the box floats 0.01 into it.
    const Pose pos_ct = Pose::from_translation({0.3f, -0.24f, 0});
    TestManifold m;
    contact_manifold_cuboid_triangle_shapes(pos_ct, box, kFloor, nullptr, nullptr, 0.02f, m);
    ASSERT_EQ(m.points.size(), 4u);
    expect_near(m.normal1, {0, -1, 0}, 0);
    expect_near(m.normal2, {0, 1, 0}, 0);
    const PolygonalFeature bottom = box.support_face({0, -1, 0});
    const std::set<std::uint32_t> bottom_vertices = {bottom.vids[0].value, bottom.vids[1].value,
                                                     bottom.vids[2].value, bottom.vids[3].value};
    std::set<std::uint32_t> vertices;
    std::set<std::pair<Real, Real>> corners;
    for (const TestPoint& p : m.points) {
        EXPECT_NEAR(p.dist, -0.01f, 1e-6f);
        EXPECT_EQ(p.point1.y(), -0.25f);
        corners.insert({p.point1.x(), p.point1.z()});
        // The same corner on the triangle's plane, in the triangle's frame.
        EXPECT_NEAR(p.point2.y(), 0, 1e-6f);
        EXPECT_NEAR(p.point2.x(), p.point1.x() - 0.3f, 1e-6f);
        // A corner of the box over the triangle's face.
        vertices.insert(p.feature1.value);
        EXPECT_EQ(p.feature2.value, kFloor.support_face().fid.value);
    }
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_EQ(vertices, bottom_vertices);
}

TEST(CuboidTriangleManifold, EitherOrderGivesTheSameManifoldExchanged) {
    const Cuboid box({0.5f, 0.25f, 0.5f});
    const Pose cases[] = {
        Pose::from_translation({0.3f, -0.24f, 0}),
        {about({1, 0, 1}, 0.4f), {0.1f, -0.3f, 0.2f}},
        // Over the triangle's slanted edge, turned about y.
        {about({0, 1, 0}, 0.7f), {-2.2f, -0.2f, 0.1f}},
        // Under the triangle: its normal points away from the box.
        {about({0, 0, 1}, 0.1f), {0, 0.24f, 0}},
    };
    for (const Pose& pos_ct : cases) {
        SCOPED_TRACE(::testing::Message() << pos_ct.translation.transpose());
        TestManifold direct;
        contact_manifold_cuboid_triangle_shapes(pos_ct, box, kFloor, nullptr, nullptr, 0.02f, direct);
        TestManifold swapped;
        contact_manifold_cuboid_triangle_shapes(pos_ct.inverse(), kFloor, box, nullptr, nullptr, 0.02f, swapped);
        ASSERT_FALSE(direct.points.empty());
        ASSERT_EQ(swapped.points.size(), direct.points.size());
        expect_near(swapped.normal1, direct.normal2, 1e-6f);
        expect_near(swapped.normal2, direct.normal1, 1e-6f);
        for (std::size_t k = 0; k < direct.points.size(); ++k) {
            expect_near(swapped.points[k].point1, direct.points[k].point2, 1e-5f);
            expect_near(swapped.points[k].point2, direct.points[k].point1, 1e-5f);
            EXPECT_NEAR(swapped.points[k].dist, direct.points[k].dist, 1e-5f);
            EXPECT_EQ(swapped.points[k].feature1, direct.points[k].feature2);
            EXPECT_EQ(swapped.points[k].feature2, direct.points[k].feature1);
        }
    }
}

TEST(CuboidTriangleManifold, FlippedPairReusesAndCarriesOverInItsOwnOrder) {
    const Cuboid box({0.5f, 0.25f, 0.5f});
    // The box's pose in the triangle's frame.
    TestManifold m;
    contact_manifold_cuboid_triangle_shapes(Pose::from_translation({0, 0.24f, 0}), kFloor, box, nullptr, nullptr,
                                            0.02f, m);
    ASSERT_EQ(m.points.size(), 4u);
    stamp_impulses(m, 1);
    // Still resting: kept as they were.
    contact_manifold_cuboid_triangle_shapes(Pose::from_translation({2e-4f, 0.239f, 0}), kFloor, box, nullptr,
                                            nullptr, 0.02f, m);
    ASSERT_EQ(m.points.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(m.points[k].data.impulse, 1 + static_cast<Real>(k));
        EXPECT_NEAR(m.points[k].dist, -0.011f, 1e-6f);
    }
    // Turned 3 degrees: regenerated, with every corner's impulse carried.
    contact_manifold_cuboid_triangle_shapes({about({1, 0, 0}, 3 * kPi / 180), {0, 0.24f, 0}}, kFloor, box, nullptr,
                                            nullptr, 0.02f, m);
    ASSERT_EQ(m.points.size(), 4u);
    std::set<Real> impulses;
    for (const TestPoint& p : m.points) impulses.insert(p.data.impulse);
    EXPECT_EQ(impulses, (std::set<Real>{1, 2, 3, 4}));
}

TEST(CuboidTriangleManifold, EachTestCanProveThePairApart) {
    const Cuboid box({0.5f, 0.5f, 0.5f});
    struct Case {
        const char* what;
        Triangle triangle;
        Pose pos_ct;
    };
    // The box turned 45 degrees about z, so its top is a ridge along z at
    // height 0.5 sqrt(2).
    const Pose box_pose{about({0, 0, 1}, kPi / 4), Vector3::Zero()};
    const Real ridge = 0.5f * std::sqrt(2.0f);
    const Case cases[] = {
        // 0.03 below the box's bottom face: a face axis of the box.
        {"box face", kFloor, Pose::from_translation({0, -0.53f, 0})},
        // A vertical triangle across the box's vertical edge at (0.5, 0.5),
        // 0.03 beyond it: only the triangle's own normal separates them.
        {"triangle normal",
         Triangle({0, -3, -3}, {0, 0, 3}, {0, 3, -3}),
         {about({0, 1, 0}, -kPi / 4), {0.5f + 0.03f / std::sqrt(2.0f), 0, 0.5f + 0.03f / std::sqrt(2.0f)}}},
        // An upright triangle whose lower edge runs along x, 0.03 above the
        // ridge: only the ridge crossed with that edge separates them.
        {"edge axis", Triangle({-3, 0, 0}, {3, 0, 0}, {0, 3, 0}),
         box_pose.inv_mul(Pose::from_translation({0, ridge + 0.03f, 0}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManifold m;
        m.points.emplace_back();
        contact_manifold_cuboid_triangle(c.pos_ct, c.pos_ct.inverse(), box, c.triangle, nullptr, nullptr, 0.02f, m,
                                         false);
        EXPECT_TRUE(m.points.empty());
        // A larger prediction reaches them.
        contact_manifold_cuboid_triangle(c.pos_ct, c.pos_ct.inverse(), box, c.triangle, nullptr, nullptr, 0.06f, m,
                                         false);
        EXPECT_FALSE(m.points.empty());
    }
}

TEST(CuboidTriangleManifold, CorrectorsRejectTurnAndPrune) {
    // A box pushed 0.01 sideways into the triangle's straight edge at x = 0
    // while reaching 0.2 above its plane: the box's -x face is the least
    // overlapping axis (reference depth -0.01).
    const Triangle edge_at_origin({-4, 0, -4}, {-4, 0, 4}, {0, 0, 0});
    const Cuboid box({0.5f, 0.5f, 0.5f});
    const Pose pos_ct = Pose::from_translation({-0.49f, 0.3f, 0});
    const Pose pos_tc = pos_ct.inverse();

    TestManifold plain;
    contact_manifold_cuboid_triangle(pos_ct, pos_tc, box, edge_at_origin, nullptr, nullptr, 0.02f, plain, false);
    ASSERT_FALSE(plain.points.empty());
    expect_near(plain.normal1, {-1, 0, 0}, 0);

    // Rejected by the triangle's corrector: nothing.
    const FixedNormalCorrector reject(std::nullopt);
    TestManifold rejected;
    contact_manifold_cuboid_triangle(pos_ct, pos_tc, box, edge_at_origin, nullptr, &reject, 0.02f, rejected, false);
    EXPECT_TRUE(rejected.points.empty());

    // An accepting corrector leaves the normal, and pruning finds nothing
    // deeper than five times the reference.
    const AcceptingCorrector accept;
    TestManifold accepted;
    contact_manifold_cuboid_triangle(pos_ct, pos_tc, box, edge_at_origin, &accept, nullptr, 0.02f, accepted, false);
    EXPECT_EQ(accepted.points.size(), plain.points.size());

    // Turned to the triangle's plane, the contact runs through the box's top
    // face, 0.2 above the plane: far deeper than 5 x 0.01, so it is pruned.
    const FixedNormalCorrector face_down(Vector3(0, -1, 0));
    TestManifold turned;
    contact_manifold_cuboid_triangle(pos_ct, pos_tc, box, edge_at_origin, nullptr, &face_down, 0.02f, turned, false);
    expect_near(turned.normal1, {0, 1, 0}, 0);
    expect_near(turned.normal2, {0, -1, 0}, 0);
    EXPECT_TRUE(turned.points.empty());

    // Pushed 0.1 into the edge the reference is -0.1: the 0.2-deep contacts stay.
    const Pose deeper = Pose::from_translation({-0.4f, 0.3f, 0});
    contact_manifold_cuboid_triangle(deeper, deeper.inverse(), box, edge_at_origin, nullptr, &face_down, 0.02f,
                                     turned, false);
    ASSERT_FALSE(turned.points.empty());
    for (const TestPoint& p : turned.points) EXPECT_NEAR(p.dist, -0.2f, 1e-6f);
}

}  // namespace
}  // namespace corvane::geometry
