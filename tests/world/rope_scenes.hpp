#pragma once
// Seeded scenes of a rope and what hangs on it, drawn from what the world
// accepts: links of 0.1 to 10 m, bending stiffness 50 to 10,000, damping 0
// or some, gravity 0 to 100 m/s^2, a climber of 40 to 120 kg; the rope laid
// folded, hanging plumb, laid level, with its climber falling through its
// slack, caught on a bolt, pulling out a cam above the bolt, or hanging him
// onto a fixed belayer. With `to_extremes` the draws reach the ends of the
// accepted ranges instead: links of 0.01 m, stiffness and damping 0 to
// 10,000, gravity to 1,000 m/s^2, climbers of 1 kg to 100 t, ropes of 1 g
// to 10 kg per metre. tests/world/travel_bound_test.cpp and
// bench/travel_bound_bench.cpp share them.
#include "world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace corvane::world::test {

enum class RopeLay { Folded, Hanging, Level, SlackFall, Caught, PulledCam, OnBelayer };

struct RopeScene {
    std::uint32_t seed = 0;
    RopeLay lay = RopeLay::Hanging;
    double link = 0.1;
    double stiffness = 50;
    double damping = 5;
    double g = 9.81;
    double mass_per_metre = 0.065;
    double climber_kg = 80;
    int links = 2;
    // Only folded and laid level ropes go without a climber.
    bool climber = true;
    // How far the ends of a folded rope and a slack fall are apart, of the
    // chain's reach; where along the rope the bolt is clipped; the route's
    // lean (across per up) and the fold's turn about the vertical.
    double span = 0.5;
    double bolt_at = 0.5;
    double lean = 0.25;
    double turn = 0;

    std::string name() const {
        static constexpr std::array<const char*, 7> kLays{"folded",      "hanging", "laid level", "slack fall",
                                                          "caught",      "pulled cam", "on a belayer"};
        char text[200];
        std::snprintf(text, sizeof text, "seed %u: %s, %d links of %g m, k %g, c %g, g %g, %.3g kg/m%s%.3g kg",
                      unsigned(seed), kLays[std::size_t(lay)], links, link, stiffness, damping, g, mass_per_metre,
                      climber ? ", climber " : ", no climber, ", climber ? climber_kg : 0.0);
        return text;
    }

    // The point `metres` up the route.
    Point3 up_route(double metres) const {
        const double n = std::hypot(lean, 1.0);
        return {metres * lean / n, metres / n, 0};
    }

    World build() const {
        World w(g);
        const double reach = (links - 1) * link;
        const double length = links * link;
        const auto rope_from = [&](const Point3& start, const Point3& end) {
            return w.add_rope(start, end, length, mass_per_metre, link, stiffness, damping).value();
        };
        switch (lay) {
            case RopeLay::Folded: {
                const double across = reach * span;
                const auto rope = rope_from({0, 0, 0}, {across * std::sin(turn), -across * std::cos(turn), 0});
                if (climber) w.add_climber(rope.back(), climber_kg).value();
                break;
            }
            case RopeLay::Hanging:
                w.add_climber(rope_from({0, reach, 0}, {0, 0, 0}).back(), climber_kg).value();
                break;
            case RopeLay::Level: {
                const auto rope = rope_from({0, 0, 0}, {reach, 0, 0});
                if (climber) w.add_climber(rope.back(), climber_kg).value();
                break;
            }
            case RopeLay::SlackFall:
                w.add_climber(rope_from({0, reach, 0}, {0, reach * (1 - span), 0}).back(), climber_kg).value();
                break;
            case RopeLay::Caught:
            case RopeLay::PulledCam: {
                const auto rope = rope_from(up_route(0), up_route(reach));
                const int bolt = std::max(1, int(bolt_at * (links - 1)));
                w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(up_route(bolt * link), 1e6).value()).value();
                const int cam = std::min(links - 2, bolt + std::max(1, (links - bolt) / 2));
                if (lay == RopeLay::PulledCam && cam > bolt) {
                    const RigidBodyHandle piece = w.add_cam(up_route(cam * link), 1, 1, {0, -1, 0}).value();
                    w.clip_rope_to_gear(std::uint64_t(cam), piece).value();
                }
                w.add_climber(rope.back(), climber_kg).value();
                break;
            }
            case RopeLay::OnBelayer: {
                // He hangs 0.9 m below the last link's centre, his capsule
                // 0.55 m down from his centre: the belayer's top pressed
                // 2 cm into his feet.
                const auto rope = rope_from({0, reach, 0}, {0, 0, 0});
                w.add_belayer({0, -0.9 - 0.55 - 0.6 + 0.02, 0}, climber_kg, "atc", false).value();
                w.add_climber(rope.back(), climber_kg).value();
                break;
            }
        }
        return w;
    }
};

// The scene of `seed`. The draws map the generator's words by hand, so
// that every standard library draws the same scenes.
inline RopeScene rope_scene(std::uint32_t seed, bool to_extremes = false) {
    std::mt19937 words(seed);
    const auto unit = [&] { return double(words()) / 4294967296.0; };
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(); };
    const auto one_of = [&](auto... values) {
        const std::array<double, sizeof...(values)> list{double(values)...};
        return list[words() % list.size()];
    };
    RopeScene s;
    s.seed = seed;
    s.lay = RopeLay(words() % 7);
    if (to_extremes) {
        s.link = one_of(0.01, 0.03, 0.1, 1, 10);
        s.stiffness = one_of(0, 1, 10000);
        s.damping = one_of(0, 100, 10000);
        s.g = one_of(0, 9.81, 300, 1000);
        s.mass_per_metre = std::pow(10.0, between(-3, 1));
        s.climber_kg = std::pow(10.0, between(0, 5));
    } else {
        s.link = one_of(0.1, 0.25, 0.5, 1, 2, 5, 10);
        s.stiffness = one_of(50, 500, 2000, 10000);
        s.damping = one_of(0, 0, 1, 5, 50);
        s.g = one_of(0, 9.81, 9.81, 30, 100);
        s.mass_per_metre = between(0.04, 0.1);
        s.climber_kg = between(40, 120);
    }
    s.links = 4 + int(words() % 37);
    s.climber = unit() < 0.7 || (s.lay != RopeLay::Folded && s.lay != RopeLay::Level);
    s.span = between(0, 0.8);
    s.bolt_at = between(0.3, 0.7);
    s.lean = between(0, 0.5);
    s.turn = between(-1.5, 1.5);
    return s;
}

}  // namespace corvane::world::test
