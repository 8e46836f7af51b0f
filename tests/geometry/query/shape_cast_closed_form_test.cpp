// Linear casts in closed form: two balls, a half space and a support map.
#include "geometry/query/shape_cast/shape_cast_closed_forms.hpp"
#include "geometry/shape/cuboid.hpp"

#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using Outcome = ShapeCastOutcome;

ShapeCastSettings settings(Real max_time, Real target = 0, bool stop = false) {
    return {max_time, target, stop, false};
}

TEST(BallBallCast, TimesWitnessesAndStatuses) {
    const Ball b1(1), b2(0.5f);
    struct Case {
        Vector3 t, v;
        ShapeCastSettings s;
        bool hit;
        Real time;
        Outcome status;
    };
    const Case cases[] = {
        // Approaching along x from 5: touches when 1.5 apart.
        {{5, 0, 0}, {-1, 0, 0}, settings(10), true, 3.5f, Outcome::Converged},
        {{5, 0, 0}, {-2, 0, 0}, settings(10), true, 1.75f, Outcome::Converged},
        {{5, 0, 0}, {-1, 0, 0}, settings(3.4f), false, 0, Outcome::Converged},
        {{5, 0, 0}, {-1, 0, 0}, settings(10, 0.5f), true, 3, Outcome::Converged},
        {{5, 0, 0}, {1, 0, 0}, settings(10), false, 0, Outcome::Converged},
        {{5, 3, 0}, {-1, 0, 0}, settings(10), false, 0, Outcome::Converged},  // passes by
        // Starting overlapping and separating: only when asked to stop.
        {{1, 0, 0}, {1, 0, 0}, settings(10), false, 0, Outcome::Converged},
        {{1, 0, 0}, {1, 0, 0}, settings(10, 0, true), true, 0, Outcome::Penetrating},
        {{1, 0, 0}, {-1, 0, 0}, settings(10), true, 0, Outcome::Penetrating},
        // At rest.
        {{3, 0, 0}, {0, 0, 0}, settings(10, 0, true), false, 0, Outcome::Converged},
        {{1, 0, 0}, {0, 0, 0}, settings(10, 0, true), true, 0, Outcome::Penetrating},
        // Exactly rho apart at the start: an impact at 0, not a penetration.
        {{1.5f, 0, 0}, {-1, 0, 0}, settings(10), true, 0, Outcome::Converged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t.transpose() << " v " << c.v.transpose());
        const Pose pos12{qt::about({0, 1, 1}, 0.9f), c.t};
        const std::optional<ShapeCastResult> r = shape_cast_ball_ball(pos12, c.v, b1, b2, c.s);
        ASSERT_EQ(r.has_value(), c.hit);
        if (!r) continue;
        EXPECT_NEAR(r->time_of_impact, c.time, 2e-6f);
        EXPECT_EQ(r->status, c.status);
        // Unit normals, witnesses on the balls' own surfaces.
        EXPECT_NEAR(norm(r->normal1), 1, 1e-6f);
        EXPECT_NEAR(norm(r->normal2), 1, 1e-6f);
        expect_near(pos12.transform_vector(r->normal2), -r->normal1);
        EXPECT_NEAR(norm(r->witness1), 1, 1e-6f);
        EXPECT_NEAR(norm(r->witness2), 0.5f, 1e-6f);
        const Vector3 centres = c.t + c.v * r->time_of_impact;
        if (r->status == Outcome::Converged) {
            EXPECT_NEAR(norm(centres), 1.5f + c.s.target_distance, 2e-6f);
        }
    }
}

TEST(BallBallCast, OverlappingStartGivesAUnitNormal) {
    // The centres 0.3 apart against rho = 1.5: the normal along the centres,
    // of unit length rather than 0.3 / 1.5.
    const Pose pos12 = Pose::from_translation({0, 0.3f, 0});
    const std::optional<ShapeCastResult> r =
        shape_cast_ball_ball(pos12, {0, -1, 0}, Ball(1), Ball(0.5f), settings(1));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, Outcome::Penetrating);
    expect_near(r->normal1, {0, 1, 0});
    expect_near(r->witness1, {0, 1, 0});
    expect_near(r->witness2, {0, -0.5f, 0});
    // Coincident centres: +x.
    const std::optional<ShapeCastResult> same =
        shape_cast_ball_ball(Pose::identity(), {0, 0, 0}, Ball(1), Ball(1), settings(1, 0, true));
    ASSERT_TRUE(same.has_value());
    expect_near(same->normal1, {1, 0, 0});
}

TEST(HalfspaceCast, FallingRestingAndExchanged) {
    const Halfspace ground{{0, 1, 0}};
    const Cuboid box({1, 1, 1});
    struct Case {
        Vector3 t, v;
        ShapeCastSettings s;
        bool hit;
        Real time;
        Outcome status;
    };
    const Case cases[] = {
        {{0, 5, 0}, {0, -2, 0}, settings(10), true, 2, Outcome::Converged},
        {{0, 5, 0}, {3, -2, 0}, settings(10), true, 2, Outcome::Converged},
        {{0, 5, 0}, {0, -2, 0}, settings(10, 0.5f), true, 1.75f, Outcome::Converged},
        {{0, 5, 0}, {0, -2, 0}, settings(1.9f), false, 0, Outcome::Converged},
        {{0, 5, 0}, {0, 2, 0}, settings(10), false, 0, Outcome::Converged},
        // Resting with no normal velocity: dipping is a penetration, floating no impact.
        {{0, 0.5f, 0}, {1, 0, 0}, settings(10), true, 0, Outcome::Penetrating},
        {{0, 1.5f, 0}, {1, 0, 0}, settings(10), false, 0, Outcome::Converged},
        // Dipping and rising: reported only when asked to stop.
        {{0, 0.5f, 0}, {0, 1, 0}, settings(10), false, 0, Outcome::Converged},
        {{0, 0.5f, 0}, {0, 1, 0}, settings(10, 0, true), true, 0, Outcome::Penetrating},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t.transpose() << " v " << c.v.transpose());
        const Pose pos12 = Pose::from_translation(c.t);
        const std::optional<ShapeCastResult> r = shape_cast_halfspace_support_map(pos12, c.v, ground, box, c.s);
        ASSERT_EQ(r.has_value(), c.hit);
        if (!r) continue;
        EXPECT_NEAR(r->time_of_impact, c.time, 2e-6f);
        EXPECT_EQ(r->status, c.status);
        expect_near(r->normal1, {0, 1, 0});
        expect_near(r->normal2, {0, -1, 0});
        EXPECT_NEAR(r->witness1.y(), 0, 2e-6f);
        EXPECT_NEAR(r->witness2.y(), -1, 2e-6f);  // the undilated box's bottom

        // The same cast seen from the box: the ground moves the other way.
        const std::optional<ShapeCastResult> swapped =
            shape_cast_support_map_halfspace(pos12.inverse(), -c.v, box, ground, c.s);
        ASSERT_TRUE(swapped.has_value());
        EXPECT_NEAR(swapped->time_of_impact, r->time_of_impact, 2e-6f);
        expect_near(swapped->witness1, r->witness2, 1e-5f);
        expect_near(swapped->witness2, r->witness1, 1e-5f);
        expect_near(swapped->normal1, r->normal2);
        EXPECT_EQ(swapped->status, r->status);
    }
}

}  // namespace
}  // namespace corvane::geometry
