#pragma once
// The world of examples/fall.py: a lead fall. 21 links of 0.25 m laid from
// the belay anchor up a route leaning out 0.25 m per metre, clipped at link
// 8 to a 35 kN bolt and at link 16 to a cam of 12 kN at placement quality
// 0.5, with an 80 kg climber above the cam: he falls, the cam fails during
// the catch and the bolt holds.
#include "world/world.hpp"

#include <cmath>
#include <vector>

namespace corvane::world::test {

// The rope and the pieces, without the climber.
inline void furnish_fall_example_rope(World& w) {
    constexpr double kLink = 0.25, kLean = 0.25;
    const double norm = std::hypot(kLean, 1.0);
    const auto up_route = [&](double metres) { return Point3{metres * kLean / norm, metres / norm, 0}; };
    w.add_rope(up_route(0), up_route(20 * kLink), 21 * kLink, 0.065, kLink, 50, 5).value();
    w.clip_rope_to_gear(8, w.add_bolt(up_route(8.5 * kLink), 35).value()).value();
    w.clip_rope_to_gear(16, w.add_cam(up_route(16.5 * kLink), 12, 0.5, {0, -1, 0}).value()).value();
}

inline void furnish_fall_example(World& w) {
    furnish_fall_example_rope(w);
    w.add_climber(w.rope_links.back(), 80).value();
}

}  // namespace corvane::world::test
