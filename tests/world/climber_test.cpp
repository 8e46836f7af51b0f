// The climber faces the rock he hangs beside or climbs, so that a scene
// turned about the vertical or mirrored is the same scene turned or
// mirrored; he starts clear of the rock, leaning against a face rather than
// in it, or is refused.
#include "bolt_fall.hpp"
#include "terrain_scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using test::Mesh;

// A turn of `degrees` about the vertical through the origin, +x towards +z,
// after a mirror x -> -x when `mirrored`.
struct Placing {
    double degrees = 0;
    bool mirrored = false;

    Point3 operator()(const Point3& p) const {
        const double a = degrees * std::numbers::pi / 180, x = mirrored ? -p[0] : p[0];
        return {std::cos(a) * x - std::sin(a) * p[2], p[1], std::sin(a) * x + std::cos(a) * p[2]};
    }
    Mesh operator()(const Mesh& m) const {
        Mesh placed;
        for (const Point3& p : m) placed.push_back((*this)(p));
        return placed;
    }
};

double dot3(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The climber's axis ends, world axes.
std::pair<Vector3, Vector3> climber_axis(const World& w) {
    const dynamics::RigidBody* b = w.bodies.get(*w.climber);
    return {b->position().transform_point(Vector3(0, -0.4f, 0)), b->position().transform_point(Vector3(0, 0.4f, 0))};
}

// A plumb face 0.25 m from a top rope hanging plumb from (0, 10, 0), 3 m of
// 0.25 m links, 80 kg: his peak force over 3 s and how far he moved.
struct Hang {
    double peak_kn = 0;
    double moved = 0;
};

Hang beside_a_face(const Placing& place) {
    World w(9.81);
    w.add_static_mesh(place(Mesh{{-0.25, 0, -3}, {-0.25, 0, 3}, {-0.25, 12, 3}, {-0.25, 12, -3}}), 0.5).value();
    const auto rope = w.add_rope(place({0, 10, 0}), place({0, 10 - 11 * 0.25, 0}), 3, 0.065, 0.25, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
    // He faces the face, and his body starts clear of it.
    const Point3 out = place({1, 0, 0}), at = test::tie_in(w), c = w.climber_position();
    EXPECT_LT(dot3({at[0] - c[0], at[1] - c[1], at[2] - c[2]}, out), -0.01);
    const Point3 on_face = place({-0.25, 0, 0});
    const auto off_face = [&](const Vector3& p) {
        return dot3({p.x() - on_face[0], 0, p.z() - on_face[2]}, out);
    };
    const auto [a, b] = climber_axis(w);
    EXPECT_GE(std::min(off_face(a), off_face(b)), 0.15 - 1e-3);
    Hang h;
    const double e0 = test::mechanical_energy(w);
    for (int k = 0; k < 3 * 240; ++k) {
        w.step(1.0 / 240).value();
        h.peak_kn = std::max(h.peak_kn, w.anchor_force_kn);
        h.moved = std::max(h.moved, test::distance(w.climber_position(), c));
        EXPECT_LE(test::mechanical_energy(w) - e0, 1.0);
    }
    return h;
}

// Faced by the body's own -z axis, turned 90 or 271 degrees he started with
// his feet 5 cm in the rock and was thrown out: 18 kN against 1.55 kN, 57
// cm against 1.9.
TEST(ClimberFacesTheRock, BesideAFaceHeHangsAlikeTurnedAndMirrored) {
    const Hang first = beside_a_face({});
    EXPECT_LT(first.peak_kn, 4 * 80 * 9.81 / 1000);
    for (const double degrees : {0.0, 90.0, 180.0, 271.0}) {
        for (const bool mirrored : {false, true}) {
            const Hang h = beside_a_face({degrees, mirrored});
            EXPECT_NEAR(h.peak_kn, first.peak_kn, 0.03 * first.peak_kn) << degrees << (mirrored ? " mirrored" : "");
            EXPECT_NEAR(h.moved, first.moved, 0.03 * first.moved) << degrees << (mirrored ? " mirrored" : "");
        }
    }
}

// A lead fall on a route leaning 1:5 to the right or to the left up one
// plumb wall 0.2 m behind the rope's line (the climber 2 m above the bolt
// on 8 m of 0.25 m links, 80 kg), placed by `place`: where his centre starts
// from the wall, and the bolt's first-catch peak.
struct RouteFall {
    double centre_off_wall = 0;
    double rope_off_wall = 0;
    double peak_kn = 0;
};

RouteFall up_the_wall(double lean, const Placing& place) {
    World w(9.81);
    w.add_static_mesh(place(Mesh{{-10, -2, -0.2}, {10, -2, -0.2}, {10, 15, -0.2}, {-10, 15, -0.2}}), 0.5).value();
    const test::BoltFall f{0.25, 80, 8, 2, 1.0 / 240, lean};
    const int links = int(std::lround(f.rope_out / f.link));
    const int bolt = int(std::lround((f.rope_out - f.above) / f.link - 0.5));
    w.add_rope(place(test::up_route(0, lean)), place(test::up_route((links - 1) * f.link, lean)), links * f.link,
               0.065, f.link, 50, 5)
        .value();
    const Point3 at = place(test::up_route((bolt + 0.5) * f.link, lean));
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(at, 1e6).value()).value();
    w.add_climber(w.rope_links.back(), f.mass).value();
    const Point3 out = place({0, 0, 1}), wall = place({0, 0, -0.2});
    const auto off_wall = [&](const Point3& p) { return dot3({p[0] - wall[0], 0, p[2] - wall[2]}, out); };
    RouteFall r{off_wall(w.climber_position()), off_wall(w.get_rope_positions().back())};
    const test::BoltFallScene s{at, (links - 1 - bolt - 0.5) * f.link + 0.5, 0, std::sqrt(2 * 2 * f.above / 9.81)};
    r.peak_kn = test::watch_bolt_fall(w, f, s, 3, true, [](World&) {}).first_peak_kn;
    return r;
}

// Faced across the route's plane with a handedness, he faced the wall on a
// route leaning one way and away from it, his centre 5 cm from it, on the
// other.
TEST(ClimberFacesTheRock, OnRoutesLeaningEitherWayUpAWallHeFacesItAndFallsAlike) {
    std::mt19937_64 rng(7);
    for (int k = 0; k < 2; ++k) {
        const Placing place{std::uniform_real_distribution<double>(0, 360)(rng), k == 1};
        SCOPED_TRACE(::testing::Message() << "turned " << place.degrees << (place.mirrored ? ", mirrored" : ""));
        const RouteFall right = up_the_wall(0.2, place), left = up_the_wall(-0.2, place);
        for (const RouteFall& r : {right, left}) {
            // His centre 0.15 m beside the line, away from the wall he faces.
            EXPECT_NEAR(r.centre_off_wall - r.rope_off_wall, 0.15, 0.01);
        }
        EXPECT_GT(right.peak_kn, 3 * 80 * 9.81 / 1000);
        EXPECT_NEAR(left.peak_kn, right.peak_kn, 0.03 * right.peak_kn);
    }
}

// Between two faces 0.1 m either side of the rope no way of hanging keeps
// him clear: refused, naming the mesh. One face 0.1 m away he leans on.
TEST(ClimberFacesTheRock, WhereHeCannotStartClearOfTheRockHeIsRefused) {
    const auto hang_between = [](bool both) {
        World w(9.81);
        w.add_static_mesh({{-0.1, 0, -3}, {-0.1, 0, 3}, {-0.1, 12, 3}, {-0.1, 12, -3}}, 0.5).value();
        if (both) w.add_static_mesh({{0.1, 0, -3}, {0.1, 12, -3}, {0.1, 12, 3}, {0.1, 0, 3}}, 0.5).value();
        const auto rope = w.add_rope({0, 10, 0}, {0, 10 - 11 * 0.25, 0}, 3, 0.065, 0.25, 50, 5).value();
        return w.add_climber(rope.back(), 80);
    };
    const Outcome<RigidBodyHandle> chimney = hang_between(true);
    ASSERT_FALSE(chimney.ok());
    EXPECT_NE(chimney.refusal().message.find("of terrain mesh "), std::string::npos) << chimney.refusal().message;
    EXPECT_TRUE(hang_between(false).ok());
}

}  // namespace
}  // namespace corvane::world
