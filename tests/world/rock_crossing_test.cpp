// Nothing is built through the rock: a rope, a climber or a belayer whose
// axis would pass through a ledge or rock face, or a mesh added through
// them, is refused before anything changes, naming the body and the
// triangle. A body that only overlaps the rock is pushed out without being
// thrown.
#include "terrain_scenes.hpp"
#include "world_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using test::Mesh;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How a world's dynamic bodies moved over some seconds of steps: the most
// their energy rose above its start, and the fastest any of them went.
struct Motion {
    double gain = 0;
    double top_speed = 0;
};

Motion step_watching(World& w, double seconds) {
    Motion m;
    const double e0 = test::mechanical_energy(w);
    for (long k = 0; k < std::lround(seconds * 240); ++k) {
        EXPECT_TRUE(w.step(1.0 / 240).ok());
        m.gain = std::max(m.gain, test::mechanical_energy(w) - e0);
        for (const auto [handle, body] : w.bodies.iter()) {
            if (body.is_dynamic()) m.top_speed = std::max(m.top_speed, double(norm(body.velocity.linear)));
        }
    }
    return m;
}

// What the rock may do to a scene that `twin` is without the rock: make no
// energy and throw no body. A rope laid at rest stretches under the
// climber's weight and bobs, which moves its light links at up to 2.4 m/s
// (4 m of 0.1 m links under 80 kg) with no rock anywhere: no body may go
// faster than 1 m/s, nor more than 0.5 m/s faster than any did without the
// rock (a climber hung against a face leans on it and swings the rope's
// end off it by a few centimetres; thrown, he went at 6.9 to 12.6 m/s).
void expect_not_thrown(const Motion& m, const Motion& twin) {
    EXPECT_LE(m.gain, 1.0);
    EXPECT_LE(m.top_speed, std::max(1.0, twin.top_speed + 0.5)) << "without the rock: " << twin.top_speed;
}

// 4 m of rope in `link` m links hanging plumb from (1, 10, 2), laid at rest,
// and an 80 kg climber on its end.
Outcome<std::vector<RigidBodyHandle>> hang_rope(World& w, double link) {
    const int n = int(std::lround(4 / link));
    auto rope = w.add_rope({1, 10, 2}, {1, 10 - (n - 1) * link, 2}, n * link, 0.065, link, 50, 5);
    if (rope) w.add_climber(rope.value().back(), 80).value();
    return rope;
}

// A level ledge 1 m under the rope's top.
const Mesh kLedgeUnderTheTop{{-2, 9, -1}, {4, 9, -1}, {4, 9, 5}, {-2, 9, 5}};

TEST(BuiltThroughRock, ARopeHungThroughALedgeIsRefusedNamingTheLinkAndTheTriangle) {
    for (const double link : {0.1, 0.25, 0.5}) {
        SCOPED_TRACE(link);
        World w(9.81);
        w.add_static_mesh(kLedgeUnderTheTop, 0.5).value();
        const std::string before = test::world_state(w);
        const auto rope = hang_rope(w, link);
        ASSERT_FALSE(rope.ok());
        EXPECT_EQ(rope.refusal().kind, Refusal::Kind::InvalidValue);
        // The link whose centre lies on the ledge, through the fan's first
        // triangle (the rope meets the quad on its diagonal).
        EXPECT_TRUE(has(rope.refusal().message,
                        "rope link " + std::to_string(std::lround(1 / link)) +
                            " would start through the rock: its axis passes through the triangle of vertices 0, 1, "
                            "2 of terrain mesh 0"))
            << rope.refusal().message;
        EXPECT_EQ(test::world_state(w), before);
    }
}

