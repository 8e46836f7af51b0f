// The pendulum fall: the swing given to the new rope's end, what is refused
// before anything changes, and a run on the shortest rope. The runs on longer
// ropes are checked from Python.
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SwingStartSpeed, IsTheSpeedOfAFallThroughTheOffsetSignedAsTheOffset) {
    const Real two_m = static_cast<Real>(std::sqrt(2.0 * 19.62));
    struct Case {
        double offset;
        Real speed;
        bool negative;
    };
    const Case cases[] = {
        {2.0, two_m, false},
        {-2.0, -two_m, true},
        {0.0, 0.0f, false},
        // -0.0 is not below zero.
        {-0.0, 0.0f, false},
        // Below zero but too small for single precision: -0.0.
        {-1e-300, -0.0f, true},
        {0.5, static_cast<Real>(std::sqrt(0.5 * 19.62)), false},
    };
    for (const Case& c : cases) {
        const Real v = swing_start_speed(c.offset);
        EXPECT_EQ(v, c.speed) << c.offset;
        EXPECT_EQ(std::signbit(v), c.negative) << c.offset;
    }
    // NaN counts as negative.
    EXPECT_TRUE(std::isnan(swing_start_speed(kNaN)));
    EXPECT_TRUE(std::signbit(swing_start_speed(kNaN)));
    EXPECT_TRUE(std::signbit(swing_start_speed(-kNaN)));
}

TEST(WallImpactForce, StopsEightyKilogramsInFiftyMilliseconds) {
    EXPECT_EQ(wall_impact_force_kn(5.0f), 8.0f);
    EXPECT_EQ(wall_impact_force_kn(0.0f), 0.0f);
    // Single precision, in the order 80 v / 0.05 / 1000.
    const Real v = 6.2641835f;
    EXPECT_EQ(wall_impact_force_kn(v), 80.0f * v / 0.05f / 1000.0f);
}

// A bolt at (0, 10, 0) and a climber 2 m out and 2 m down.
struct BesideTheBolt : ::testing::Test {
    World w{9.81};
    RigidBodyHandle bolt = w.add_bolt({0, 10, 0}, 25).value();
};

TEST(PendulumRope, ItsEndSwingsAlongXAtTheOffsetsSpeed) {
    for (const double offset : {2.0, -2.0, -0.0}) {
        World w(9.81);
        w.add_bolt({0, 10, 0}, 25);
        const auto end = w.hang_pendulum_rope({2, 8, 0}, {0, 10, 0}, offset);
        ASSERT_TRUE(end.ok());
        // ceil(2.828 / 0.08) links, the first fixed at the piece.
        ASSERT_EQ(w.rope_links.size(), 36u);
        EXPECT_EQ(end.value(), w.rope_links.back());
        EXPECT_EQ(w.rope_anchor, w.rope_links.front());
        EXPECT_TRUE(w.bodies.get(w.rope_links.front())->is_fixed());
        const dynamics::RigidBody* body = w.bodies.get(end.value());
        EXPECT_EQ(body->translation(), Vector3(2, 8, 0));
        const Vector3& v = body->velocity.linear;
        EXPECT_EQ(v, Vector3(swing_start_speed(offset), 0, 0)) << offset;
        EXPECT_EQ(std::signbit(v.x()), offset < 0) << offset;
        EXPECT_FALSE(body->is_sleeping());
    }
}

TEST_F(BesideTheBolt, BadInputIsRefusedBeforeAnythingChanges) {
    struct Case {
        Point3 climber, piece;
        double offset;
        std::string message;
    };
    const double big = 3e38;
    const std::vector<Case> cases = {
        {{2, 8, 0}, {0, 10, 0}, kNaN, "lateral_offset_m must be finite"},
        {{2, 8, 0}, {0, 10, 0}, -kInf, "lateral_offset_m must be finite"},
        // sqrt(19.62 x 1e78) is beyond single precision.
        {{2, 8, 0}, {0, 10, 0}, 1e78, "lateral_offset_m is out of range"},
        {{2, kNaN, 0}, {0, 10, 0}, 1, "climber_pos must be finite"},
        {{2, 8, 0}, {0, 10, kInf}, 1, "last_piece_pos must be finite"},
        {{2, 8, 0}, {0, 1e39, 0}, 1, "last_piece_pos is out of range"},
        {{big, 0, 0}, {-big, 0, 0}, 1, "climber_pos is too far from last_piece_pos"},
    };
    const test::WorldCounts before(w);
    for (const Case& c : cases) {
        test::expect_refused(w.simulate_pendulum_fall(c.climber, c.piece, c.offset), Refusal::Kind::InvalidValue,
                             c.message);
        EXPECT_EQ(test::WorldCounts(w), before) << c.message;
        EXPECT_EQ(w.total_time_s, 0.0) << c.message;
    }
    // Too many links for this process's memory.
    const auto far = w.simulate_pendulum_fall({1e30, 0, 0}, {0, 0, 0}, 1);
    ASSERT_FALSE(far.ok());
    EXPECT_EQ(far.refusal().kind, Refusal::Kind::OutOfMemory);
    EXPECT_EQ(test::WorldCounts(w), before);
}

TEST_F(BesideTheBolt, AClimberAtThePieceHangsATwoLinkRopeFromOnePoint) {
    const PendulumResult r = w.simulate_pendulum_fall({0, 10, 0}, {0, 10, 0}, 0.0).value();
    ASSERT_EQ(w.rope_links.size(), 2u);
    ASSERT_EQ(r.swing_arc_positions.size(), 1200u);
    for (const Point3& p : r.swing_arc_positions)
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    EXPECT_NEAR(w.total_time_s, 5.0, 1e-12);
    // The arc follows the free link: its last point is where that link is now.
    const Vector3 end = w.translation_of(w.rope_links.back());
    EXPECT_EQ(r.swing_arc_positions.back(), (Point3{end.x(), end.y(), end.z()}));
    EXPECT_EQ(r.wall_impact_force_kn, double(wall_impact_force_kn(Real(r.wall_impact_velocity_mps))));
    // The free link settles one link length under the fixed one.
    EXPECT_NEAR(r.swing_arc_positions.back()[1], 10 - 0.08, 0.005);
    EXPECT_NEAR(r.swing_arc_positions.back()[0], 0, 0.005);
}

}  // namespace
}  // namespace corvane::world
