#include "geometry/query/manifold/convex_manifold_generators.hpp"

#include "geometry/query/clip/polygonal_feature_contacts.hpp"
#include "geometry/query/sat/separating_axes.hpp"

#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace corvane::geometry {
namespace {

using mt::features_of;
using mt::find_point;
using mt::stamp_impulses;
using qt::about;
using qt::expect_near;

// A cube of half side 0.5 resting on a slab of half extents (1, 0.5, 1)
// whose top is y = 0.5: the cube's centre is at y = 1 - depth.
class CubeOnSlab : public ::testing::Test {
protected:
    Cuboid slab{{1, 0.5f, 1}};
    Cuboid cube{{0.5f, 0.5f, 0.5f}};
    TestManifold manifold;
    static constexpr Real kPrediction = 0.02f;

    void step(const Pose& pos12) { contact_manifold_cuboid_cuboid(pos12, slab, cube, kPrediction, manifold); }

    static Pose resting(Real depth, Real x = 0, Real z = 0) { return Pose::from_translation({x, 1 - depth, z}); }

    // The four vertices of the cube's bottom face, as the clipping reports them.
    std::set<std::uint32_t> bottom_vertex_ids() const {
        const PolygonalFeature bottom = cube.support_face({0, -1, 0});
        return {bottom.vids[0].value, bottom.vids[1].value, bottom.vids[2].value, bottom.vids[3].value};
    }
};

TEST_F(CubeOnSlab, FourPointsAtTheCorners) {
    step(resting(0.01f, 0.2f, -0.1f));
    ASSERT_EQ(manifold.points.size(), 4u);
    expect_near(manifold.normal1, {0, 1, 0}, 0);
    expect_near(manifold.normal2, {0, -1, 0}, 0);
    const std::uint32_t top_face = slab.support_face({0, 1, 0}).fid.value;
    std::set<std::uint32_t> vertex_ids;
    std::set<std::pair<Real, Real>> corners;
    for (const TestPoint& p : manifold.points) {
        EXPECT_NEAR(p.dist, -0.01f, 1e-6f);
        // On the slab's top under the corner, and the corner itself.
        EXPECT_FLOAT_EQ(p.point1.y(), 0.5f);
        EXPECT_NEAR(p.point1.x(), p.point2.x() + 0.2f, 1e-6f);
        EXPECT_NEAR(p.point1.z(), p.point2.z() - 0.1f, 1e-6f);
        EXPECT_EQ(std::fabs(p.point2.x()), 0.5f);
        EXPECT_EQ(p.point2.y(), -0.5f);
        EXPECT_EQ(std::fabs(p.point2.z()), 0.5f);
        corners.insert({p.point2.x(), p.point2.z()});
        EXPECT_EQ(p.feature1.value, top_face);
        vertex_ids.insert(p.feature2.value);
        EXPECT_EQ(p.data.impulse, 0);
    }
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_EQ(vertex_ids, bottom_vertex_ids());
}

TEST_F(CubeOnSlab, RestingFramesReuseThePointsAndTheirImpulses) {
    step(resting(0.01f));
    ASSERT_EQ(manifold.points.size(), 4u);
    stamp_impulses(manifold, 1);
    // Mark the features: a regeneration would replace the marks by the real
    // ids and, finding no match, zero the impulses.
    for (TestPoint& p : manifold.points) p.feature1 = {0x1234};

    // Five frames of the cube sinking and creeping by far less than 1e-3.
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const Real depth = 0.01f + 0.001f * static_cast<Real>(frame);
        step(resting(depth, 1e-4f * static_cast<Real>(frame)));
        ASSERT_EQ(manifold.points.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(manifold.points[k].feature1.value, 0x1234u);
            EXPECT_EQ(manifold.points[k].data.impulse, 1 + static_cast<Real>(k));
            EXPECT_NEAR(manifold.points[k].dist, -depth, 1e-6f);
            EXPECT_NEAR(manifold.points[k].point1.x(), manifold.points[k].point2.x() + 1e-4f * frame, 1e-6f);
        }
    }
}

TEST_F(CubeOnSlab, TiltingTwoDegreesRegeneratesAndCarriesImpulsesByFeature) {
    step(resting(0.01f));
    stamp_impulses(manifold, 1);
    std::map<mt::FeaturePair, Real> impulses;
    for (const TestPoint& p : manifold.points) impulses[features_of(p)] = p.data.impulse;

    // Turned by -2 degrees about z: the corners at x = +0.5 dip, those at
    // x = -0.5 lift. The slab's top stays the reference face.
    const Real angle = -2 * kPi / 180;
    const Pose tilted{about({0, 0, 1}, angle), {0, 0.99f, 0}};
    step(tilted);
    ASSERT_EQ(manifold.points.size(), 4u);
    expect_near(manifold.normal1, {0, 1, 0}, 0);
    for (const TestPoint& p : manifold.points) {
        // The corner (x, -0.5) of the turned cube lies at height
        // 0.99 + x sin(a) - 0.5 cos(a).
        const double height = 0.99 + p.point2.x() * std::sin(double(angle)) - 0.5 * std::cos(double(angle));
        EXPECT_NEAR(p.dist, height - 0.5, 2e-6);
        ASSERT_TRUE(impulses.count(features_of(p)));
        EXPECT_EQ(p.data.impulse, impulses[features_of(p)]);
    }
}

