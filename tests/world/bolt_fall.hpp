#pragma once
// A fall onto one strong bolt on a route leaning out along x, as the catch
// tests and the catch benchmark build it, and what its first catch and the
// catches after it read.
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvane::world::test {

// The point `metres` up a route that leans out `lean` m along x per metre,
// from the belay anchor at `from` (by default the origin).
inline Point3 up_route(double metres, double lean, const Point3& from = {0, 0, 0}) {
    const double n = std::hypot(lean, 1.0);
    return {from[0] + metres * lean / n, from[1] + metres / n, from[2]};
}

// The climber's tie-in `above` m over the bolt on `rope_out` m of rope from
// the belay anchor: a fall of twice `above` on that rope, fall factor 2
// above / rope_out, stepped at `dt`.
struct BoltFall {
    double link;
    double mass;
    double rope_out;
    double above;
    double dt;
    double lean = 0.25;
    // The belay anchor.
    Point3 from{0, 0, 0};
};

// What `lay_bolt_fall` built: the bolt, the rope's reach from it to the
// tie-in (the rope from the bolt's clip to the last link's centre, then the
// tie-in beyond it), m, the height that reach puts the tie-in at hanging
// straight below the bolt, and how long he falls freely to it, s.
struct BoltFallScene {
    Point3 bolt;
    double reach_m;
    double reach_y;
    double free_fall_s;
};

// The rope laid straight up the route in links of f.link, a bolt of 1e6 kN
// where link k meets link k + 1 under the tie-in, clipped to link k, and the
// climber on the rope's end, in `w` (empty).
inline BoltFallScene lay_bolt_fall(World& w, const BoltFall& f) {
    // The tie-in below the last link's centre when the rope hangs straight.
    constexpr double kTieInBelowLastCentre = 0.5;
    const int links = int(std::lround(f.rope_out / f.link));
    const int bolt = int(std::lround((f.rope_out - f.above) / f.link - 0.5));
    w.add_rope(up_route(0, f.lean, f.from), up_route((links - 1) * f.link, f.lean, f.from), links * f.link, 0.065,
               f.link, 50, 5)
        .value();
    const Point3 at = up_route((bolt + 0.5) * f.link, f.lean, f.from);
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(at, 1e6).value()).value();
    w.add_climber(w.rope_links.back(), f.mass).value();
    const double reach = (links - 1 - bolt - 0.5) * f.link + kTieInBelowLastCentre;
    return {at, reach, at[1] - reach, std::sqrt(2 * 2 * f.above / 9.81)};
}

// How far the climber's tie-in lies beyond the rope's reach from `piece`: its
// distance from the piece less `reach_m`, m (negative within it). A distance,
// not a depth: a rope off plumb holds him beside the piece, higher than the
// reach hanging straight down would.
inline double past_reach(const World& w, const Point3& piece, double reach_m) {
    return distance(tie_in(w), piece) - reach_m;
}

// What a bolt fall read. The first catch runs from his coming off until his
// centre (the point the world reads out) first rises 0.5 m above the lowest
// point it has reached, or at most until a second after his free fall would
// have ended (a torn chain may stretch on for seconds); the later catches
// are what the bolt carries after that (he rebounds, falls back and is
// caught again).
struct BoltCatches {
    double first_peak_kn = 0;
    // How far his tie-in went past the rope's reach from the bolt in the
    // first catch, m.
    double first_past_reach = -1e9;
    // The widest joint in the first catch, in link lengths.
    double first_widest_gap = 0;
    // His tie-in's lowest height in the first catch, m.
    double first_lowest_y = 1e9;
    bool first_ended = false;
    // His centre's lowest height so far in the first catch, m.
    double first_lowest_centre_y = 1e9;
    // The bolt's highest step mean after the first catch, kN.
    double later_peak_kn = 0;
};

// Rise of his centre above its lowest point that ends the first catch, m,
// and the longest the first catch runs after the free fall's end, s.
inline constexpr double kFirstCatchEndsRising = 0.5;
inline constexpr double kFirstCatchAtMost = 1.0;

// Steps the fall laid by `lay_bolt_fall` at f.dt for `seconds` from his
// coming off, or only until its first catch ends when `first_only`, and
// calls `each(w)` after every step.
template <class Each>
BoltCatches watch_bolt_fall(World& w, const BoltFall& f, const BoltFallScene& s, double seconds, bool first_only,
                            Each&& each) {
    BoltCatches c;
    for (long i = 0; i < std::lround(seconds / f.dt); ++i) {
        if (!w.step(f.dt).ok()) break;
        each(w);
        const double kn = w.per_gear_forces()[0];
        if (c.first_ended) {
            c.later_peak_kn = std::max(c.later_peak_kn, kn);
            continue;
        }
        const double centre_y = w.climber_position()[1];
        c.first_peak_kn = std::max(c.first_peak_kn, kn);
        c.first_past_reach = std::max(c.first_past_reach, past_reach(w, s.bolt, s.reach_m));
        c.first_widest_gap = std::max(c.first_widest_gap, widest_gap(w, f.link));
        c.first_lowest_y = std::min(c.first_lowest_y, tie_in(w)[1]);
        c.first_lowest_centre_y = std::min(c.first_lowest_centre_y, centre_y);
        c.first_ended = centre_y > c.first_lowest_centre_y + kFirstCatchEndsRising ||
                        double(i + 1) * f.dt >= s.free_fall_s + kFirstCatchAtMost - f.dt / 2;
        if (c.first_ended && first_only) break;
    }
    return c;
}

}  // namespace corvane::world::test
