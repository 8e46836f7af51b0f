/*
 * Tests ToiEntry::compute, which finds when two colliders first meet between a start and an end
 * time. It uses a default query dispatcher and each side's optional body and frozen time. A
 * smallest distance between the colliders is also passed in. The fixture gives the ball a parent
 * handle and passes its body by pointer, so no body set is involved; the wall side has no body.
 * The cases cover the impact time and the handles echoed into the entry, and several reasons for
 * returning no entry. Sensor or solver-group mismatches mark the entry as a pseudo intersection,
 * and an interval that runs backwards stops.
 */
#include "dynamics/ccd/toi_entry.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "geometry/expect_stop.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace corvane::dynamics {
namespace {

// Any comparison with NaN is false, which the cases with a NaN start and a NaN distance rely on.
const Real kNaN = std::numeric_limits<Real>::quiet_NaN();

// A ball of radius 0.05 at the origin on a dynamic body, and a wall 0.02 m
// thick without a body whose near face is at x = 1: a centre-to-face gap of
// 0.95 m.
class BallAndWall : public ::testing::Test {
protected:
    void SetUp() override {
        ball_body = RigidBodyBuilder::dynamic().build();
        // Sets the body's CCD thickness to the ball's radius. Being CCD-active makes compute move
        // the body with its mean velocity.
        ball_body.ccd.ccd_thickness = 0.05f;
        ball_body.ccd.ccd_active = true;
        // compute copies this handle into the entry's b1. It is not looked up anywhere.
        ball.parent = ColliderParent{RigidBodyHandle{0, 0}, Pose()};
        wall.position = Pose::from_translation(Vector3(1.01f, 0, 0));
    }

    // frozen is the ball body's frozen time. The wall side is never frozen, and the handles 3 and
    // 4 are only copied into c1 and c2.
    std::optional<ToiEntry> compute(Real start, Real end, std::optional<Real> frozen = std::nullopt,
                                    Real smallest_dist = 0) {
        return ToiEntry::compute(dispatcher, ColliderHandle{3, 0}, ColliderHandle{4, 0}, ball, wall, &ball_body,
                                 nullptr, frozen, std::nullopt, start, end, smallest_dist);
    }

