#include "geometry/query/manifold/convex_manifold_generators.hpp"

#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::geometry {
namespace {

using qt::about;
using qt::expect_near;

// The rope links of the fall simulation: capsules along y.
const Capsule kLink({0, -0.5f, 0}, {0, 0.5f, 0}, 0.05f);

TEST(CapsuleCapsuleManifold, ClosestPointsOfTheAxesGrownByTheRadii) {
    struct Case {
        const char* what;
        Pose pos12;
        // Expected contact in shape 1's frame: the axes' closest points and
        // the normal between them.
        Vector3 axis_point1;
        Vector3 axis_point2;
        Vector3 normal1;
    };
    const Rotation lying = about({0, 0, 1}, kPi / 2);
    const Case cases[] = {
        // Side by side, parallel and shifted up: the pair found from the start
        // of axis 1 is clamped to the start of axis 2.
        {"parallel", Pose::from_translation({0.09f, 0.2f, 0}), {0, -0.3f, 0}, {0.09f, -0.3f, 0}, {1, 0, 0}},
        // End to end along the axis.
        {"end to end", Pose::from_translation({0, 1.08f, 0}), {0, 0.5f, 0}, {0, 0.58f, 0}, {0, 1, 0}},
        // Link 2 lying across the end of link 1, 0.02 beyond its top.
        {"across an end", {lying, {0.2f, 0.62f, 0}}, {0, 0.5f, 0}, {0, 0.62f, 0}, {0, 1, 0}},
        // Crossing axes at one point: no direction, so up by convention.
        {"crossing", {about({1, 0, 0}, kPi / 2), Vector3::Zero()}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManifold m;
        contact_manifold_capsule_capsule(c.pos12, kLink, kLink, 0.05f, m);
        ASSERT_EQ(m.points.size(), 1u);
        const TestPoint& p = m.points[0];
        expect_near(m.normal1, c.normal1, 1e-6f);
        expect_near(c.pos12.transform_vector(m.normal2), -c.normal1, 1e-6f);
        expect_near(p.point1, c.axis_point1 + c.normal1 * 0.05f, 1e-6f);
        expect_near(c.pos12.transform_point(p.point2), c.axis_point2 - c.normal1 * 0.05f, 1e-6f);
        EXPECT_NEAR(p.dist, (c.axis_point2 - c.axis_point1).norm() - 0.1f, 1e-6f);
        EXPECT_EQ(p.feature1, kFace0);
        EXPECT_EQ(p.feature2, kFace0);
    }
}

TEST(CapsuleCapsuleManifold, OnePointKeptAcrossFramesUntilBeyondThePrediction) {
    TestManifold m;
    contact_manifold_capsule_capsule(Pose::from_translation({0.095f, 0, 0}), kLink, kLink, 0.02f, m);
    ASSERT_EQ(m.points.size(), 1u);
    m.points[0].data.impulse = 5;
    // The links swing apart over several frames; the point keeps its
    // impulse while it lasts, whatever the motion.
    for (int frame = 1; frame <= 4; ++frame) {
        const Real gap = 0.005f * static_cast<Real>(frame);
        contact_manifold_capsule_capsule({about({0, 0, 1}, 0.1f * frame), {0.1f + gap, 0, 0}}, kLink, kLink, 0.02f,
                                         m);
        ASSERT_EQ(m.points.size(), 1u) << frame;
        EXPECT_EQ(m.points[0].data.impulse, 5);
    }
    contact_manifold_capsule_capsule(Pose::from_translation({0.13f, 0, 0}), kLink, kLink, 0.02f, m);
    EXPECT_TRUE(m.points.empty());
    // Back within the prediction: a new point with no impulse.
    contact_manifold_capsule_capsule(Pose::from_translation({0.1f, 0, 0}), kLink, kLink, 0.02f, m);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].data.impulse, 0);
}

}  // namespace
}  // namespace corvane::geometry
