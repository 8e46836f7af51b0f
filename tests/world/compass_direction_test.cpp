// The world has no preferred compass direction: a scene turned about the
// vertical reads the same forces, heights and speeds as the scene itself, but
// for rounding, and the same scene run twice reads the same bits.
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;
constexpr double kMassPerMetre = 0.065;
// The eight compass points, degrees from +x towards +z.
constexpr double kCompass[] = {0, 45, 90, 135, 180, 225, 270, 315};

// `p` turned by `degrees` about the vertical through the origin, +x towards +z.
Point3 turned(const Point3& p, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    return {c * p[0] - s * p[2], p[1], s * p[0] + c * p[2]};
}

// The point `metres` up a route that leans out 1 m in 5 towards +x, from the
// belay anchor at the origin.
Point3 up_route(double metres) {
    const double n = std::hypot(0.2, 1.0);
    return {metres * 0.2 / n, metres / n, 0};
}

// A lead fall onto one strong bolt on that route, turned by `degrees`: the
// climber's tie-in `above` m over the bolt on `rope_out` m of rope from the
// belay anchor, a fall of factor 2 above / rope_out.
struct LeadFall {
    double link;
    double mass;
    double rope_out;
    double above;
};

void PrintTo(const LeadFall& f, std::ostream* os) {
    *os << f.link << " m links, " << f.mass << " kg, " << f.above << " m above the bolt on " << f.rope_out << " m";
}

struct Catch {
    double peak_bolt_kn = 0;
    double lowest_y = 1e9;
};

// The world's fall and its catch, stepped at 1/240 s for at most 4 s: until
// the climber, having fallen, first moves up again. What follows (his
// rebound, the loose rope whipping, the climber falling back onto it)
// differs with any rounding in the scene, in any one direction as much as
// between directions (docs/limits.md: a slack rope's whip).
Catch fall_and_catch(World& w) {
    Catch c;
    bool falling = false;
    for (int i = 0; i < 4 * 240; ++i) {
        EXPECT_TRUE(w.step(1.0 / 240).ok());
        const double vy = w.climber_velocity()[1];
        if (falling && vy > 0) return c;
        falling = falling || vy < -1;
        c.peak_bolt_kn = std::max(c.peak_bolt_kn, w.per_gear_forces()[0]);
        c.lowest_y = std::min(c.lowest_y, w.climber_position()[1]);
    }
    ADD_FAILURE() << "he was still falling after 4 s";
    return c;
}

// A lead fall turned by `degrees`.
Catch fall_turned(const LeadFall& f, double degrees) {
    const int links = int(std::lround(f.rope_out / f.link));
    const int bolt = int(std::lround((f.rope_out - f.above) / f.link - 0.5));
    World w(kG);
    w.add_rope(turned(up_route(0), degrees), turned(up_route((links - 1) * f.link), degrees), links * f.link,
               kMassPerMetre, f.link, 50, 5)
        .value();
    const RigidBodyHandle b = w.add_bolt(turned(up_route((bolt + 0.5) * f.link), degrees), 1e6).value();
    w.clip_rope_to_gear(std::uint64_t(bolt), b).value();
    w.add_climber(w.rope_links.back(), f.mass).value();
    return fall_and_catch(w);
}

class LeadFallTurned : public ::testing::TestWithParam<LeadFall> {};

// Faced along the route in some directions and across it in others, the
// climber's tie-in beside his axis lay in the route's plane on some routes
// and across it on others: over the eight directions the bolt read 18-29 kN
// (0.25 m links) and 34-53 kN (0.5 m), his lowest points 27-42 cm apart.
TEST_P(LeadFallTurned, TheBoltAndTheClimbersLowestPointReadTheSameInEveryCompassDirection) {
    const LeadFall& f = GetParam();
    std::vector<Catch> catches;
    for (const double degrees : kCompass) catches.push_back(fall_turned(f, degrees));
    const auto [least, most] = std::minmax_element(catches.begin(), catches.end(), [](const Catch& a, const Catch& b) {
        return a.peak_bolt_kn < b.peak_bolt_kn;
    });
    const auto [lowest, highest] = std::minmax_element(
        catches.begin(), catches.end(), [](const Catch& a, const Catch& b) { return a.lowest_y < b.lowest_y; });
    // A catch it is: several times his weight.
    EXPECT_GT(least->peak_bolt_kn, 3 * f.mass * kG / 1000);
    EXPECT_LE(most->peak_bolt_kn, 1.03 * least->peak_bolt_kn);
    EXPECT_LE(highest->lowest_y - lowest->lowest_y, 0.05);
}

INSTANTIATE_TEST_SUITE_P(LinkLengthAndFall, LeadFallTurned,
                         ::testing::Values(LeadFall{0.25, 100, 8, 2}, LeadFall{0.25, 100, 12, 6},
                                           LeadFall{0.5, 100, 8, 2}, LeadFall{0.5, 100, 12, 6}));

