// Rock over which a rope bends holds it on the air side whichever sheet was
// added first and however each is wound: a top rope over an overhanging lip,
// a rope over the free top edge of a lone face, and a climber laid on a top
// beside a lip with a face under it.
#include "terrain_scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::world {
namespace {

using test::mechanical_energy;

constexpr double kG = 9.81;

// A point (x, y) of the cross-section, the lip at (0, 10), as a position
// with the section turned `turn` radians about the vertical.
Point3 turned(double x, double y, double z, double turn) {
    const double c = std::cos(turn), s = std::sin(turn);
    return {c * x + s * z, y, -s * x + c * z};
}

struct Lip {
    double angle_deg;  // between the top and the face under it
    double link;
    bool face_first;
    bool face_flipped;
};

// A ledge's top (x from -5 to 0 at y = 10) and a face running back under it
// from the lip; a 6 m rope laid 5.5 mm above the top from x = -3 with its
// second link clipped to a bolt, 70 kg dropped over the lip, frictionless.
// Returns the deepest link centre in the rock's wedge and the most energy
// the bodies gained over 2.5 s.
std::pair<double, double> top_rope_over(const Lip& lip) {
    const double a = lip.angle_deg * std::numbers::pi / 180, turn = 0.6;
    const double dx = -std::cos(a), dy = -std::sin(a);
    std::vector<Point3> top{turned(-5, 10, -4, turn), turned(-5, 10, 4, turn), turned(0, 10, 4, turn),
                            turned(0, 10, -4, turn)};
    std::vector<Point3> face{turned(0, 10, -4, turn), turned(0, 10, 4, turn), turned(10 * dx, 10 + 10 * dy, 4, turn),
                             turned(10 * dx, 10 + 10 * dy, -4, turn)};
    if (lip.face_flipped) std::reverse(face.begin(), face.end());
    World w(kG);
    for (const std::vector<Point3>* m : lip.face_first ? std::vector{&face, &top} : std::vector{&top, &face}) {
        w.add_static_mesh(*m, 0).value();
    }
    const int n = int(std::lround(6 / lip.link)) + 1;
    const auto rope = w.add_rope(turned(-3, 10.0055, 0, turn), turned(-3 + (n - 1) * lip.link, 10.0055, 0, turn),
                                 n * lip.link, 0.065, lip.link, 50, 5)
                          .value();
    w.clip_rope_to_gear(1, w.add_bolt(turned(-3 + 1.5 * lip.link, 10.0055, 0, turn), 30).value()).value();
    w.add_climber(rope.back(), 70).value();
    // The face's normal towards the rock, in the section.
    const double nx = dy, ny = -dx;
    const double e0 = mechanical_energy(w);
    double deepest = -1, gain = 0;
    for (int k = 0; k < 600; ++k) {
        w.step(1.0 / 240).value();
        gain = std::max(gain, mechanical_energy(w) - e0);
        for (const Point3& p : w.get_rope_positions()) {
            const double x = std::cos(turn) * p[0] - std::sin(turn) * p[2], y = p[1] - 10;
            deepest = std::max(deepest, std::min(-y, x * nx + y * ny));
        }
    }
    return {deepest, gain};
}

// Added face first, the face's region reached in behind it above the top
// and told a link laid there the rock side: link centres 17 to 19 cm in the
// rock and up to 1.5 kJ made.
TEST(FoldsInAnyOrder, AnOverhangingLipHoldsATopRopeWhicheverSheetCameFirst) {
    for (const double angle : {60.0, 85.0}) {
        for (const double link : {0.25, 0.5}) {
            for (const Lip lip : {Lip{angle, link, false, false}, Lip{angle, link, true, false},
                                  Lip{angle, link, true, true}}) {
                SCOPED_TRACE(::testing::Message() << angle << " degrees, " << link << " m links, "
                                                  << (lip.face_first ? "face" : "top") << " first"
                                                  << (lip.face_flipped ? ", face wound the other way" : ""));
                const auto [deepest, gain] = top_rope_over(lip);
                EXPECT_LE(deepest, 0.02);
                EXPECT_LE(gain, 1.0);
            }
        }
    }
}

// A plumb face with no top (x = 0, y from 0 to 10), a rope of 0.1 m links
// from the air at one side over its top edge to 80 kg on the other: the
// knife edge let the joint bent over it down through the sheet, 0.65 m
// below the edge in 2 s (0.24 m with a top ending 0.5 m short of it).
TEST(FoldsInAnyOrder, ARopeOverALoneFacesTopEdgeStaysOverIt) {
    for (const bool short_top : {false, true}) {
        SCOPED_TRACE(short_top ? "with a top ending 0.5 m short of the edge" : "the face alone");
        World w(kG);
        w.add_static_mesh({{0, 0, -2}, {0, 10, -2}, {0, 10, 2}, {0, 0, 2}}, 0.5).value();
        if (short_top) w.add_static_mesh({{-5, 10, -2}, {-5, 10, 2}, {-0.5, 10, 2}, {-0.5, 10, -2}}, 0.5).value();
        const int n = 40;
        const auto rope =
            w.add_rope({-2.5, 10.0055, 0}, {-2.5 + (n - 1) * 0.1, 10.0055, 0}, n * 0.1, 0.065, 0.1, 50, 5).value();
        w.add_climber(rope.back(), 80).value();
        double through = 0;
        for (int k = 0; k < 2 * 240; ++k) {
            w.step(1.0 / 240).value();
            const std::vector<Point3> at = w.get_rope_positions();
            for (std::size_t i = 1; i < at.size(); ++i) {
                const Point3 &p = at[i - 1], &q = at[i];
                if ((p[0] < 0) == (q[0] < 0)) continue;
                const double y = p[1] + (q[1] - p[1]) * p[0] / (p[0] - q[0]);
                through = std::max(through, 10 - y);
            }
        }
        EXPECT_LE(through, 0.02) << "the rope crossed the face this far below its top edge";
    }
}

// A climber laid on a ledge's top (his centre from 0.5 m inside the lip to
// 0.15 m past it) on the line of a rope laid 5.5 mm above it: with a face
// under the lip he was refused as "0.145 m into the rock of" the face, though
// sunk only into the top, as on the top alone where he lies still.
TEST(FoldsInAnyOrder, AClimberLaidBesideALipIsAcceptedAsOnTheTopAlone) {
    for (const double centre : {-0.5, -0.3, -0.1, 0.05, 0.15}) {
        SCOPED_TRACE(::testing::Message() << "his centre " << centre << " m from the lip");
        for (const bool face : {false, true}) {
            World w(kG);
            w.add_static_mesh({{-6, 10, -3}, {-6, 10, 3}, {0, 10, 3}, {0, 10, -3}}, 0.5).value();
            if (face) w.add_static_mesh({{0, 10, -3}, {0, 10, 3}, {0, 0, 3}, {0, 0, -3}}, 0.5).value();
            // He lies 0.87 m beyond the rope's last link centre.
            const double end = centre - 0.87;
            const auto rope = w.add_rope({end - 2.9, 10.0055, 0}, {end, 10.0055, 0}, 2.95, 0.065, 0.1, 50, 5).value();
            ASSERT_TRUE(w.add_climber(rope.back(), 80).ok()) << (face ? "with the face" : "on the top alone");
            double top_speed = 0;
            for (int k = 0; k < 360; ++k) {
                w.step(1.0 / 240).value();
                const Point3 v = w.climber_velocity();
                top_speed = std::max(top_speed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            }
            EXPECT_LE(top_speed, 1.0) << (face ? "with the face" : "on the top alone");
        }
    }
}

// A climber laid on a ledge's top over a flake that runs back under it at
// 25 degrees: near the lip his body, sunk into the top, reached on through
// the flake to the air under it, and he was accepted as sunk into the top
// alone; the contacts then fought over which side of the flake he was on
// and made up to 11 kJ. Now he is refused there, naming the flake, in either
// order of adding; far enough back, where the flake lies deeper than he
// sinks, he is accepted and lies still.
TEST(FoldsInAnyOrder, AClimberLaidOverAFlakeIsRefusedWhereHisBodyReachesThroughIt) {
    using Mesh = std::vector<Point3>;
    const double flake = 25 * std::numbers::pi / 180;
    const Mesh top{{-6, 10, -3}, {-6, 10, 3}, {0, 10, 3}, {0, 10, -3}};
    const Mesh under{{0, 10, -3},
                     {0, 10, 3},
                     {-1.8 * std::cos(flake), 10 - 1.8 * std::sin(flake), 3},
                     {-1.8 * std::cos(flake), 10 - 1.8 * std::sin(flake), -3}};
    for (const bool flake_first : {false, true}) {
        SCOPED_TRACE(flake_first ? "the flake added first" : "the top added first");
        for (const double centre : {-0.25, -0.9}) {
            SCOPED_TRACE(::testing::Message() << "his centre " << centre << " m from the lip");
            World w(kG);
            w.add_static_mesh(flake_first ? under : top, 0.5).value();
            w.add_static_mesh(flake_first ? top : under, 0.5).value();
            // He lies 0.87 m beyond the rope's last link centre.
            const double end = centre - 0.87;
            const auto rope = w.add_rope({end - 2.9, 10.0055, 0}, {end, 10.0055, 0}, 2.95, 0.065, 0.1, 50, 5).value();
            const Outcome<RigidBodyHandle> climber = w.add_climber(rope.back(), 80);
            if (centre > -0.5) {
                ASSERT_FALSE(climber.ok());
                const std::string flake_mesh = flake_first ? "terrain mesh 0" : "terrain mesh 1";
                EXPECT_NE(climber.refusal().message.find(flake_mesh), std::string::npos) << climber.refusal().message;
                continue;
            }
            ASSERT_TRUE(climber.ok()) << climber.refusal().message;
            double top_speed = 0;
            for (int k = 0; k < 240; ++k) {
                w.step(1.0 / 240).value();
                const Point3 v = w.climber_velocity();
                top_speed = std::max(top_speed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            }
            EXPECT_LE(top_speed, 1.0);
        }
    }
}

}  // namespace
}  // namespace corvane::world
