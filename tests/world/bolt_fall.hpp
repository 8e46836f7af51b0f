#pragma once
// A fall onto one strong bolt on a route leaning out along x, as the catch
// tests and the catch benchmark build it.
#include "world/world.hpp"

#include <cmath>
#include <cstdint>

namespace corvane::world::test {

// The point `metres` up a route that leans out `lean` m along x per metre,
// from the belay anchor at the origin.
inline Point3 up_route(double metres, double lean) {
    const double n = std::hypot(lean, 1.0);
    return {metres * lean / n, metres / n, 0};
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
};

// What `lay_bolt_fall` built: where the rope's reach from the bolt puts the
// tie-in (height, m), and how long he falls freely to it, s.
struct BoltFallScene {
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
    w.add_rope(up_route(0, f.lean), up_route((links - 1) * f.link, f.lean), links * f.link, 0.065, f.link, 50, 5)
        .value();
    const Point3 at = up_route((bolt + 0.5) * f.link, f.lean);
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(at, 1e6).value()).value();
    w.add_climber(w.rope_links.back(), f.mass).value();
    return {at[1] - ((links - 1 - bolt - 0.5) * f.link + kTieInBelowLastCentre), std::sqrt(2 * 2 * f.above / 9.81)};
}

}  // namespace corvane::world::test