// A slack rope: 10 m laid from a top anchor at (0, 10, 0) over a line 6.5 m
// down and leaning out 1 m in 5, turned by `degrees`, so folded across the
// line; a bolt where folded link 4 meets link 5, the climber on its end. He
// falls through the slack onto the bolt.
Catch slack_rope_turned(double link, double degrees) {
    const Point3 start{0, 10, 0}, end = turned({1.3, 3.5, 0}, degrees);
    World w(kG);
    const auto rope = w.add_rope(start, end, 10, kMassPerMetre, link, 50, 5).value();
    // Where link 4 meets link 5: the first link lies along the line, and each
    // link's centre lies halfway between its two ends.
    const std::vector<Point3> centres = w.get_rope_positions();
    const double length = std::hypot(end[0] - start[0], end[1] - start[1], end[2] - start[2]);
    Point3 meet;
    for (int k = 0; k < 3; ++k) meet[k] = centres[0][k] + 0.5 * link * (end[k] - start[k]) / length;
    for (int j = 1; j <= 4; ++j) {
        for (int k = 0; k < 3; ++k) meet[k] = 2 * centres[j][k] - meet[k];
    }
    w.clip_rope_to_gear(4, w.add_bolt(meet, 1e6).value()).value();
    w.add_climber(rope.back(), 80).value();
    return fall_and_catch(w);
}

// A slack rope is laid folded, its links bent far from one another, and
// their bending motors, one about each of a link's two axes across it,
// resist a large bend about a diagonal between those axes less than one
// about either. With the links turned about their own axes by an amount
// that depended on the compass direction, the bolt read 4 % more on lines
// leaning towards a diagonal of x and z (0.25 m links).
TEST(SlackRopeTurned, CatchesItsClimberAlikeInEveryCompassDirection) {
    for (const double link : {0.25, 0.5}) {
        const Catch first = slack_rope_turned(link, 0);
        EXPECT_GT(first.peak_bolt_kn, 3 * 80 * kG / 1000) << link;
        for (const double degrees : kCompass) {
            const Catch c = slack_rope_turned(link, degrees);
            EXPECT_NEAR(c.peak_bolt_kn, first.peak_bolt_kn, 0.01 * first.peak_bolt_kn)
                << link << " m links, " << degrees << " degrees";
            EXPECT_NEAR(c.lowest_y, first.lowest_y, 0.01) << link << " m links, " << degrees << " degrees";
        }
    }
}

// A rope laid level from a fixed point, turned by `degrees`, its climber on
// its end: the rope swings down with him. His top speed and lowest point
// over two seconds.
struct Drop {
    double top_speed = 0;
    double lowest_y = 1e9;
};

Drop level_rope_turned(double link, double length, double degrees) {
    const int links = int(std::lround(length / link));
    World w(kG);
    const auto rope =
        w.add_rope(turned({0, 10, 0}, degrees), turned({(links - 1) * link, 10, 0}, degrees), links * link,
                   kMassPerMetre, link, 50, 5)
            .value();
    w.add_climber(rope.back(), 80).value();
    Drop d;
    for (int i = 0; i < 2 * 240; ++i) {
        EXPECT_TRUE(w.step(1.0 / 240).ok());
        const Point3 v = w.climber_velocity();
        d.top_speed = std::max(d.top_speed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        d.lowest_y = std::min(d.lowest_y, w.climber_position()[1]);
    }
    return d;
}

// Faced along the rope in some directions and across it in others, he
// dropped at 8.33 to 8.54 m/s (0.1 m links). Turned, the scene is the first
// one turned but for the rounding of the turn (cos 90 degrees is not 0 in
// floating point, and the diagonals' coordinates are rounded): his speed
// agrees to a few thousandths of a metre per second, his height to a
// millimetre, a hundredth of what his facing made of them.
TEST(LevelRopeTurned, DropsItsClimberAsFastAndAsFarInEveryCompassDirection) {
    const struct {
        double link, length;
    } ropes[] = {{0.1, 3.0}, {0.25, 4.0}, {0.5, 4.0}};
    for (const auto& rope : ropes) {
        const Drop first = level_rope_turned(rope.link, rope.length, 0);
        EXPECT_GT(first.top_speed, 5.0) << rope.link;
        for (const double degrees : {45.0, 90.0, 180.0, 270.0}) {
            const Drop d = level_rope_turned(rope.link, rope.length, degrees);
            EXPECT_NEAR(d.top_speed, first.top_speed, 0.005) << rope.link << " m links, " << degrees << " degrees";
            EXPECT_NEAR(d.lowest_y, first.lowest_y, 0.001) << rope.link << " m links, " << degrees << " degrees";
        }
    }
}

// --- The same scene twice ---

TEST(LeadFallTurned, TheSameSceneTwiceReadsTheSameBits) {
    const auto run = [] {
        const LeadFall f{0.25, 100, 8, 2};
        const int links = int(std::lround(f.rope_out / f.link));
        const int bolt = int(std::lround((f.rope_out - f.above) / f.link - 0.5));
        World w(kG);
        w.add_rope(turned(up_route(0), 135), turned(up_route((links - 1) * f.link), 135), links * f.link,
                   kMassPerMetre, f.link, 50, 5)
            .value();
        w.clip_rope_to_gear(std::uint64_t(bolt),
                            w.add_bolt(turned(up_route((bolt + 0.5) * f.link), 135), 1e6).value())
            .value();
        w.add_climber(w.rope_links.back(), f.mass).value();
        std::vector<std::uint64_t> bits;
        for (int i = 0; i < 480; ++i) {
            EXPECT_TRUE(w.step(1.0 / 240).ok());
            bits.push_back(std::bit_cast<std::uint64_t>(w.per_gear_forces()[0]));
            for (const double x : w.climber_position()) bits.push_back(std::bit_cast<std::uint64_t>(x));
            for (const Point3& p : w.get_rope_positions()) {
                for (const double x : p) bits.push_back(std::bit_cast<std::uint64_t>(x));
            }
        }
        return bits;
    };
    EXPECT_EQ(run(), run());
}

}  // namespace
}  // namespace corvane::world
