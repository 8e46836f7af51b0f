// Pair queries with closed forms: two balls, a shape and a ball, a half space
// and a support map, two segments.
#include "geometry/query/pair/ball_ball.hpp"
#include "geometry/query/pair/convex_ball.hpp"
#include "geometry/query/pair/halfspace_support_map.hpp"
#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;
using qt::Vec3d;
using Kind = ClosestPoints::Kind;
// A quiet NaN used as a proximity margin: the tests expect it to be rejected with the same stop
// message as a negative margin.
constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

// Both witness points of a contact on their shapes' surfaces, the normals
// opposite in a common frame, and dist the gap between the points along them.
void expect_consistent_contact(const Contact& c, const Pose& pos12, Real tol = 2e-5f) {
    EXPECT_NEAR(norm(c.normal1), 1, tol);
    EXPECT_NEAR(norm(c.normal2), 1, tol);
    // normal2 is expressed in the second shape's frame; pos12 maps frame-2 vectors into frame 1,
    // where normal2 must point exactly against normal1.
    expect_near(pos12.transform_vector(c.normal2), -c.normal1, tol);
    // point2 is likewise mapped into frame 1 before the difference is projected on normal1, so
    // dist is negative when the shapes overlap.
    EXPECT_NEAR(dot(pos12.transform_point(c.point2) - c.point1, c.normal1), c.dist, tol);
}

TEST(BallBallPair, AllFourQueries) {
    const Ball b1(1), b2(0.5f);
    struct Case {
        Vector3 t;
        bool intersects;
        Real distance;
    };
    // The radii 1 and 0.5 sum to 1.5, so a centre 1.5 away touches and counts as intersecting with
    // distance 0. The centre (0, 3, 4) lies 5 away, which leaves a gap of 5 - 1.5 = 3.5.
    const Case cases[] = {
        {{0, 0, 0}, true, 0},      {{1.5f, 0, 0}, true, 0},  // touching
        {{0, 3, 4}, false, 3.5f}, {{0, -1, 0}, true, 0},
    };
    for (const Case& c : cases) {
        // The rotation is arbitrary; for two balls only the translation decides the results, so
        // every case must give the same answer under it.
        const Pose pos12{qt::about({1, 1, 0}, 0.7f), c.t};
        EXPECT_EQ(intersection_test_ball_ball(pos12, b1, b2), c.intersects);
        EXPECT_FLOAT_EQ(distance_ball_ball(pos12, b1, b2), c.distance);
    }
    // Coincident centres: the normal +x, the full depth.
    const Pose rotated{qt::about({0, 0, 1}, kHalfPi), Vector3::Zero()};
    // With both centres at one place there is no direction between them; the expected normal is +x
    // in frame 1 and the depth is the whole sum of radii, -1.5.
    const std::optional<Contact> deep = contact_ball_ball(rotated, b1, b2, 0);
    ASSERT_TRUE(deep.has_value());
    expect_near(deep->normal1, {1, 0, 0});
    // normal2 is the opposite of normal1 carried into the rotated frame 2, not simply -x.
    expect_near(deep->normal2, rotated.inverse_transform_vector({-1, 0, 0}));
    EXPECT_FLOAT_EQ(deep->dist, -1.5f);
    EXPECT_EQ(closest_points_ball_ball(rotated, b1, b2, 0).kind, Kind::Intersecting);
    // Exactly touching: closest points intersect, a zero prediction finds no contact.
    const Pose touching = Pose::from_translation({1.5f, 0, 0});
    EXPECT_EQ(closest_points_ball_ball(touching, b1, b2, 0).kind, Kind::Intersecting);
    // A contact needs dist strictly below the prediction: dist 0 with prediction 0 yields none,
    // while prediction 1e-3 yields one. Closest points count equality instead, as the margin-3.5
    // case below shows.
    EXPECT_FALSE(contact_ball_ball(touching, b1, b2, 0).has_value());
    EXPECT_TRUE(contact_ball_ball(touching, b1, b2, 1e-3f).has_value());

    const Pose apart{qt::about({0, 1, 0}, 1.1f), Vector3(0, 3, 4)};
    const std::optional<Contact> near = contact_ball_ball(apart, b1, b2, 3.6f);
    ASSERT_TRUE(near.has_value());
    // point1 lies on ball 1 towards the other centre: radius 1 times (0, 3, 4) / 5 gives (0, 0.6,
    // 0.8).
    expect_near(near->point1, {0, 0.6f, 0.8f});
    EXPECT_FLOAT_EQ(near->dist, 3.5f);
    expect_consistent_contact(*near, apart);
    // A prediction equal to the 3.5 gap is not enough for a contact.
    EXPECT_FALSE(contact_ball_ball(apart, b1, b2, 3.5f).has_value());
    EXPECT_EQ(closest_points_ball_ball(apart, b1, b2, 3.4f).kind, Kind::Disjoint);
    // A margin equal to the gap is enough for closest points, unlike the contact query above.
    const ClosestPoints cp = closest_points_ball_ball(apart, b1, b2, 3.5f);
    ASSERT_EQ(cp.kind, Kind::WithinMargin);
    expect_near(cp.point1, {0, 0.6f, 0.8f});
    // point2 is in frame 2, so it is mapped back: the centre (0, 3, 4) minus 0.5 times (0, 0.6,
    // 0.8) gives (0, 2.7, 3.6).
    expect_near(apart.transform_point(cp.point2), {0, 2.7f, 3.6f});
    EXPECT_STOPS_WITH(closest_points_ball_ball(apart, b1, b2, -1), "The proximity margin must be positive or null.");
    EXPECT_STOPS_WITH(closest_points_ball_ball(apart, b1, b2, kNaN), "The proximity margin must be positive or null.");
}