    geometry::DefaultQueryDispatcher dispatcher;
    RigidBody ball_body;
    Collider ball = ColliderBuilder::ball(0.05f).build();
    Collider wall = ColliderBuilder::cuboid(0.01f, 1, 1).build();
};

TEST_F(BallAndWall, FastBallHitsTheFaceWhenItsSurfaceReachesIt) {
    ball_body.mean_velocity.linear = Vector3(50, 0, 0);
    const auto entry = compute(0, 0.05f);
    ASSERT_TRUE(entry.has_value());
    // The ball's surface at 0.05 reaches the face at 1 after 0.95 / 50 = 0.019 s, inside [0,
    // 0.05].
    EXPECT_NEAR(entry->toi, 0.95f / 50, 1e-5f);
    EXPECT_EQ(entry->b1, (RigidBodyHandle{0, 0}));
    // There is no wall body, so b2 is empty.
    EXPECT_FALSE(entry->b2.has_value());
    EXPECT_EQ(entry->c1, (ColliderHandle{3, 0}));
    EXPECT_EQ(entry->c2, (ColliderHandle{4, 0}));
    // Two solid colliders with default solver groups give a real contact entry.
    EXPECT_FALSE(entry->is_pseudo_intersection_test);
}

TEST_F(BallAndWall, CastStartsAtTheGivenTime) {
    ball_body.mean_velocity.linear = Vector3(50, 0, 0);
    const auto entry = compute(0.01f, 0.05f);
    ASSERT_TRUE(entry.has_value());
    EXPECT_NEAR(entry->toi, 0.95f / 50, 1e-5f);
    // At 0.03 s the centre is at 1.5 and the surface at 1.45, past the far face at 1.02 and moving
    // away.
    EXPECT_FALSE(compute(0.03f, 0.05f).has_value()) << "already through the wall at the start";
}

struct NoEntryCase {
    const char* name;
    Vector3 velocity;
    Real end;
    std::optional<Real> frozen;
    Real smallest_dist;
};

class BallAndWallNoEntry : public BallAndWall, public ::testing::WithParamInterface<NoEntryCase> {};

TEST_P(BallAndWallNoEntry, GivesNone) {
    const NoEntryCase& c = GetParam();
    ball_body.mean_velocity.linear = c.velocity;
    EXPECT_FALSE(compute(0, c.end, c.frozen, c.smallest_dist).has_value());
}

// At 1 m/s over 0.05 s the ball covers 0.05 m, less than the 0.06 sum. The far-apart case pairs
// 2.5 m of smallest distance with 50 × 0.05 = 2.5 m of travel. 0.019 s is past 1/60. A ball frozen
// at time 0 stays at the origin.
INSTANTIATE_TEST_SUITE_P(
    Cases, BallAndWallNoEntry,
    ::testing::Values(
        // Thickness sum 0.06 (ball radius plus wall half thickness).
        NoEntryCase{"AtRest", Vector3::Zero(), 1, std::nullopt, 0},
        NoEntryCase{"TooSlowToPassItsThickness", Vector3(1, 0, 0), 0.05f, std::nullopt, 0},
        NoEntryCase{"FarApartForTheTravel", Vector3(50, 0, 0), 0.05f, std::nullopt, 2.5f},
        NoEntryCase{"ImpactAfterTheInterval", Vector3(50, 0, 0), 1.0f / 60.0f, std::nullopt, 0},
        NoEntryCase{"MovingAway", Vector3(-50, 0, 0), 0.05f, std::nullopt, 0},
        NoEntryCase{"FrozenSideDoesNotMove", Vector3(50, 0, 0), 0.05f, Real(0), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BallAndWall, NegativeSmallestDistanceCountsAsTouching) {
    ball_body.mean_velocity.linear = Vector3(50, 0, 0);
    // A negative distance and a NaN distance both leave the pair to the cast rather than ruling it
    // out.
    EXPECT_TRUE(compute(0, 0.05f, std::nullopt, -0.5f).has_value());
    EXPECT_TRUE(compute(0, 0.05f, std::nullopt, kNaN).has_value());
}

TEST_F(BallAndWall, BodyNotCcdActiveRestsAtItsNextPosition) {
    ball_body.ccd.ccd_active = false;
    ball_body.mean_velocity.linear = Vector3(50, 0, 0);
    ball_body.pos.next_position = Pose::from_translation(Vector3(0.5f, 0, 0));
    EXPECT_FALSE(compute(0, 0.05f).has_value()) << "resting 0.45 m short of the face";
    ball_body.ccd.ccd_active = true;
    // compute reads ccd_active to choose between casting with the mean velocity and holding the
    // body at its next position.
    EXPECT_TRUE(compute(0, 0.05f).has_value()) << "moving with its mean velocity";
}

TEST_F(BallAndWall, SensorsAndSolverGroupsMakePseudoIntersections) {
    ball_body.mean_velocity.linear = Vector3(50, 0, 0);
    wall.collider_type = ColliderType::Sensor;
    auto entry = compute(0, 0.05f);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->is_pseudo_intersection_test);

    wall.collider_type = ColliderType::Solid;
    // The wall's groups and the ball's groups share no bit.
    wall.solver_groups = CollisionGroups{0x1, 0x1};
    ball.solver_groups = CollisionGroups{0x2, 0x2};
    entry = compute(0, 0.05f);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->is_pseudo_intersection_test);
}

TEST_F(BallAndWall, NeitherSideWithABodyGivesNone) {
    // With no body on either side nothing moves, so there is no impact to find.
    EXPECT_FALSE(ToiEntry::compute(dispatcher, ColliderHandle{3, 0}, ColliderHandle{4, 0}, ball, wall, nullptr,
                                   nullptr, std::nullopt, std::nullopt, 0, 1, 0)
                     .has_value());
}

TEST_F(BallAndWall, StartAfterEndStops) {
    EXPECT_STOPS_WITH(compute(0.5f, 0.25f), "assertion failed: start_time <= end_time");
    // The NaN start fails the same check, because NaN <= 0.25 is false.
    EXPECT_STOPS_WITH(compute(kNaN, 0.25f), "assertion failed: start_time <= end_time");
}

TEST(ToiEntry, TwoBodiesAtRestWithThicknessSumTwoCentimetresGiveNone) {
    geometry::DefaultQueryDispatcher dispatcher;
    RigidBody body = RigidBodyBuilder::dynamic().build();
    body.ccd.ccd_active = true;
    Collider a = ColliderBuilder::ball(0.01f).build();
    Collider b = ColliderBuilder::ball(0.01f).build();
    b.position = Pose::from_translation(Vector3(0.015f, 0, 0));
    // The two radii of 0.01 sum to 0.02 and the centres are 0.015 apart, so the balls overlap.
    // Because the shared body is at rest, there is still no entry.
    EXPECT_FALSE(ToiEntry::compute(dispatcher, ColliderHandle{0, 0}, ColliderHandle{1, 0}, a, b, &body, &body,
                                   std::nullopt, std::nullopt, 0, 1, 0)
                     .has_value());
}

}  // namespace
}  // namespace corvane::dynamics