TEST(BuiltThroughRock, ALedgeAddedThroughAHangingRopeOrItsClimberIsRefused) {
    for (const double link : {0.1, 0.25, 0.5}) {
        SCOPED_TRACE(link);
        World w(9.81);
        hang_rope(w, link).value();
        for (int k = 0; k < 2 * 240; ++k) w.step(1.0 / 240).value();
        const std::string before = test::world_state(w);
        const Outcome<ColliderHandle> ledge = w.add_static_mesh(kLedgeUnderTheTop, 0.5);
        ASSERT_FALSE(ledge.ok());
        EXPECT_TRUE(has(ledge.refusal().message, "would pass through the axis of rope link ")) << ledge.refusal().message;
        // Level through his centre.
        const Point3 c = w.climber_position();
        const Outcome<ColliderHandle> through_him = w.add_static_mesh(
            {{c[0] - 2, c[1], c[2] - 2}, {c[0] + 2, c[1], c[2] - 2}, {c[0] + 2, c[1], c[2] + 2}, {c[0] - 2, c[1], c[2] + 2}},
            0.5);
        ASSERT_FALSE(through_him.ok());
        EXPECT_TRUE(has(through_him.refusal().message, "would pass through the axis of the climber"))
            << through_him.refusal().message;
        // Between the last link and his tie-in: the rope down to him.
        // Below the last link's axis (up to 0.25 m below its centre) and
        // above his body, which reaches up to about 0.38 m below it.
        const double y = w.get_rope_positions().back()[1] - 0.3;
        const Outcome<ColliderHandle> above_him =
            w.add_static_mesh({{c[0] - 2, y, c[2] - 2}, {c[0] + 2, y, c[2] - 2}, {c[0] + 2, y, c[2] + 2}, {c[0] - 2, y, c[2] + 2}}, 0.5);
        ASSERT_FALSE(above_him.ok());
        EXPECT_TRUE(has(above_him.refusal().message, "would pass through the rope from rope link ")) << above_him.refusal().message;
        EXPECT_EQ(test::world_state(w), before);
    }
}

// The rope laid straight from a fixed link on a ledge's top, 1.5 m back from
// the lip, towards a climber 0.6 m out from the face under the lip and 3 m
// down: the line cuts the corner of the rock.
TEST(BuiltThroughRock, ARopeLaidStraightAcrossACornerIsRefusedWithHowToLayItOverTheLip) {
    World w(9.81);
    w.add_static_mesh({{-4, 10, -4}, {0, 10, -4}, {0, 10, 4}, {-4, 10, 4}}, 0.5).value();
    w.add_static_mesh({{0, 10, -4}, {0, 0, -4}, {0, 0, 4}, {0, 10, 4}}, 0.5).value();
    const Point3 start{-1.5, 10.0055, 0};
    const double dx = 2.1, dy = -3.0055, d = std::hypot(dx, dy);
    const auto rope =
        w.add_rope(start, {start[0] + 14 * 0.25 * dx / d, start[1] + 14 * 0.25 * dy / d, 0}, 15 * 0.25, 0.065, 0.25, 50, 5);
    ASSERT_FALSE(rope.ok());
    EXPECT_TRUE(has(rope.refusal().message, "to take one over a lip, lay it along the top and on past the lip, end_pos "
                                            "level with start_pos, and let the climber's weight pull it over"))
        << rope.refusal().message;
    // Laid that way it is accepted.
    EXPECT_TRUE(w.add_rope(start, {start[0] + 14 * 0.25, start[1], 0}, 15 * 0.25, 0.065, 0.25, 50, 5).ok());
}

// The nose under a ledge's lip is rock 5 cm round its axis, 5 cm under the
// lip: a rope hanging plumb 2 cm out from the lip passes through it, built
// after the ledge or before; 6 cm out it hangs clear.
TEST(BuiltThroughRock, ARopeThroughTheNoseUnderALipIsRefusedNamingTheNose) {
    const Mesh top{{-4, 10, -4}, {0, 10, -4}, {0, 10, 4}, {-4, 10, 4}};
    const auto hang = [](World& w, double out) {
        return w.add_rope({out, 11, 0}, {out, 11 - 15 * 0.25, 0}, 4, 0.065, 0.25, 50, 5);
    };
    for (const double out : {0.02, 0.06}) {
        SCOPED_TRACE(out);
        World ledge_first(9.81);
        ledge_first.add_static_mesh(top, 0.5).value();
        const auto rope = hang(ledge_first, out);
        World rope_first(9.81);
        hang(rope_first, out).value();
        const std::string before = test::world_state(rope_first);
        const Outcome<ColliderHandle> ledge = rope_first.add_static_mesh(top, 0.5);
        EXPECT_EQ(rope.ok(), out > 0.05);
        EXPECT_EQ(ledge.ok(), out > 0.05);
        if (out > 0.05) continue;
        EXPECT_TRUE(has(rope.refusal().message, "would start through the rock: its axis passes through the nose"))
            << rope.refusal().message;
        EXPECT_TRUE(has(ledge.refusal().message, "vertices: the mesh's nose")) << ledge.refusal().message;
        EXPECT_EQ(test::world_state(rope_first), before);
    }
}