TEST_F(CubeOnSlab, OverhangingCubeGetsNewContactsWithZeroImpulses) {
    step(resting(0.01f));
    stamp_impulses(manifold, 1);

    // Slid so that its corners at x = +0.5 hang beyond the slab's edge at
    // x = 1: two corners stay on the slab, and the slab's edge crosses the
    // cube's bottom at two new places.
    step(resting(0.01f, 0.7f));
    ASSERT_EQ(manifold.points.size(), 4u);
    int carried = 0;
    for (const TestPoint& p : manifold.points) {
        EXPECT_NEAR(p.dist, -0.01f, 1e-6f);
        EXPECT_LE(p.point1.x(), 1.0f + 1e-6f);
        if (p.data.impulse != 0) {
            ++carried;
            EXPECT_EQ(p.point2.x(), -0.5f);
        } else {
            EXPECT_NEAR(p.point1.x(), 1.0f, 1e-6f);
        }
    }
    EXPECT_EQ(carried, 2);
}

TEST_F(CubeOnSlab, BeyondThePredictionTheManifoldEmpties) {
    step(resting(0.01f));
    ASSERT_FALSE(manifold.points.empty());
    const Pose cases[] = {
        resting(-0.03f),                                          // above, by more than 0.02
        resting(0.01f, 1.53f),                                    // beside, along x
        {about({0, 1, 0}, kPi / 4), {1.0f + 0.71f + 0.03f, 1.2f, 1.0f + 0.71f + 0.03f}},  // off a corner
    };
    for (const Pose& pos12 : cases) {
        step(resting(0.01f));
        step(pos12);
        EXPECT_TRUE(manifold.points.empty()) << pos12.translation.transpose();
    }
    // Within the prediction the points come back with their separation.
    step(resting(-0.015f));
    ASSERT_EQ(manifold.points.size(), 4u);
    EXPECT_NEAR(manifold.points[0].dist, 0.015f, 1e-6f);
}

TEST(CuboidCuboidManifold, FaceOfTheSecondCuboidWins) {
    // A small plate under a big cube tilted about x: the big cube's bottom
    // face is the least overlapping axis, so the normal is that face's
    // normal, reversed and seen from the plate.
    const Cuboid plate({0.2f, 0.05f, 0.2f});
    const Cuboid big({2, 1, 2});
    const Pose pos12{about({1, 0, 0}, 0.3f), {0, 1.04f, 0}};
    TestManifold m;
    contact_manifold_cuboid_cuboid(pos12, plate, big, 0.0f, m);
    // The big cube's -y face normal, reversed, seen from the plate.
    const Vector3 expected = pos12.transform_vector({0, 1, 0});
    expect_near(m.normal1, expected, 1e-6f);
    expect_near(m.normal2, {0, -1, 0}, 1e-6f);
    ASSERT_FALSE(m.points.empty());
    for (const TestPoint& p : m.points) {
        // Every point of the big cube's side lies on its bottom face.
        EXPECT_NEAR(p.point2.y(), -1.0f, 1e-6f);
    }
}

TEST(CuboidCuboidManifold, CrossedEdgesTouchAtTheDeepestPoint) {
    // Two long bars crossing at right angles, one above the other, each
    // turned 45 degrees about its length so they touch edge to edge.
    const Cuboid bar({2, 0.1f, 0.1f});
    const Rotation along_x = about({1, 0, 0}, kPi / 4);
    const Rotation along_z = about({0, 1, 0}, kPi / 2) * about({1, 0, 0}, kPi / 4);
    const Real half_diagonal = 0.1f * std::sqrt(2.0f);
    const Real gap = -0.004f;
    const Pose pos1{along_x, {0, 0, 0}};
    const Pose pos2{along_z, {0, 2 * half_diagonal + gap, 0}};
    const Pose pos12 = pos1.inv_mul(pos2);
    TestManifold m;
    contact_manifold_cuboid_cuboid(pos12, bar, bar, 0.01f, m);
    expect_near(pos1.transform_vector(m.normal1), {0, 1, 0}, 1e-6f);
    // The faces on either side of the two edges are clipped against each
    // other; the edges' crossing above the origin is the deepest point.
    ASSERT_FALSE(m.points.empty());
    const TestPoint* deepest = &m.points[0];
    for (const TestPoint& p : m.points) {
        if (p.dist < deepest->dist) deepest = &p;
    }
    EXPECT_NEAR(deepest->dist, gap, 2e-6f);
    expect_near(pos1.transform_point(deepest->point1), {0, half_diagonal, 0}, 1e-5f);
    expect_near(pos2.transform_point(deepest->point2), {0, half_diagonal + gap, 0}, 1e-5f);
    EXPECT_EQ(deepest->feature1.value & PackedFeatureId::kHeaderMask, PackedFeatureId::kEdgeHeader);
    EXPECT_EQ(deepest->feature2.value & PackedFeatureId::kHeaderMask, PackedFeatureId::kEdgeHeader);
}

