// What throws a caught climber back up. The chain has no axial stretch or
// damping, so its catch stops him in a few joints and gives most of the
// fall's energy back: a probe tied in at his centre, whom the catch cannot
// spin, rises most of his drop again. Tied in at the front of his harness,
// as the world ties him in, he is spun by the catch, his spin holds most of
// what the fall released for a moment, and on a route that leans he rises
// less. Neither gains energy. The bounds are those of docs/figures.md (the rebound),
// over the falls that bench/world_rebound_bench.cpp sweeps; this is one of
// them: a fall of factor 1.8 (18 m on 10 m of 0.5 m links) onto one bolt, on
// a route leaning 1:4 along x, 80 kg.
#include "centre_tie_in.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;
constexpr double kKg = 80;
constexpr double kLink = 0.5;
constexpr double kDt = 1.0 / 240;
// How long after the catch's lowest point his highest point is looked for.
constexpr double kThrowWindow = 5;

Point3 up_route(double metres) {
    const double n = std::hypot(0.25, 1.0);
    return {metres * 0.25 / n, metres / n, 0};
}

struct Throw {
    // His centre's drop to the catch's lowest point, and his rise from there
    // to the highest point within kThrowWindow, m.
    double drop = 0, rise = 0;
    // The most his rotation held, of what the fall released (m g drop).
    double spin_share = 0;
    // The most his energy ever exceeded its start, J.
    double gain = -1e30;
};

Throw fall(bool at_centre) {
    World w(kG);
    const int links = int(std::lround(10 / kLink));
    const int bolt = int(std::lround(1 / kLink - 0.5));
    w.add_rope(up_route(0), up_route((links - 1) * kLink), links * kLink, 0.065, kLink, 50, 5).value();
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(up_route((bolt + 0.5) * kLink), 1e6).value()).value();
    if (at_centre) {
        test::tie_in_at_centre(w, w.rope_links.back(), Real(kKg));
    } else {
        w.add_climber(w.rope_links.back(), kKg).value();
    }
    const dynamics::RigidBody& him = *w.bodies.get(*w.climber);
    const double y0 = him.translation().y(), e0 = test::body_energy(him, w.gravity);
    Throw t;
    double lowest = y0, most_rotation = 0;
    bool caught = false, turned = false;
    int window = 0;
    for (int i = 0; i < int(std::lround(12 / kDt)) && window < int(std::lround(kThrowWindow / kDt)); ++i) {
        EXPECT_TRUE(w.step(kDt).ok());
        const dynamics::RigidBody& c = *w.bodies.get(*w.climber);
        const double y = c.translation().y();
        t.gain = std::max(t.gain, test::body_energy(c, w.gravity) - e0);
        most_rotation = std::max(most_rotation, test::rotation_energy(c));
        caught = caught || w.per_gear_forces()[0] > 2 * kKg * kG / 1000;
        // The catch's lowest point: where he first turns upwards in it.
        if (caught && !turned) {
            lowest = std::min(lowest, y);
            turned = c.velocity.linear.y() > 0;
        }
        if (turned) {
            t.rise = std::max(t.rise, y - lowest);
            ++window;
        }
    }
    EXPECT_TRUE(turned) << "never caught";
    t.drop = y0 - lowest;
    t.spin_share = most_rotation / (kKg * kG * t.drop);
    return t;
}

TEST(Rebound, TheChainsCatchThrowsHimBackUpAndHisSpinTakesPartOfIt) {
    const Throw centre = fall(true), harness = fall(false);
    // Both fall the 18 m and a little more.
    EXPECT_GT(centre.drop, 17);
    EXPECT_GT(harness.drop, 17);
    // Unspun, he rises 0.66 to 0.91 of his drop.
    EXPECT_LT(centre.spin_share, 0.01);
    EXPECT_GE(centre.rise, 0.66 * centre.drop);
    EXPECT_LE(centre.rise, 0.91 * centre.drop);
    // Spun at his harness, his spin holds 0.64 to 0.87 of what the fall
    // released, and after a fall of factor 1.8 on a leaning route he rises
    // 0.16 to 0.44 of his drop.
    EXPECT_GE(harness.spin_share, 0.64);
    EXPECT_LE(harness.spin_share, 0.87);
    EXPECT_GE(harness.rise, 0.16 * harness.drop);
    EXPECT_LE(harness.rise, 0.44 * harness.drop);
    // No energy is made: he may take a little from the rope's links, never
    // more than a two-hundredth of what the fall released.
    EXPECT_LT(centre.gain, 0.005 * kKg * kG * centre.drop);
    EXPECT_LT(harness.gain, 0.005 * kKg * kG * harness.drop);
}

}  // namespace
}  // namespace corvane::world
