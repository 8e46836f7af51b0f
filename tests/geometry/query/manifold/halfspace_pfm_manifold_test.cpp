#include "geometry/query/manifold/convex_manifold_generators.hpp"

#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::geometry {
namespace {

using mt::stamp_impulses;
using qt::about;
using qt::expect_near;

TEST(HalfspacePfmManifold, TheFacingVerticesWithinThePrediction) {
    const Halfspace ground;  // y <= 0
    const Cuboid box({0.5f, 0.5f, 0.5f});
    // Tilted by 0.1 rad about z and 0.01 into the ground at its lowest edge:
    // the corners at x = +0.5 dip, those at x = -0.5 stay 0.0998 up.
    const Real angle = 0.1f;
    const Real lowest = 0.5f * std::cos(angle) + 0.5f * std::sin(angle);
    const Pose pos12{about({0, 0, 1}, angle), {0, lowest - 0.01f, 0}};
    for (const Real prediction : {0.05f, 0.2f}) {
        SCOPED_TRACE(prediction);
        TestManifold m;
        contact_manifolds_halfspace_pfm(pos12, ground, box, 0, prediction, m, false);
        ASSERT_EQ(m.points.size(), prediction < 0.09f ? 2u : 4u);
        expect_near(m.normal1, {0, 1, 0}, 0);
        expect_near(pos12.transform_vector(m.normal2), {0, -1, 0}, 1e-6f);
        for (const TestPoint& p : m.points) {
            const Vector3 corner = pos12.transform_point(p.point2);
            EXPECT_NEAR(p.dist, corner.y(), 1e-6f);
            // The corner dropped onto the plane.
            expect_near(p.point1, {corner.x(), 0, corner.z()}, 1e-6f);
            EXPECT_EQ(std::fabs(p.point2.y()), 0.5f);
            EXPECT_EQ(p.feature1, kFace0);
            EXPECT_EQ(p.feature2.value & PackedFeatureId::kHeaderMask, PackedFeatureId::kVertexHeader);
        }
    }
}

TEST(HalfspacePfmManifold, BorderRadiusFlippedAndCarryOver) {
    // A capsule lying on a wall x <= 0, given as shape 1 with the wall second.
    const Halfspace wall{{1, 0, 0}};
    const Capsule capsule({0, -1, 0}, {0, 1, 0}, 0.2f);
    const FeatureSupportView view = capsule.as_feature_support_map();
    const Pose capsule_in_wall = Pose::from_translation({0.19f, 0, 0});
    TestManifold m;
    contact_manifolds_halfspace_pfm(capsule_in_wall, wall, *view.map, view.border_radius, 0.0f, m, true);
    ASSERT_EQ(m.points.size(), 2u);
    expect_near(m.normal1, {-1, 0, 0}, 0);
    expect_near(m.normal2, {1, 0, 0}, 0);
    for (const TestPoint& p : m.points) {
        EXPECT_NEAR(p.dist, -0.01f, 1e-6f);
        // The capsule's surface facing the wall, and the wall under it.
        EXPECT_NEAR(p.point1.x(), -0.2f, 1e-6f);
        EXPECT_EQ(std::fabs(p.point1.y()), 1.0f);
        expect_near(p.point2, {0, p.point1.y(), 0}, 1e-6f);
        EXPECT_EQ(p.feature2, kFace0);
    }
    stamp_impulses(m, 1);
    const PackedFeatureId first_end = m.points[0].feature1;
    // Every call regenerates; the ends keep their impulses by feature.
    contact_manifolds_halfspace_pfm(Pose::from_translation({0.185f, 0.3f, 0}), wall, *view.map, view.border_radius,
                                    0.0f, m, true);
    ASSERT_EQ(m.points.size(), 2u);
    EXPECT_EQ(m.points[0].feature1, first_end);
    EXPECT_EQ(m.points[0].data.impulse, 1);
    EXPECT_EQ(m.points[1].data.impulse, 2);
}

}  // namespace
}  // namespace corvane::geometry