// The generator against the same steps with every axis measured on its own
// through the rotation: boxes resting on boxes at random turns and depths, and
// boxes turned by quarter turns (where axes tie). The points, their features
// and the normal are the same wherever the least overlapping axis wins by
// more than the rounding.
TEST(CuboidCuboidManifold, SameContactsAsEachAxisMeasuredAlone) {
    qt::Random rng(41);
    const Cuboid base({0.04f, 0.02f, 0.04f});
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        const Cuboid box(rng.vector(0.005f, 0.03f));
        Pose pos12{rng.rotation(), {rng.uniform(-0.04f, 0.04f), 0, rng.uniform(-0.04f, 0.04f)}};
        if (i % 3 == 0) pos12.rotation = about({0, 1, 0}, rng.uniform(-3.1f, 3.1f)) * about({1, 0, 0}, kHalfPi * Real(i % 4));
        // Sink it into the base's top face by up to 2 mm.
        pos12.translation.y() = 0.02f + (box.support_point(Pose{pos12.rotation, Vector3::Zero()}, {0, 1, 0}).y()) -
                                rng.uniform(0.0002f, 0.002f);

        TestManifold got;
        contact_manifold_cuboid_cuboid(pos12, base, box, 0.002f, got);

        // The reference: each of the fifteen axes measured alone.
        const Pose pos21 = pos12.inverse();
        AxisSeparation face1, face2, edge;
        std::vector<Real> all;
        for (int k = 0; k < 3; ++k) {
            const AxisSeparation a = sat_cuboid_cuboid_axis_separation(base.half_extents, box.half_extents, pos12,
                                                                       Vector3::Unit(k));
            const AxisSeparation b = sat_cuboid_cuboid_axis_separation(box.half_extents, base.half_extents, pos21,
                                                                       Vector3::Unit(k));
            if (a.separation > face1.separation) face1 = a;
            if (b.separation > face2.separation) face2 = b;
            all.push_back(a.separation);
            all.push_back(b.separation);
        }
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                const Vector3 c = Vector3::Unit(k).cross(pos12.transform_vector(Vector3::Unit(j)));
                if (!(norm(c) > kEpsilon)) continue;
                const AxisSeparation e =
                    sat_cuboid_cuboid_axis_separation(base.half_extents, box.half_extents, pos12, c / norm(c));
                if (e.separation > edge.separation) edge = e;
                all.push_back(e.separation);
            }
        }
        std::sort(all.begin(), all.end());
        if (all[all.size() - 1] - all[all.size() - 2] < 1e-5f) continue;
        ++compared;
        // Hanging off the base's side, farther than the prediction.
        if (std::fabs(all.back() - 0.002f) < 1e-5f) continue;
        if (all.back() > 0.002f) {
            EXPECT_TRUE(got.points.empty()) << "case " << i;
            continue;
        }
        Vector3 normal1 = face1.axis;
        if (face2.separation > face1.separation && face2.separation > edge.separation) {
            normal1 = -pos12.transform_vector(face2.axis);
        } else if (edge.separation > face1.separation) {
            normal1 = edge.axis;
        }
        const Vector3 normal2 = -pos12.inverse_transform_vector(normal1);
        std::vector<TestPoint> expected;
        polygonal_feature_contacts(pos12, pos21, normal1, normal2, base.support_face(normal1),
                                   box.support_face(normal2), expected, false);

        SCOPED_TRACE(::testing::Message() << "case " << i);
        expect_near(got.normal1, normal1, 1e-6f);
        ASSERT_EQ(got.points.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(features_of(got.points[k]), features_of(expected[k]));
            expect_near(got.points[k].point1, expected[k].point1, 1e-6f);
            expect_near(got.points[k].point2, expected[k].point2, 1e-6f);
            EXPECT_NEAR(got.points[k].dist, expected[k].dist, 1e-6f);
        }
    }
    EXPECT_GT(compared, 150);
}

}  // namespace
}  // namespace corvane::geometry