TEST(ConvexBallPair, CuboidAgainstBall) {
    // The half extents are 1, 2 and 3, as the corner cases (1, 2, 0) and (-1, -2, -3) show.
    const Cuboid cuboid({1, 2, 3});
    const Real r = 0.5f;
    struct Case {
        Vector3 centre;
        bool intersects;
        Real distance;
        Real dist;  // of the contact
        Vector3 normal1;
        Vector3 point1;
    };
    // Example: centre (2, 3, 0) is nearest the edge at (1, 2, 0), an offset (1, 1, 0) of length
    // sqrt 2, so the gap is sqrt 2 - 0.5. Inside, (0.8, 0, 0) is 0.2 from the +x face, giving a
    // depth of -(0.2 + 0.5) = -0.7. On an edge or corner, such as (1, 2, 0) or (-1, -2, -3), the
    // table expects the x face's normal.
    const Case cases[] = {
        {{3, 0, 0}, false, 1.5f, 1.5f, {1, 0, 0}, {1, 0, 0}},
        {{2, 3, 0}, false, std::sqrt(2.0f) - 0.5f, std::sqrt(2.0f) - 0.5f, Vector3(1, 1, 0).normalized(), {1, 2, 0}},
        {{1.2f, 0, 0}, true, 0, -0.3f, {1, 0, 0}, {1, 0, 0}},
        // Centre inside: the normal out through the nearest face.
        {{0.8f, 0, 0}, true, 0, -0.7f, {1, 0, 0}, {1, 0, 0}},
        {{0, -1.9f, 0.5f}, true, 0, -0.6f, {0, -1, 0}, {0, -2, 0.5f}},
        // Centre on the boundary: the normal of the face it is named by, depth r.
        {{1, 0.5f, 0}, true, 0, -0.5f, {1, 0, 0}, {1, 0.5f, 0}},
        {{0.5f, 0, -3}, true, 0, -0.5f, {0, 0, -1}, {0.5f, 0, -3}},
        {{1, 2, 0}, true, 0, -0.5f, {1, 0, 0}, {1, 2, 0}},
        {{-1, -2, -3}, true, 0, -0.5f, {-1, 0, 0}, {-1, -2, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.centre.transpose());
        // The rotation does not matter for a ball; the centre enters as the translation of pos12.
        const Pose pos12{qt::about({1, 2, 3}, 0.4f), c.centre};
        EXPECT_EQ(intersection_test_point_query_ball(pos12, cuboid, r), c.intersects);
        EXPECT_NEAR(distance_convex_ball(pos12, cuboid, r), c.distance, 2e-6f);
        // A prediction of 10 exceeds every dist in the table, so each case must give a contact.
        const std::optional<Contact> contact = contact_convex_ball(pos12, cuboid, r, 10);
        ASSERT_TRUE(contact.has_value());
        EXPECT_NEAR(contact->dist, c.dist, 2e-6f);
        expect_near(contact->normal1, c.normal1);
        expect_near(contact->point1, c.point1);
        expect_consistent_contact(*contact, pos12);
        // Just below dist no contact is reported, and this includes negative predictions for
        // overlapping cases, such as -0.301 against -0.3.
        EXPECT_FALSE(contact_convex_ball(pos12, cuboid, r, c.dist - 1e-3f).has_value());
        const ClosestPoints cp = closest_points_convex_ball(pos12, cuboid, r, 10);
        // With margin 10, closest points report intersecting exactly when the contact depth is
        // zero or negative.
        EXPECT_EQ(cp.kind, c.dist <= 0 ? Kind::Intersecting : Kind::WithinMargin);
    }
}

TEST(ConvexBallPair, DistanceMatchesClosedFormsForRoundShapes) {
    // A capsule of radius 0.4 around the segment from (0, -1, 0) to (0, 1, 0), and a cylinder that
    // the reference below treats as having half height 1 along y and radius 0.8.
    const Capsule capsule({0, -1, 0}, {0, 1, 0}, 0.4f);
    const Cylinder cylinder(1, 0.8f);
    qt::Random rng(3);
    for (int i = 0; i < 500; ++i) {
        const Vector3 c = rng.vector(-3, 3);
        const Real r = rng.uniform(0.05f, 1);
        const Vec3d cd = to_d(c);
        // Signed distance to the capsule surface: the segment distance minus the radius, negative
        // when the centre is inside.
        const double to_capsule = qt::segment_distance({0, -1, 0}, {0, 1, 0}, cd) - 0.4;
        const double radial = std::hypot(cd.x(), cd.z()) - 0.8, axial = std::fabs(cd.y()) - 1;
        // Only the positive excesses count, so this reference is 0 anywhere inside the cylinder
        // and is checked only through the clamped distance below.
        const double to_cylinder = std::hypot(std::max(radial, 0.0), std::max(axial, 0.0));
        const Pose pos12 = Pose::from_translation(c);
        EXPECT_NEAR(distance_convex_ball(pos12, capsule, r), std::max(to_capsule - r, 0.0), 2e-5);
        EXPECT_NEAR(distance_convex_ball(pos12, cylinder, r), std::max(to_cylinder - r, 0.0), 2e-5);
        // Touching, where to_capsule equals r, counts as intersecting.
        EXPECT_EQ(intersection_test_point_query_ball(pos12, capsule, r), to_capsule <= r);
        const std::optional<Contact> contact = contact_convex_ball(pos12, capsule, r, 100);
        ASSERT_TRUE(contact.has_value());
        // The contact's dist is signed, so it matches to_capsule - r even for deep overlaps, where
        // distance_convex_ball reports 0.
        EXPECT_NEAR(contact->dist, to_capsule - r, 2e-5);
        expect_consistent_contact(*contact, pos12);
    }
}

TEST(HalfspacePair, AllQueriesAndTheExchangedClosestPoints) {
    const Halfspace ground{{0, 1, 0}};
    const Cuboid box({1, 1, 1});
    const Pose tilted{qt::about({0, 0, 1}, kQuarterPi), Vector3(0, 2, 0)};  // lowest corner at 2 - sqrt 2
    // A unit cube turned 45 degrees about z has an edge sqrt 2 below its centre, so at height 2
    // its lowest edge sits 2 - sqrt 2, about 0.586, above the plane.
    const Real lowest = 2 - std::sqrt(2.0f);
    EXPECT_FALSE(intersection_test_halfspace_support_map(tilted, ground, box));
    EXPECT_NEAR(distance_halfspace_support_map(tilted, ground, box), lowest, 1e-6f);
    const std::optional<Contact> c = contact_halfspace_support_map(tilted, ground, box, 1);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, lowest, 1e-6f);
    // The lowest feature is an edge parallel to z, so only x and y of point1 are pinned; z is
    // taken from the result itself.
    expect_near(c->point1, {0, 0, c->point1.z()});
    // point2, mapped into frame 1, lies straight above point1 at the gap height.
    expect_near(tilted.transform_point(c->point2), {0, lowest, c->point1.z()}, 1e-6f);
    expect_consistent_contact(*c, tilted);
    EXPECT_FALSE(contact_halfspace_support_map(tilted, ground, box, lowest - 1e-3f).has_value());

    // Touching exactly: intersecting, distance 0.
    const Pose resting = Pose::from_translation({5, 1, -2});
    EXPECT_TRUE(intersection_test_halfspace_support_map(resting, ground, box));
    EXPECT_EQ(distance_halfspace_support_map(resting, ground, box), 0);
    EXPECT_EQ(closest_points_halfspace_support_map(resting, ground, box, 0).kind, Kind::Intersecting);
    // Lifted by only 0.25, the bottom face is 0.75 below the plane; a prediction of 0 still
    // reports the penetration.
    const std::optional<Contact> sunk = contact_halfspace_support_map(Pose::from_translation({0, 0.25f, 0}), ground, box, 0);
    ASSERT_TRUE(sunk.has_value());
    EXPECT_FLOAT_EQ(sunk->dist, -0.75f);

    // Margin 0.5 is below the 0.586 gap, and margin 1 is above it.
    EXPECT_EQ(closest_points_halfspace_support_map(tilted, ground, box, 0.5f).kind, Kind::Disjoint);
    const ClosestPoints cp = closest_points_halfspace_support_map(tilted, ground, box, 1);
    ASSERT_EQ(cp.kind, Kind::WithinMargin);
    EXPECT_NEAR(cp.point1.y(), 0, 1e-6f);
    // The same pair seen from the box.
    const ClosestPoints swapped = closest_points_support_map_halfspace(tilted.inverse(), box, ground, 1);
    ASSERT_EQ(swapped.kind, Kind::WithinMargin);
    expect_near(swapped.point1, cp.point2, 1e-5f);
    expect_near(swapped.point2, cp.point1, 1e-5f);
    // Both argument orders reject negative and NaN margins.
    EXPECT_STOPS_WITH(closest_points_halfspace_support_map(tilted, ground, box, -0.1f),
                      "The proximity margin must be positive or null.");
    EXPECT_STOPS_WITH(closest_points_support_map_halfspace(tilted, box, ground, kNaN),
                      "The proximity margin must be positive or null.");
}

