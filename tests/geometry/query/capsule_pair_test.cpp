// Capsule pairs by the closed form, and the segment-segment closest points
// beneath it, against exact double-precision answers at rope-link sizes.
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/pair/capsule_capsule.hpp"
#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/triangle.hpp"

#include "geometry/query/exact_distance.hpp"
#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using Kind = ClosestPoints::Kind;

Capsule link(Real half_length, Real radius) { return {{0, -half_length, 0}, {0, half_length, 0}, radius}; }

// Rounding of f32 coordinates of magnitude `scale`.
double rounding(double scale) { return 1e-6 * scale + 1e-9; }

// Short segments at small angles: the old absolute tests took any pair of
// 1 cm segments within a few degrees of each other for parallel and measured
// from segment 1's start, millimetres off; here the distance is exact.
TEST(SegmentSegmentPair, ShortSegmentsAtSmallAnglesAreExact) {
    struct Case {
        Real length;
        Real angle;   // between the segments, radians
        Real offset;  // of segment 2 along segment 1
        Real gap;     // across both
    };
    const Case cases[] = {
        {0.01f, 0.03f, 0.004f, 0},      {0.01f, 0.03f, 0.004f, 1e-4f}, {0.01f, 0.001f, -0.003f, 2e-5f},
        {0.01f, 1e-5f, 0.002f, 1e-3f},  {0.1f, 0.02f, 0.06f, 0},       {0.1f, 2e-4f, 0.05f, 5e-4f},
        {0.002f, 0.3f, 0.001f, 3e-5f},  {1.0f, 1e-3f, 0.7f, 1e-3f},    {0.01f, 0, 0.004f, 1e-3f},
    };
    qt::Random rng(5);
    for (const Case& c : cases) {
        for (int k = 0; k < 8; ++k) {
            const Rotation frame = rng.rotation();
            const Vector3 origin = rng.vector(-1, 1);
            const auto at = [&](const Vector3& v) -> Vector3 { return rotate(frame, v) + origin; };
            const Vector3 a1 = at({0, 0, 0}), b1 = at({c.length, 0, 0});
            const Vector3 dir(std::cos(c.angle), std::sin(c.angle), 0);
            const Vector3 start(c.offset - 0.5f * c.length * std::cos(c.angle), -0.5f * c.length * std::sin(c.angle),
                                c.gap);
            const Vector3 a2 = at(start), b2 = at(start + dir * c.length);
            const double expected = exact::segment_segment(exact::d(a1), exact::d(b1), exact::d(a2), exact::d(b2));
            const ClosestPoints cp = closest_points_segment_segment(Pose::identity(), Segment(a1, b1),
                                                                   Segment(a2, b2), kMaxReal);
            ASSERT_EQ(cp.kind, Kind::WithinMargin);
            EXPECT_NEAR(norm(cp.point2 - cp.point1), expected, rounding(2))
                << "length " << c.length << " angle " << c.angle << " gap " << c.gap;
        }
    }
}

// The four queries of two capsules through the dispatcher, from 5 mm links
// to metre-long ones, crossing, touching and apart.
TEST(CapsuleCapsulePair, AllFourQueriesAgainstTheExactDistance) {
    const DefaultQueryDispatcher dispatcher;
    qt::Random rng(17);
    for (int i = 0; i < 600; ++i) {
        const Real scale = std::pow(10.0f, rng.uniform(-2, 0));
        const Capsule c1 = link(rng.uniform(0, 2) * scale, rng.uniform(0.05f, 0.5f) * scale);
        const Capsule c2 = link(rng.uniform(0, 2) * scale, rng.uniform(0.05f, 0.5f) * scale);
        const Pose pos12{rng.rotation(), rng.vector(-1.5f, 1.5f) * scale};
        const double axes = exact::segment_segment(exact::d(c1.segment.a), exact::d(c1.segment.b),
                                                   exact::d(pos12.transform_point(c2.segment.a)),
                                                   exact::d(pos12.transform_point(c2.segment.b)));
        const double signed_distance = axes - c1.radius - c2.radius;
        const double tol = rounding(4 * scale);
        SCOPED_TRACE(::testing::Message() << "case " << i << ", signed distance " << signed_distance);

        EXPECT_NEAR(dispatcher.distance(pos12, c1, c2).value(), std::max(signed_distance, 0.0), tol);
        if (std::fabs(signed_distance) > tol) {
            EXPECT_EQ(dispatcher.intersection_test(pos12, c1, c2).value(), signed_distance < 0);
        }

        const Real margin = 0.5f * scale;
        const ClosestPoints cp = dispatcher.closest_points(pos12, c1, c2, margin).value();
        if (signed_distance < -tol) {
            EXPECT_EQ(cp.kind, Kind::Intersecting);
        }
        if (signed_distance > tol && signed_distance < margin - tol) {
            ASSERT_EQ(cp.kind, Kind::WithinMargin);
            EXPECT_NEAR(norm(pos12.transform_point(cp.point2) - cp.point1), signed_distance, tol);
        }
        if (signed_distance > margin + tol) {
            EXPECT_EQ(cp.kind, Kind::Disjoint);
        }

        const std::optional<Contact> c = dispatcher.contact(pos12, c1, c2, margin).value();
        if (signed_distance > margin + tol) {
            EXPECT_FALSE(c.has_value());
        } else if (signed_distance < margin - tol) {
            ASSERT_TRUE(c.has_value());
            EXPECT_NEAR(c->dist, signed_distance, tol);
            EXPECT_NEAR(norm(c->normal1), 1, 1e-6);
            expect_near(pos12.transform_vector(c->normal2), -c->normal1, 1e-6f);
            // Each point on its own capsule's surface, the gap along the normal.
            EXPECT_NEAR(dot(pos12.transform_point(c->point2) - c->point1, c->normal1), c->dist, tol);
            EXPECT_NEAR(qt::segment_distance(exact::d(c1.segment.a), exact::d(c1.segment.b), exact::d(c->point1)),
                        c1.radius, tol);
            EXPECT_NEAR(qt::segment_distance(exact::d(c2.segment.a), exact::d(c2.segment.b), exact::d(c->point2)),
                        c2.radius, tol);
        }
    }
}

