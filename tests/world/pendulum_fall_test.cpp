// The pendulum fall: the climber hung from the new rope's end and the swing
// given to both, a swing that energy bounds, what is refused before anything
// changes, and a run on the shortest rope. The other runs on longer ropes are
// checked from Python.
#include "math/vector_ops.hpp"
#include "world/world.hpp"
#include "in_turn.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The whole pendulum fall, its steps in turn on this thread.
Outcome<PendulumResult> fall(World& w, const Point3& climber, const Point3& piece, double offset) {
    Outcome<PendulumSwing> started = w.start_pendulum_fall(climber, piece, offset);
    if (!started) return started.refusal();
    return std::move(started.value()).run(w, test::InTurn{});
}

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

TEST(PendulumRope, AClimberHangsFromItsEndAndBothSwingAlongXAtTheOffsetsSpeed) {
    for (const double offset : {2.0, -2.0, -0.0}) {
        World w(9.81);
        w.add_bolt({0, 10, 0}, 25);
        const auto swinger = w.hang_pendulum_rope({2, 8, 0}, {0, 10, 0}, offset);
        ASSERT_TRUE(swinger.ok());
        // ceil(2.828 / 0.08) links, the first fixed at the piece.
        ASSERT_EQ(w.rope_links.size(), 36u);
        EXPECT_EQ(w.rope_anchor, w.rope_links.front());
        EXPECT_TRUE(w.bodies.get(w.rope_links.front())->is_fixed());
        // The links lie one link length apart from the piece towards the
        // climber's position: the end is 35 x 0.08 m from the piece.
        const Vector3 along = Vector3(1, -1, 0).normalized();
        const dynamics::RigidBody* end = w.bodies.get(w.rope_links.back());
        EXPECT_LT((end->translation() - (Vector3(0, 10, 0) + 2.8f * along)).norm(), 1e-5f);
        // An 80 kg climber on the rope's line, 0.9 m beyond its end; not the
        // world's climber.
        const dynamics::RigidBody* climber = w.bodies.get(swinger.value());
        ASSERT_NE(climber, nullptr);
        EXPECT_FALSE(w.climber);
        EXPECT_FLOAT_EQ(climber->mprops.local_mass_properties.inverse_mass, 1.0f / 80.0f);
        EXPECT_LT((climber->translation() - (end->translation() + 0.9f * along)).norm(), 1e-5f);
        for (const dynamics::RigidBody* body : {end, climber}) {
            const Vector3& v = body->velocity.linear;
            EXPECT_EQ(v, Vector3(swing_start_speed(offset), 0, 0)) << offset;
            EXPECT_EQ(std::signbit(v.x()), offset < 0) << offset;
            EXPECT_FALSE(body->is_sleeping());
        }
    }
}

// Energy bounds the swing: at no step is the climber faster than the speed
// he started with and his drop since then allow, v^2 <= v0^2 + 2 g (y0 - y).
TEST(PendulumRope, TheClimberSwingsNoFasterThanHisDropAllows) {
    struct Case {
        Point3 climber;
        double offset;
    };
    const Case cases[] = {{{2, 8, 0}, 0.0}, {{2, 8, 0}, 2.0}, {{1, 9.5, 0}, 0.0}, {{0, 8, 0}, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.climber[0] << ", " << c.climber[1] << " offset " << c.offset);
        World w(9.81);
        const RigidBodyHandle swinger = w.hang_pendulum_rope(c.climber, {0, 10, 0}, c.offset).value();
        const double g = 9.81;
        const double v0 = double(swing_start_speed(c.offset));
        const double y0 = w.translation_of(swinger).y();
        double top = 0;
        for (int i = 0; i < 600; ++i) {
            ASSERT_TRUE(w.step(1.0 / 240).ok());
            const double v = norm(w.bodies.get(swinger)->velocity.linear);
            const double allowed = std::sqrt(v0 * v0 + 2 * g * std::max(0.0, y0 - double(w.translation_of(swinger).y())));
            ASSERT_LE(v, 1.02 * allowed + 0.05) << "step " << i;
            top = std::max(top, v);
        }
        // And it does swing.
        EXPECT_GT(top, 0.5 * std::sqrt(v0 * v0 + 2 * g * 0.5));
    }
}