// The distance between two segments by nested ternary searches in double
// precision (the distance is convex in both parameters).
double brute_segment_distance(const Vec3d& a1, const Vec3d& b1, const Vec3d& a2, const Vec3d& b2) {
    // Distance from the point at parameter s on segment 1 to segment 2; this is convex in s.
    const auto dist_at = [&](double s) {
        return qt::segment_distance(a2, b2, a1 + (b1 - a1) * s);
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        // Convexity lets the third beyond the larger sample be dropped; after 200 steps the
        // bracket is far below double precision.
        if (dist_at(m1) < dist_at(m2)) hi = m2; else lo = m1;
    }
    // Both ends are evaluated too, so the result is never above either end's distance.
    return std::min({dist_at(lo), dist_at(0), dist_at(1)});
}

TEST(SegmentSegmentPair, ClosestPointsAndDistance) {
    const Segment s1({0, 0, 0}, {2, 0, 0});
    // Crossing: coincident points, within any margin, never intersecting.
    const ClosestPoints cross = closest_points_segment_segment(Pose::identity(), s1, Segment({1, -1, 0}, {1, 1, 0}), 0);
    ASSERT_EQ(cross.kind, Kind::WithinMargin);
    expect_near(cross.point1, {1, 0, 0});
    expect_near(cross.point2, {1, 0, 0});
    // Parallel: the start of segment 1 (or the nearest end of segment 2).
    const ClosestPoints parallel =
        closest_points_segment_segment(Pose::identity(), s1, Segment({-1, 1, 0}, {3, 1, 0}), 5);
    ASSERT_EQ(parallel.kind, Kind::WithinMargin);
    expect_near(parallel.point1, {0, 0, 0});
    expect_near(parallel.point2, {0, 1, 0});
    // Segment 2 in its own frame: its points come back in that frame.
    const Pose pos12{qt::about({0, 0, 1}, kHalfPi), Vector3(1, 3, 0)};
    const Segment s2({0, 0, 0}, {1, 0, 0});  // from (1, 3, 0) to (1, 4, 0) in frame 1
    const ClosestPoints cp = closest_points_segment_segment(pos12, s1, s2, 3);
    ASSERT_EQ(cp.kind, Kind::WithinMargin);
    expect_near(cp.point1, {1, 0, 0});
    // point2 is in s2's own frame: its start (0, 0, 0) is (1, 3, 0) in frame 1, three units above
    // (1, 0, 0).
    expect_near(cp.point2, {0, 0, 0});
    // Margin 2.9 is below the gap of 3.
    EXPECT_EQ(closest_points_segment_segment(pos12, s1, s2, 2.9f).kind, Kind::Disjoint);
    EXPECT_FLOAT_EQ(distance_segment_segment(pos12, s1, s2), 3);
    // Degenerate segments are points.
    EXPECT_FLOAT_EQ(distance_segment_segment(Pose::identity(), Segment({0, 0, 0}, {0, 0, 0}),
                                             Segment({3, 4, 0}, {3, 4, 0})),
                    5);
    EXPECT_FLOAT_EQ(distance_segment_segment(Pose::identity(), Segment({0, 2, 0}, {0, 2, 0}), s1), 2);
    // The nearest end (2, 0, 0) is offset (3, 0, 4) from the point, a length of 5.
    EXPECT_FLOAT_EQ(distance_segment_segment(Pose::identity(), s1, Segment({5, 0, 4}, {5, 0, 4})), 5);

    qt::Random rng(21);
    for (int i = 0; i < 500; ++i) {
        const Segment a(rng.vector(-2, 2), rng.vector(-2, 2)), b(rng.vector(-2, 2), rng.vector(-2, 2));
        const Pose pose = rng.pose(1);
        // The brute force works in frame 1, so segment b's ends are mapped there first.
        const double expected = brute_segment_distance(to_d(a.a), to_d(a.b), to_d(pose.transform_point(b.a)),
                                                       to_d(pose.transform_point(b.b)));
        EXPECT_NEAR(distance_segment_segment(pose, a, b), expected, 2e-5);
    }
}

}  // namespace
}  // namespace corvane::geometry