// Axes that cross have no direction between their nearest points: the
// capsules are pushed apart across both axes, by both radii.
TEST(CapsuleCapsulePair, CrossingAxesArePushedApartAcrossBoth) {
    const Capsule c1 = link(0.15f, 0.01f), c2 = link(0.1f, 0.02f);
    const Pose crossing{qt::about({1, 0, 0}, kHalfPi), Vector3(0, 0.05f, 0.04f)};  // c2 along z, through (0, 0.05, 0)
    const std::optional<Contact> c = contact_capsule_capsule(crossing, c1, c2, 0);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, -0.03f, 1e-7f);
    // Across y and z: the x axis, turned toward capsule 2's middle... which
    // lies on it, so either sign would do; the normals stay opposite.
    EXPECT_NEAR(std::fabs(c->normal1.x()), 1, 1e-6f);
    expect_near(crossing.transform_vector(c->normal2), -c->normal1, 1e-6f);
    EXPECT_EQ(closest_points_capsule_capsule(crossing, c1, c2, 1).kind, Kind::Intersecting);
    EXPECT_EQ(distance_capsule_capsule(crossing, c1, c2), 0);

    // Axes along one line, overlapping: across the axis.
    const std::optional<Contact> collinear =
        contact_capsule_capsule(Pose::from_translation({0, 0.1f, 0}), c1, c2, 0);
    ASSERT_TRUE(collinear.has_value());
    EXPECT_NEAR(collinear->dist, -0.03f, 1e-7f);
    EXPECT_NEAR(collinear->normal1.y(), 0, 1e-6f);
    EXPECT_NEAR(norm(collinear->normal1), 1, 1e-6f);
}

// A 5 mm rope link against a box and a triangle through the dispatcher: the
// cores' closest points plus the radius, against the exact distance.
TEST(CapsuleConvexPair, FiveMillimetreLinkAgainstTheExactDistance) {
    const DefaultQueryDispatcher dispatcher;
    const Capsule rope = link(0.05f, 0.005f);
    const Cuboid box(Vector3(0.2f, 0.1f, 0.3f));
    const Triangle tri({-0.3f, 0, -0.2f}, {0.4f, 0.02f, -0.1f}, {0, -0.03f, 0.35f});
    qt::Random rng(8);
    for (const Shape* flat : {static_cast<const Shape*>(&box), static_cast<const Shape*>(&tri)}) {
        int compared = 0;
        for (int i = 0; i < 200; ++i) {
            Vector3 dir = rng.vector(-1, 1);
            while (dir.squaredNorm() < 0.1f) dir = rng.vector(-1, 1);
            const Pose pos21{rng.rotation(), dir.normalized() * rng.uniform(0.05f, 0.4f)};
            const double expected = exact::distance(rope, *flat, pos21);
            if (expected < 2e-5) continue;
            ++compared;
            SCOPED_TRACE(::testing::Message() << "case " << i << ", distance " << expected);
            const double tol = 1e-6;
            EXPECT_NEAR(dispatcher.distance(pos21, rope, *flat).value(), expected, tol);
            // The same pair given the other way round.
            const Pose pos12 = pos21.inverse();
            EXPECT_NEAR(dispatcher.distance(pos12, *flat, rope).value(), expected, tol);
            const ClosestPoints cp = dispatcher.closest_points(pos12, *flat, rope, 1).value();
            ASSERT_EQ(cp.kind, Kind::WithinMargin);
            EXPECT_NEAR(norm(pos12.transform_point(cp.point2) - cp.point1), expected, tol);
            const std::optional<Contact> c = dispatcher.contact(pos12, *flat, rope, 1).value();
            ASSERT_TRUE(c.has_value());
            EXPECT_NEAR(c->dist, expected, tol);
        }
        EXPECT_GT(compared, 60);
    }
}

}  // namespace
}  // namespace corvane::geometry