// What crosses: an axis touching a triangle counts; one laid a rounding
// above it, or merely within its radius of the rock, does not, nor one a
// rounding below it, which lies under the sheet (the predicate itself:
// tests/geometry/query/segment_triangle_test.cpp).
TEST(BuiltThroughRock, AnAxisOnTheRockCrossesItAndOneJustAboveDoesNot) {
    const Mesh top{{-3, 10, -3}, {3, 10, -3}, {3, 10, 3}, {-3, 10, 3}};
    const struct {
        double height;
        bool refused;
    } cases[] = {{10, true}, {10.000001, false}, {10.002, false}, {10.0055, false}, {9.999999, false}};
    for (const auto& c : cases) {
        World w(9.81);
        w.add_static_mesh(top, 0.5).value();
        const auto rope = w.add_rope({-1, c.height, 0}, {-1 + 15 * 0.1, c.height, 0}, 1.6, 0.065, 0.1, 50, 5);
        EXPECT_EQ(!rope.ok(), c.refused) << c.height;
    }
}

// A rope laid 3 mm into a ledge's top (its centres 2 mm above it), and one
// hanging 3 mm into a plumb face beside its climber: the contacts push them
// out, but for their fixed first links, to within the 1 mm the solver
// allows into the rock (and rounding), without throwing them.
TEST(BuiltThroughRock, ABodyOverlappingTheRockIsPushedOutWithoutBeingThrown) {
    constexpr double kAllowedIn = 0.0011;
    {
        World w(9.81);
        w.add_static_mesh({{-3, 10, -3}, {3, 10, -3}, {3, 10, 3}, {-3, 10, 3}}, 0.5).value();
        w.add_rope({-1.5, 10.002, 0}, {-1.5 + 29 * 0.1, 10.002, 0}, 3, 0.065, 0.1, 50, 5).value();
        const Motion m = step_watching(w, 1);
        EXPECT_LE(m.gain, 1.0);
        EXPECT_LE(m.top_speed, 1.0);
        const std::vector<Point3> links = w.get_rope_positions();
        for (std::size_t i = 1; i < links.size(); ++i) EXPECT_GE(links[i][1], 10.005 - kAllowedIn) << i;
    }
    World twin(9.81);
    hang_rope(twin, 0.25).value();
    World w(9.81);
    w.add_static_mesh({{1.002, 4, 0}, {1.002, 4, 4}, {1.002, 12, 4}, {1.002, 12, 0}}, 0.5).value();
    hang_rope(w, 0.25).value();
    expect_not_thrown(step_watching(w, 2), step_watching(twin, 2));
    const std::vector<Point3> links = w.get_rope_positions();
    for (std::size_t i = 1; i < links.size(); ++i) EXPECT_LE(links[i][0], 1.002 - 0.005 + kAllowedIn) << i;
}