TEST_F(BesideTheBolt, BadInputIsRefusedBeforeAnythingChanges) {
    struct Case {
        Point3 climber, piece;
        double offset;
        std::string message;
    };
    const char* const kOffset = "lateral_offset_m must be between -10000 and 10000 m";
    const char* const kClimber = "climber_pos coordinates must be between -10000 and 10000 m";
    const char* const kPiece = "last_piece_pos coordinates must be between -10000 and 10000 m";
    const std::vector<Case> cases = {
        {{2, 8, 0}, {0, 10, 0}, kNaN, kOffset},
        {{2, 8, 0}, {0, 10, 0}, -kInf, kOffset},
        {{2, 8, 0}, {0, 10, 0}, 10000.001, kOffset},
        {{2, kNaN, 0}, {0, 10, 0}, 1, kClimber},
        {{1e30, 0, 0}, {0, 0, 0}, 1, kClimber},
        {{2, 8, 0}, {0, 10, kInf}, 1, kPiece},
        {{2, 8, 0}, {0, -10000.001, 0}, 1, kPiece},
    };
    const test::WorldCounts before(w);
    for (const Case& c : cases) {
        test::expect_refused(fall(w, c.climber, c.piece, c.offset), Refusal::Kind::InvalidValue,
                             c.message);
        EXPECT_EQ(test::WorldCounts(w), before) << c.message;
        EXPECT_EQ(w.total_time_s, 0.0) << c.message;
    }
}

// With no direction from the piece to him, the climber hangs straight down
// from it on the two links of the shortest rope, its joints closed: at rest
// from the start, not dropped from the piece.
TEST_F(BesideTheBolt, AClimberAtThePieceHangsStraightDownFromItOnATwoLinkRope) {
    World unswung(9.81);
    const RigidBodyHandle hung = unswung.hang_pendulum_rope({0, 10, 0}, {0, 10, 0}, 0.0).value();
    ASSERT_EQ(unswung.rope_links.size(), 2u);
    EXPECT_EQ(unswung.translation_of(unswung.rope_links[1]), Vector3(0, 10 - 0.08f, 0));
    EXPECT_LT((unswung.translation_of(hung) - Vector3(0, 10 - 0.08f - 0.9f, 0)).norm(), 1e-5f);

    const PendulumResult r = fall(w, {0, 10, 0}, {0, 10, 0}, 0.0).value();
    ASSERT_EQ(w.rope_links.size(), 2u);
    ASSERT_EQ(r.swing_arc_positions.size(), 1200u);
    for (const Point3& p : r.swing_arc_positions)
        ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    EXPECT_NEAR(w.total_time_s, 5.0, 1e-12);
    // The arc follows the climber hung from the free link, the newest body:
    // its last point is where he is now.
    const RigidBodyHandle swinger{3, 0};
    ASSERT_EQ(w.bodies.len(), 4u);
    const Vector3 at = w.translation_of(swinger);
    EXPECT_EQ(r.swing_arc_positions.back(), (Point3{at.x(), at.y(), at.z()}));
    EXPECT_EQ(r.wall_impact_force_kn, double(wall_impact_force_kn(Real(r.wall_impact_velocity_mps))));
    // He stays 0.9 m under the free link, which hangs one link length under
    // the fixed one.
    for (const Point3& p : r.swing_arc_positions) {
        ASSERT_NEAR(p[1], 10 - 0.08 - 0.9, 0.01);
        ASSERT_NEAR(p[0], 0, 0.01);
    }
}

}  // namespace
}  // namespace corvane::world
