/*
 * Contact manifolds between two balls and between a convex shape and a ball are checked against
 * hand-derived values: one point, its distance, the normals and points each expressed in its own
 * body's frame, and the features. A pair is a contact only when its gap is strictly below the
 * prediction distance. The tests also check how old points are handled: ball–ball updates the
 * first point in place and keeps any others, while convex–ball keeps a single old point and
 * replaces two with one fresh point. They then cover the flipped order, in which the ball is
 * stored first, and normal correctors that recast or reject the contact.
 */
#include "geometry/query/manifold/convex_manifold_generators.hpp"

#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/manifold/manifold_test_support.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::geometry {
namespace {

using mt::FixedNormalCorrector;
using qt::about;
using qt::expect_near;

TEST(BallBallManifold, OnePointBetweenTheSpheres) {
    const Ball ball1(0.5f), ball2(0.25f);
    struct Case {
        const char* what;
        Pose pos12;
        Vector3 normal1;
        Real dist;
    };
    const Rotation turned = about({0, 0, 1}, kPi / 2);
    const Case cases[] = {
        {"apart along x", Pose::from_translation({0.8f, 0, 0}), {1, 0, 0}, 0.05f},
        {"overlapping along -z", Pose::from_translation({0, 0, -0.6f}), {0, 0, -1}, -0.15f},
        {"coincident centres", Pose::identity(), {0, 1, 0}, -0.75f},
        {"ball 2 turned", {turned, {0, 0.7f, 0}}, {0, 1, 0}, -0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManifold m;
        contact_manifold_ball_ball(c.pos12, ball1, ball2, 0.1f, m);
        ASSERT_EQ(m.points.size(), 1u);
        expect_near(m.normal1, c.normal1, 1e-6f);
        // normal2 is -normal1 seen from ball 2.
        expect_near(c.pos12.transform_vector(m.normal2), -c.normal1, 1e-6f);
        EXPECT_NEAR(m.points[0].dist, c.dist, 1e-6f);
        // Each contact point lies on its own ball's surface along the normal: 0.5 out on ball 1
        // and 0.25 back on ball 2.
        expect_near(m.points[0].point1, c.normal1 * 0.5f, 1e-6f);
        expect_near(c.pos12.transform_vector(m.points[0].point2), -c.normal1 * 0.25f, 1e-6f);
        EXPECT_EQ(m.points[0].feature1, kFace0);
        EXPECT_EQ(m.points[0].feature2, kFace0);
    }
}

TEST(BallBallManifold, StrictlyWithinThePrediction) {
    const Ball ball(0.5f);
    TestManifold m;
    m.points.emplace_back();
    // Separated by exactly the prediction: no contact.
    contact_manifold_ball_ball(Pose::from_translation({0, 1.25f, 0}), ball, ball, 0.25f, m);
    EXPECT_TRUE(m.points.empty());
    contact_manifold_ball_ball(Pose::from_translation({0, 1.2f, 0}), ball, ball, 0.25f, m);
    EXPECT_EQ(m.points.size(), 1u);
}

TEST(BallBallManifold, TheFirstPointIsUpdatedInPlace) {
    const Ball ball(0.5f);
    TestManifold m;
    m.points.resize(2);
    m.points[0].data.impulse = 7;
    m.points[1].dist = 42;
    // The gap is 0.9 − 1.0 = −0.1. Only the first point's geometry is rewritten, so its impulse of
    // 7 survives, and the second point is left as it was.
    contact_manifold_ball_ball(Pose::from_translation({0, 0.9f, 0}), ball, ball, 0.0f, m);
    ASSERT_EQ(m.points.size(), 2u);
    EXPECT_EQ(m.points[0].data.impulse, 7);
    EXPECT_NEAR(m.points[0].dist, -0.1f, 1e-6f);
    EXPECT_EQ(m.points[1].dist, 42);
}

TEST(ConvexBallManifold, BallAgainstACuboid) {
    const Cuboid box({1, 0.5f, 1});
    const Ball ball(0.2f);
    struct Case {
        const char* what;
        Vector3 center;
        Vector3 point1;
        Vector3 normal1;
        Real dist;
    };
    const Case cases[] = {
        {"over the top face", {0.3f, 0.65f, -0.2f}, {0.3f, 0.5f, -0.2f}, {0, 1, 0}, -0.05f},
        {"beside a vertical edge", {1.1f, 0, 1.1f}, {1, 0, 1}, Vector3(1, 0, 1).normalized(),
         0.1f * std::sqrt(2.0f) - 0.2f},
        {"centre inside, near the +x face", {0.9f, 0.1f, 0}, {1, 0.1f, 0}, {1, 0, 0}, -0.3f},
        // Centre on the surface: no gap to take a direction from, so the
        // direction from the box's centre.
        {"centre on the top face", {0.4f, 0.5f, 0}, {0.4f, 0.5f, 0}, Vector3(0.4f, 0.5f, 0).normalized(), -0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestManifold m;
        // The two nullptr arguments are the corrector slots used in the last test; false keeps the
        // box as body 1.
        contact_manifold_convex_ball(Pose::from_translation(c.center), box, ball, nullptr, nullptr, 0.1f, m, false);
        ASSERT_EQ(m.points.size(), 1u);
        expect_near(m.normal1, c.normal1, 1e-6f);
        expect_near(m.normal2, -c.normal1, 1e-6f);
        expect_near(m.points[0].point1, c.point1, 1e-6f);
        expect_near(m.points[0].point2, -c.normal1 * 0.2f, 1e-6f);
        EXPECT_NEAR(m.points[0].dist, c.dist, 1e-6f);
        EXPECT_EQ(m.points[0].feature2, kFace0);
        EXPECT_NE(m.points[0].feature1, PackedFeatureId::UNKNOWN);
    }
}

TEST(ConvexBallManifold, BallAtTheOriginOfAFlatTriangle) {
    const Triangle triangle({-1, 0, -1}, {0, 0, 1}, {1, 0, -1});
    const Ball ball(0.3f);
    TestManifold m;
    // The ball's centre lies in the triangle's plane inside it, so there is no gap to take a
    // direction from. The expected normal is exactly +x and the distance exactly minus the radius.
    contact_manifold_convex_ball(Pose::identity(), triangle, ball, nullptr, nullptr, 0.0f, m, false);
    ASSERT_EQ(m.points.size(), 1u);
    expect_near(m.normal1, {1, 0, 0}, 0);
    EXPECT_EQ(m.points[0].dist, -0.3f);
}

TEST(ConvexBallManifold, FarBeyondThePredictionOrOverwritten) {
    const Cuboid box({1, 1, 1});
    const Ball ball(0.5f);
    TestManifold m;
    m.points.resize(1);
    m.points[0].data.impulse = 3;
    // 0.1 above the prediction.
    contact_manifold_convex_ball(Pose::from_translation({0, 1.7f, 0}), box, ball, nullptr, nullptr, 0.1f, m, false);
    EXPECT_TRUE(m.points.empty());
    // One old point is overwritten in place and keeps its impulse; two old
    // points give way to one new point.
    m.points.resize(1);
    m.points[0].data.impulse = 3;
    contact_manifold_convex_ball(Pose::from_translation({0, 1.4f, 0}), box, ball, nullptr, nullptr, 0.1f, m, false);
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].data.impulse, 3);
    m.points.resize(2);
    m.points[0].data.impulse = 3;
    contact_manifold_convex_ball(Pose::from_translation({0, 1.4f, 0}), box, ball, nullptr, nullptr, 0.1f, m, false);
    ASSERT_EQ(m.points.size(), 1u);
    // With two old points the result is a single fresh point, so the stored impulse of 3 is lost.
    EXPECT_EQ(m.points[0].data.impulse, 0);
}

TEST(ConvexBallManifold, FlippedStoresTheBallFirst) {
    const Cuboid box({1, 0.5f, 1});
    const Ball ball(0.2f);
    const Pose ball_in_box = Pose::from_translation({0.3f, 0.65f, 0});
    TestManifold m;
    // With flipped set, the ball is body 1: its normal points down toward the box, and point2 is
    // on the box's top face in box coordinates.
    contact_manifold_convex_ball(ball_in_box, box, ball, nullptr, nullptr, 0.1f, m, true);
    ASSERT_EQ(m.points.size(), 1u);
    expect_near(m.normal1, {0, -1, 0}, 1e-6f);
    expect_near(m.normal2, {0, 1, 0}, 1e-6f);
    expect_near(m.points[0].point1, {0, -0.2f, 0}, 1e-6f);
    expect_near(m.points[0].point2, {0.3f, 0.5f, 0}, 1e-6f);
    EXPECT_EQ(m.points[0].feature1, kFace0);
    EXPECT_NE(m.points[0].feature2, kFace0);
}

TEST(ConvexBallManifold, ACorrectedNormalRecastsTheContact) {
    // A ball over a triangle lying in y = 0 whose corrector allows only the
    // face normal.
    const Triangle triangle({-1, 0, -1}, {0, 0, 1}, {1, 0, -1});
    const Ball ball(0.2f);
    const FixedNormalCorrector face_normal(Vector3(0, 1, 0));

    // Beside the triangle's edge at z = -1, slanted: the turned normal's line
    // from the centre meets the triangle 0.15 below it.
    TestManifold m;
    contact_manifold_convex_ball(Pose::from_translation({0.2f, 0.15f, -0.9f}), triangle, ball, &face_normal,
                                 nullptr, 0.1f, m, false);
    ASSERT_EQ(m.points.size(), 1u);
    expect_near(m.normal1, {0, 1, 0}, 0);
    expect_near(m.points[0].point1, {0.2f, 0, -0.9f}, 1e-6f);
    expect_near(m.points[0].point2, {0, -0.2f, 0}, 1e-6f);
    // Along the forced face normal, the centre is 0.15 above the plane, so the distance is 0.15 −
    // 0.2 = −0.05, and point1 is the centre dropped straight onto the plane.
    EXPECT_NEAR(m.points[0].dist, -0.05f, 1e-6f);
    // The face that the recast hit.
    EXPECT_EQ(m.points[0].feature1.value & PackedFeatureId::kHeaderMask, PackedFeatureId::kFaceHeader);

    // Off the triangle's edge: the line along the face normal misses it.
    contact_manifold_convex_ball(Pose::from_translation({0.2f, 0.1f, -1.1f}), triangle, ball, &face_normal, nullptr,
                                 0.1f, m, false);
    EXPECT_TRUE(m.points.empty());

    // Rejected by the ball's side.
    const FixedNormalCorrector reject(std::nullopt);
    // The ball-side corrector returns nothing, which removes the contact even though the ball
    // overlaps the triangle by 0.1.
    contact_manifold_convex_ball(Pose::from_translation({0, 0.1f, 0}), triangle, ball, nullptr, &reject, 0.1f, m,
                                 false);
    EXPECT_TRUE(m.points.empty());
}

}  // namespace
}  // namespace corvane::geometry