// Seeded scenes of the class: a rope hanging plumb at rest at a random place
// (0.25 or 0.5 m links, 3 or 4 m, 80 kg on it) and a ledge tilted up to 20
// degrees from level or a face up to 30 degrees from plumb, turned about
// the vertical and mirrored at random, at a random height from above the
// rope's top to below the climber, reaching a random distance past the
// rope's line (through it, grazing it or short of it), built before the rope
// or added after a second of steps. Each is refused, naming a body and the
// mesh, with the world as it was, or steps on for a second without making
// energy or throwing any body.
TEST(BuiltThroughRock, RopesAndClimbersMeetingSeededRockAreRefusedOrStepOnSoundly) {
    std::mt19937_64 rng(20251216);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    int refused = 0, accepted = 0;
    for (int scene = 0; scene < 14; ++scene) {
        const double link = scene % 2 == 0 ? 0.25 : 0.5;
        const int n = int(std::lround((scene % 4 < 2 ? 3.0 : 4.0) / link));
        const Point3 top{uniform(-5, 5), 10, uniform(-5, 5)};
        const bool face = scene % 3 == 0, rock_first = scene % 5 < 2, mirrored = uniform(0, 1) < 0.5;
        const double turn = uniform(0, 2 * std::numbers::pi);
        const double tilt = (face ? uniform(-30, 30) : uniform(-20, 20)) * std::numbers::pi / 180;
        const double past = uniform(-0.3, 0.3);
        const double height = uniform(top[1] - (n - 1) * link - 1.6, top[1] + 0.3);
        SCOPED_TRACE(::testing::Message() << "scene " << scene << (face ? ": a face" : ": a ledge") << ", past "
                                          << past << " m at " << height << " m, turned " << turn << ", tilted " << tilt
                                          << (mirrored ? ", mirrored" : "") << (rock_first ? ", built first" : ""));
        // In the rock's own axes (u across its edge, v along it, w up its
        // slope), from where its edge passes the rope's line: a 3 m square
        // reaching `past` beyond the line.
        const auto place = [&](double u, double v, double up) {
            const double uu = face ? u + up * std::sin(tilt) : u * std::cos(tilt);
            const double yy = face ? up * std::cos(tilt) : u * std::sin(tilt);
            const double x = std::cos(turn) * uu - std::sin(turn) * v, z = std::sin(turn) * uu + std::cos(turn) * v;
            return Point3{top[0] + (mirrored ? -x : x), height + yy, top[2] + z};
        };
        const Mesh rock = face ? Mesh{place(past, -1.5, 0), place(past, 1.5, 0), place(past, 1.5, 3), place(past, -1.5, 3)}
                               : Mesh{place(past - 3, -1.5, 0), place(past, -1.5, 0), place(past, 1.5, 0),
                                      place(past - 3, 1.5, 0)};
        // The same rope and climber without the rock, stepped alike.
        World twin(9.81);
        twin.add_rope(top, {top[0], top[1] - (n - 1) * link, top[2]}, n * link, 0.065, link, 50, 5).value();
        twin.add_climber(twin.rope_links.back(), 80).value();
        if (!rock_first) {
            for (int k = 0; k < 240; ++k) twin.step(1.0 / 240).value();
        }
        World w(9.81);
        std::string before;
        std::optional<Refusal> refusal;
        if (rock_first) {
            w.add_static_mesh(rock, 0.5).value();
            before = test::world_state(w);
            auto rope = w.add_rope(top, {top[0], top[1] - (n - 1) * link, top[2]}, n * link, 0.065, link, 50, 5);
            if (!rope) {
                refusal = rope.refusal();
            } else {
                before = test::world_state(w);
                const Outcome<RigidBodyHandle> climber = w.add_climber(rope.value().back(), 80);
                if (!climber) refusal = climber.refusal();
            }
        } else {
            w.add_rope(top, {top[0], top[1] - (n - 1) * link, top[2]}, n * link, 0.065, link, 50, 5).value();
            w.add_climber(w.rope_links.back(), 80).value();
            for (int k = 0; k < 240; ++k) w.step(1.0 / 240).value();
            before = test::world_state(w);
            const Outcome<ColliderHandle> mesh = w.add_static_mesh(rock, 0.5);
            if (!mesh) refusal = mesh.refusal();
        }
        if (refusal) {
            ++refused;
            const std::string& m = refusal->message;
            EXPECT_TRUE(has(m, "rope link") || has(m, "climber")) << m;
            EXPECT_TRUE(has(m, "terrain mesh 0") || has(m, "the mesh's triangle") || has(m, "the mesh's nose") || has(m, "the nose")) << m;
            EXPECT_EQ(test::world_state(w), before);
            continue;
        }
        ++accepted;
        expect_not_thrown(step_watching(w, 1), step_watching(twin, 1));
    }
    // The seeds reach both.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

// A belayer stands with his axis clear of the rock, or is refused.
TEST(BuiltThroughRock, ABelayerThroughALedgeIsRefused) {
    World w(9.81);
    w.add_static_mesh({{-3, 0, -3}, {3, 0, -3}, {3, 0, 3}, {-3, 0, 3}}, 0.5).value();
    const std::string before = test::world_state(w);
    const Outcome<RigidBodyHandle> in_it = w.add_belayer({0, 0.3, 0}, 70, "tube", true);
    ASSERT_FALSE(in_it.ok());
    EXPECT_TRUE(has(in_it.refusal().message, "the belayer would start through the rock: his axis passes through "
                                             "the triangle of vertices 0, "))
        << in_it.refusal().message;
    EXPECT_EQ(test::world_state(w), before);
    EXPECT_TRUE(w.add_belayer({0, 0.6, 0}, 70, "tube", true).ok());
}

}  // namespace
}  // namespace corvane::world
