#include "geometry/query/manifold/convex_manifold_generators.hpp"

#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"
#include "geometry/shape/cylinder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace corvane::geometry {
namespace {

using mt::AcceptingCorrector;
using mt::FixedNormalCorrector;
using mt::stamp_impulses;
using qt::about;
using qt::expect_near;

void pfm_pfm(const Pose& pos12, const Shape& s1, const Shape& s2, Real prediction, TestManifold& m,
             const NormalCorrector* c1 = nullptr, const NormalCorrector* c2 = nullptr) {
    const FeatureSupportView v1 = s1.as_feature_support_map();
    const FeatureSupportView v2 = s2.as_feature_support_map();
    contact_manifold_pfm_pfm(pos12, *v1.map, v1.border_radius, c1, *v2.map, v2.border_radius, c2, prediction, m);
}

// A capsule of radius 0.2 lying along x on a slab whose top is y = 0.5.
class CapsuleOnSlab : public ::testing::Test {
protected:
    Cuboid slab{{2, 0.5f, 2}};
    Capsule capsule{{-1, 0, 0}, {1, 0, 0}, 0.2f};
    TestManifold manifold;

    void step(const Pose& pos12) { pfm_pfm(pos12, slab, capsule, 0.02f, manifold); }
    static Pose resting(Real depth) { return Pose::from_translation({0.3f, 0.7f - depth, 0}); }
};

TEST_F(CapsuleOnSlab, BothEndsAndTheWitnessOffsetByTheRadius) {
    step(resting(0.01f));
    ASSERT_EQ(manifold.points.size(), 3u);
    expect_near(manifold.normal1, {0, 1, 0}, 1e-6f);
    expect_near(manifold.normal2, {0, -1, 0}, 1e-6f);
    const std::uint32_t top = slab.support_face({0, 1, 0}).fid.value;
    std::set<Real> ends;
    for (std::size_t k = 0; k < 3; ++k) {
        const TestPoint& p = manifold.points[k];
        EXPECT_NEAR(p.dist, -0.01f, 1e-6f);
        EXPECT_NEAR(p.point1.y(), 0.5f, 1e-6f);
        // On the capsule's surface under its axis.
        EXPECT_NEAR(p.point2.y(), -0.2f, 1e-6f);
        EXPECT_NEAR(p.point1.x(), p.point2.x() + 0.3f, 1e-6f);
        if (k < 2) {
            // The axis's end points over the slab's top face.
            EXPECT_EQ(p.feature1.value, top);
            EXPECT_EQ(p.feature2.value, PackedFeatureId::kVertexHeader | static_cast<std::uint32_t>(k));
            ends.insert(p.point2.x());
        }
    }
    EXPECT_EQ(ends, (std::set<Real>{-1, 1}));
    // The witness pair of the closest points, with no features.
    EXPECT_EQ(manifold.points[2].feature1, PackedFeatureId::UNKNOWN);
    EXPECT_EQ(manifold.points[2].feature2, PackedFeatureId::UNKNOWN);
}

TEST_F(CapsuleOnSlab, RestingReusesRollingCarriesOver) {
    step(resting(0.01f));
    ASSERT_EQ(manifold.points.size(), 3u);
    stamp_impulses(manifold, 1);
    step(resting(0.012f));
    ASSERT_EQ(manifold.points.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(manifold.points[k].data.impulse, 1 + static_cast<Real>(k));
        EXPECT_NEAR(manifold.points[k].dist, -0.012f, 1e-6f);
    }
    // Rolled by 10 degrees about its axis: the points stay under the axis,
    // each with its impulse.
    step({about({1, 0, 0}, 10 * kPi / 180), resting(0.012f).translation});
    ASSERT_EQ(manifold.points.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(manifold.points[k].data.impulse, 1 + static_cast<Real>(k));
        EXPECT_NEAR(manifold.points[k].dist, -0.012f, 1e-6f);
    }
}

TEST_F(CapsuleOnSlab, SlidingOverTheEdgeKeepsNoPointBeyondIt) {
    // Half a millimetre a step, under the slide a kept point is allowed: the
    // capsule's end goes 0.1 m past the slab's edge at x = 2.
    for (int k = 0; k <= 400; ++k) {
        step(Pose::from_translation({0.9f + 0.0005f * Real(k), 0.69f, 0}));
        ASSERT_FALSE(manifold.points.empty());
        for (const TestPoint& p : manifold.points) ASSERT_LE(p.point1.x(), 2.001f) << "step " << k;
    }
}

// Lying across the slab's edge at x = -2, the capsule's points are its +x
// end and where its axis leaves the top, inside its length. Sliding on over
// the top while it tips its -x end down, half a millimetre and a thousandth
// of a degree a step (within what a kept point may slide), its -x end comes
// over the top and down into it: the manifold must reach it, not keep the
// point inside its length, which stays higher.
TEST_F(CapsuleOnSlab, TippingOntoItsEndOverTheFaceFindsTheEnd) {
    for (int k = 0; k <= 1600; ++k) {
        const Real tilt = 2e-5f * Real(k);
        const Vector3 plus_end{-0.5f + 0.0005f * Real(k), 0.699f, 0};
        const Rotation turn = about({0, 0, 1}, tilt);
        const Pose pos12{turn, plus_end - rotate(turn, Vector3(1, 0, 0))};
        step(pos12);
        const Vector3 minus_end = pos12.transform_point({-1, 0, 0});
        if (!(minus_end.x() > -1.99f)) continue;
        ASSERT_FALSE(manifold.points.empty()) << "step " << k;
        Real deepest = manifold.points.front().dist;
        for (const TestPoint& p : manifold.points) deepest = std::min(deepest, p.dist);
        // The -x end's separation from the top.
        ASSERT_LE(deepest, (minus_end.y() - 0.5f - 0.2f) + 1.5e-3f) << "step " << k;
    }
}

TEST_F(CapsuleOnSlab, FarAboveTheSeparatingDirectionIsKept) {
    step(resting(0.01f));
    ASSERT_FALSE(manifold.points.empty());
    const Vector3 old_normal2 = manifold.normal2;
    step(Pose::from_translation({0.3f, 1.5f, 0.2f}));
    EXPECT_TRUE(manifold.points.empty());
    // The direction that proved the pair apart, for the next search.
    expect_near(manifold.normal1, {0, 1, 0}, 1e-6f);
    EXPECT_EQ(manifold.normal2, old_normal2);
}

TEST(PfmPfmManifold, CylindersSideBySideGetTheClippedSidesAndTheWitness) {
    const Cylinder cylinder(0.5f, 0.5f);
    TestManifold m;
    pfm_pfm(Pose::from_translation({0.99f, 0, 0}), cylinder, cylinder, 0.02f, m);
    ASSERT_EQ(m.points.size(), 3u);
    // The expanding polytope approximates the round sides.
    expect_near(m.normal1, {1, 0, 0}, 5e-3f);
    for (const TestPoint& p : m.points) EXPECT_NEAR(p.dist, -0.01f, 1e-3f);
    // The two ends of the touching side lines, then the witness.
    EXPECT_NEAR(std::fabs(m.points[0].point1.y()), 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(m.points[1].point1.y()), 0.5f, 1e-5f);
    EXPECT_EQ(m.points[2].feature1, PackedFeatureId::UNKNOWN);
    EXPECT_EQ(m.points[2].feature2, PackedFeatureId::UNKNOWN);
}

TEST(PfmPfmManifold, OverlappingPairsAlwaysGetContacts) {
    // Pairs whose cores overlap deeply or symmetrically, where the expanding
    // polytope has the hardest time: each must still come out in contact.
    const Cylinder cylinder(0.5f, 0.5f);
    const Cylinder thin(1.0f, 0.05f);
    const Cuboid box({0.5f, 0.5f, 0.5f});
    const Cuboid plate({1, 0.001f, 1});
    const Capsule capsule({0, -0.5f, 0}, {0, 0.5f, 0}, 0.3f);
    struct Case {
        const char* what;
        const Shape* s1;
        const Shape* s2;
        Pose pos12;
    };
    const Case cases[] = {
        {"concentric cylinders", &cylinder, &cylinder, Pose::identity()},
        {"nearly concentric cylinders", &cylinder, &cylinder, Pose::from_translation({1e-6f, -1e-6f, 1e-7f})},
        {"cylinder through a box", &box, &thin, {about({1, 1, 0}, 0.3f), Vector3::Zero()}},
        {"capsule inside a box", &box, &capsule, Pose::from_translation({0.01f, 0, 0})},
        {"plate through a plate", &plate, &plate, {about({0, 0, 1}, kPi / 2), {0, 0.0005f, 0}}},
        {"cylinder through a thin plate", &plate, &cylinder, {about({0, 0, 1}, 1e-3f), Vector3::Zero()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManifold m;
        pfm_pfm(c.pos12, *c.s1, *c.s2, 0.0f, m);
        ASSERT_FALSE(m.points.empty());
        EXPECT_NEAR(m.normal1.norm(), 1.0f, 1e-5f);
        for (const TestPoint& p : m.points) EXPECT_TRUE(std::isfinite(p.dist));
        // The witness pair of an overlap is a penetration.
        EXPECT_LE(m.points.back().dist, 0.0f);
    }
}

TEST(PfmPfmManifold, CorrectorsRejectOrTurnTheNormal) {
    // A cylinder standing 0.01 deep in a slab.
    const Cuboid slab({2, 0.5f, 2});
    const Cylinder cylinder(0.5f, 0.5f);
    const Pose pos12 = Pose::from_translation({0, 0.99f, 0});

    TestManifold m;
    const AcceptingCorrector accept;
    pfm_pfm(pos12, slab, cylinder, 0.02f, m, &accept);
    // The cap's four feature vertices and the witness; none deeper than the
    // reference, so none pruned.
    ASSERT_EQ(m.points.size(), 5u);
    const Vector3 normal1 = m.normal1;
    const Vector3 normal2 = m.normal2;

    // Rejected: no points, and the normals of the last contact stay.
    const FixedNormalCorrector reject(std::nullopt);
    pfm_pfm(Pose::from_translation({0, 0.98f, 0.1f}), slab, cylinder, 0.02f, m, nullptr, &reject);
    EXPECT_TRUE(m.points.empty());
    EXPECT_EQ(m.normal1, normal1);
    EXPECT_EQ(m.normal2, normal2);

    // Turned slightly: no witness point, the cap clipped along the new normal.
    const Vector3 tilted = Vector3(0.05f, 1, 0).normalized();
    const FixedNormalCorrector tilt(tilted);
    pfm_pfm(pos12, slab, cylinder, 0.02f, m, &tilt);
    expect_near(m.normal1, tilted, 0);
    ASSERT_EQ(m.points.size(), 4u);
    for (const TestPoint& p : m.points) {
        EXPECT_NE(p.feature1, PackedFeatureId::UNKNOWN);
        EXPECT_LT(p.dist, 0.0f);
    }

    // Turned sideways: the slab's side against the cylinder's far side, 2.5
    // deep, far beyond five times the 0.01 overlap: pruned.
    const FixedNormalCorrector sideways(Vector3(1, 0, 0));
    m.points.clear();
    pfm_pfm(pos12, slab, cylinder, 0.02f, m, &sideways);
    expect_near(m.normal1, {1, 0, 0}, 0);
    EXPECT_TRUE(m.points.empty());
}

}  // namespace
}  // namespace corvane::geometry
