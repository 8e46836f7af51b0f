// Which case of the dispatcher answers a pair, pairs without a case, and the
// exchanged pair reading as the flipped answer of the direct one.
#include "dispatcher_fixtures.hpp"
#include "geometry/shape/heightfield.hpp"
#include "query_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::geometry {
namespace {

using dt::Kind;
using qt::expect_near;

const DefaultQueryDispatcher kDispatcher;

// A ball against a mesh is decided by projecting the ball's centre on the
// mesh: with pseudo-normals a centre under an open floor is inside it, so the
// ball intersects the floor although it touches none of its triangles, which
// the mesh's own walk (distance, contact) sees apart.
TEST(DefaultQueryDispatcher, ABallAgainstAMeshIsDecidedByItsCentre) {
    const Trimesh floor({Vector3(-2, 0, -2), Vector3(2, 0, -2), Vector3(2, 0, 2), Vector3(-2, 0, 2)},
                        {{0, 2, 1}, {0, 3, 2}}, TrimeshFlags{TrimeshFlags::PSEUDO_NORMALS});
    const Ball ball(0.2f);
    const Pose under = Pose::from_translation(Vector3(0.3f, -0.5f, 0.1f));
    EXPECT_TRUE(kDispatcher.intersection_test(under, floor, ball).value());
    EXPECT_TRUE(kDispatcher.intersection_test(under.inverse(), ball, floor).value());
    EXPECT_NEAR(kDispatcher.distance(under, floor, ball).value(), 0.3f, 1e-6f);
    EXPECT_FALSE(kDispatcher.contact(under, floor, ball, 0.1f).value().has_value());
    // A cuboid of the same size goes through the mesh's walk.
    const Cuboid box(Vector3(0.2f, 0.2f, 0.2f));
    EXPECT_FALSE(kDispatcher.intersection_test(under, floor, box).value());
}

// A height field is neither convex, a support map nor composite: against the
// convex kinds no case applies.
TEST(DefaultQueryDispatcher, AHeightFieldAgainstAConvexShapeIsUnsupported) {
    Heightfield::HeightMatrix heights(3, 3);
    heights.setZero();
    const Heightfield field(heights, Vector3(4, 1, 4));
    const dt::Catalogue& shapes = dt::catalogue();
    const Pose pos12 = Pose::from_translation(Vector3(0, 0.1f, 0));
    for (Kind k : {Kind::Cuboid, Kind::Capsule, Kind::Cylinder, Kind::Triangle}) {
        SCOPED_TRACE(dt::name(k));
        const Shape& other = shapes[k];
        for (bool field_first : {true, false}) {
            const Shape& s1 = field_first ? static_cast<const Shape&>(field) : other;
            const Shape& s2 = field_first ? other : static_cast<const Shape&>(field);
            EXPECT_TRUE(kDispatcher.intersection_test(pos12, s1, s2).is_unsupported());
            EXPECT_TRUE(kDispatcher.distance(pos12, s1, s2).is_unsupported());
            EXPECT_TRUE(kDispatcher.contact(pos12, s1, s2, 0.1f).is_unsupported());
            EXPECT_TRUE(kDispatcher.closest_points(pos12, s1, s2, 0.1f).is_unsupported());
            EXPECT_TRUE(kDispatcher
                            .nonlinear_shape_cast(ShapeMotion::identity(), s1, ShapeMotion::constant(pos12), s2, 0.0f,
                                                  1.0f, true)
                            .is_unsupported());
        }
    }
}

// The same pair asked in both orders: the exchanged answer is the direct one
// with its sides exchanged. The two orders may run different routines (a
// triangle and a cuboid) or iterate differently, so values are compared within
// the routines' tolerances, and only the parts of an answer that are unique
// (distances, times, normals; touching faces share many witness points).
TEST(DefaultQueryDispatcher, TheExchangedPairGivesTheFlippedAnswer) {
    const dt::Catalogue& shapes = dt::catalogue();
    constexpr Real kTol = 2e-3f;
    constexpr Real kNormalTol = 1e-2f;
    // The linear cast's march stops within a relative tolerance of the
    // distance, which leaves its normal a little freer.
    constexpr Real kCastNormalTol = 3e-2f;
    for (Kind k1 : dt::kAllKinds) {
        for (Kind k2 : dt::kAllKinds) {
            qt::Random rng(300 + 7 * static_cast<unsigned>(k1) + static_cast<unsigned>(k2));
            const Shape& s1 = shapes[k1];
            const Shape& s2 = shapes[k2];
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(std::string(dt::name(k1)) + " against " + dt::name(k2) + ", configuration " +
                             std::to_string(i));
                const bool over_mesh = k1 == Kind::Mesh || k2 == Kind::Mesh;
                Pose pos12{rng.rotation(), over_mesh ? Vector3(rng.uniform(-1, 1), rng.uniform(0.2f, 0.9f),
                                                               rng.uniform(-1, 1))
                                                     : rng.vector(-1.2f, 1.2f)};
                if (k2 == Kind::Mesh && k1 != Kind::Mesh) pos12 = pos12.inverse();
                const Pose pos21 = pos12.inverse();
                const Vector3 vel12 = -pos12.translation + rng.vector(-0.2f, 0.2f);
                const Vector3 vel21 = -pos12.inverse_transform_vector(vel12);

                const std::optional<Contact> c12 = kDispatcher.contact(pos12, s1, s2, 0.5f).value();
                const std::optional<Contact> c21 = kDispatcher.contact(pos21, s2, s1, 0.5f).value();
                ASSERT_EQ(c12.has_value(), c21.has_value());
                const bool grazing = c12 && std::fabs(c12->dist) < kTol;
                if (c12) {
                    SCOPED_TRACE("contact");
                    EXPECT_NEAR(c12->dist, c21->dist, kTol);
                    expect_near(c12->normal1, c21->normal2, kNormalTol);
                    expect_near(c12->normal2, c21->normal1, kNormalTol);
                }
                if (!grazing) {
                    EXPECT_EQ(kDispatcher.intersection_test(pos12, s1, s2).value(),
                              kDispatcher.intersection_test(pos21, s2, s1).value());
                }
                EXPECT_NEAR(kDispatcher.distance(pos12, s1, s2).value(), kDispatcher.distance(pos21, s2, s1).value(),
                            kTol);

                const ClosestPoints p12 = kDispatcher.closest_points(pos12, s1, s2, 0.5f).value();
                const ClosestPoints p21 = kDispatcher.closest_points(pos21, s2, s1, 0.5f).value();
                if (!grazing) {
                    SCOPED_TRACE("closest points");
                    ASSERT_EQ(p12.kind, p21.kind);
                    EXPECT_NEAR(norm(pos12.transform_point(p12.point2) - p12.point1),
                                norm(pos21.transform_point(p21.point2) - p21.point1), kTol);
                    // Each point lies on its own shape: in the other order it is
                    // the second point.
                    EXPECT_NEAR(s1.local_point_distance(p12.point1, true), s1.local_point_distance(p21.point2, true),
                                kTol);
                }

                const ShapeCastSettings settings{2.0f, 0.0f, true, false};
                const std::optional<ShapeCastResult> h12 = kDispatcher.shape_cast(pos12, vel12, s1, s2, settings).value();
                const std::optional<ShapeCastResult> h21 = kDispatcher.shape_cast(pos21, vel21, s2, s1, settings).value();
                ASSERT_EQ(h12.has_value(), h21.has_value());
                if (h12) {
                    SCOPED_TRACE("linear cast");
                    EXPECT_NEAR(h12->time_of_impact, h21->time_of_impact, kTol);
                    EXPECT_EQ(h12->status, h21->status);
                    if (h12->status == ShapeCastOutcome::Converged) {
                        expect_near(h12->normal1, h21->normal2, kCastNormalTol);
                        expect_near(h12->normal2, h21->normal1, kCastNormalTol);
                    }
                }

                // The advancement takes other steps in the other order, so an
                // overlap found just after the impact (Failed) on one side may
                // be a convergence on the other; the time is the same.
                const ShapeMotion m1{Pose::identity(), Vector3::Zero(), Vector3::Zero(), rng.vector(-0.5f, 0.5f)};
                const ShapeMotion m2{pos12, Vector3::Zero(), vel12, rng.vector(-1, 1)};
                const std::optional<ShapeCastResult> n12 =
                    kDispatcher.nonlinear_shape_cast(m1, s1, m2, s2, 0.0f, 1.0f, true).value();
                const std::optional<ShapeCastResult> n21 =
                    kDispatcher.nonlinear_shape_cast(m2, s2, m1, s1, 0.0f, 1.0f, true).value();
                ASSERT_EQ(n12.has_value(), n21.has_value());
                if (n12) {
                    SCOPED_TRACE("nonlinear cast");
                    EXPECT_NEAR(n12->time_of_impact, n21->time_of_impact, kTol);
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane::geometry
