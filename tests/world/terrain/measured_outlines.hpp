#pragma once
// Outlines as users list them, shared by the tests and the terrain cost
// bench: discs, rounded rectangles and wavy rims, exact or with the noise a
// measuring device leaves (along the rays from the middle, and out of the
// plane), listed from a point in the middle or from a vertex of the rim, in
// any pose; and a lead fall onto a slab whose top is such an outline.
#include "world/world.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace corvane::world::test {

using Flat2 = std::array<double, 2>;

// A disc of `radius` in `count` rim points, the first at `start` rad.
inline std::vector<Flat2> disc_rim(int count, double radius, double start = 0) {
    std::vector<Flat2> rim;
    for (int j = 0; j < count; ++j) {
        const double a = start + 2 * std::numbers::pi * j / count;
        rim.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return rim;
}

// A rectangle of `width` x `length` centred on the origin with corners
// rounded to `corner` radius, in `count` points evenly along its rim, the
// first `start` m along it from the middle of its side at v = -length / 2
// (0: on that straight side; width / 2 - corner + a little: on a corner).
inline std::vector<Flat2> rounded_rectangle_rim(int count, double width, double length, double corner,
                                                double start = 0) {
    const double a = width / 2 - corner, b = length / 2 - corner;
    const double arc = std::numbers::pi / 2 * corner;
    // The rim from the bottom side's middle, turning positively: straight
    // runs and quarter arcs.
    const double runs[8] = {a, arc, 2 * b, arc, 2 * a, arc, 2 * b, arc};
    double total = a;
    for (const double r : runs) total += r;
    const auto at = [&](double s) -> Flat2 {
        s = std::fmod(s, total);
        const Flat2 centres[4] = {{a, -b}, {a, b}, {-a, b}, {-a, -b}};
        if (s < a) return {s, -length / 2};
        s -= a;
        for (int k = 0; k < 4; ++k) {
            if (s < arc) {
                const double turn = -std::numbers::pi / 2 + k * std::numbers::pi / 2 + s / corner;
                return {centres[k][0] + corner * std::cos(turn), centres[k][1] + corner * std::sin(turn)};
            }
            s -= arc;
            const double run = k % 2 == 0 ? 2 * b : 2 * a;
            if (s < run || k == 3) {
                switch (k) {
                    case 0: return {width / 2, -b + s};
                    case 1: return {a - s, length / 2};
                    case 2: return {-width / 2, b - s};
                    default: return {-a + s, -length / 2};
                }
            }
            s -= run;
        }
        return {0, -length / 2};
    };
    std::vector<Flat2> rim;
    for (int j = 0; j < count; ++j) rim.push_back(at(start + total * j / count));
    return rim;
}

// A disc of `radius` whose rim waves in and out `waves` times round by
// `amplitude`.
inline std::vector<Flat2> wavy_rim(int count, double radius, int waves, double amplitude) {
    std::vector<Flat2> rim;
    for (int j = 0; j < count; ++j) {
        const double a = 2 * std::numbers::pi * j / count;
        const double r = radius + amplitude * std::sin(waves * a);
        rim.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return rim;
}

// The noise of a measurement: each rim point moved along its ray from the
// origin by up to `along` m and out of the plane by up to `out` m
// (uniform), seeded. Heights follow the points, one per point.
struct Measured {
    std::vector<Flat2> rim;
    std::vector<double> heights;
};

inline Measured measured(std::vector<Flat2> rim, double along, double out, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Measured m{std::move(rim), {}};
    for (Flat2& p : m.rim) {
        const double r = std::hypot(p[0], p[1]);
        const double d = along > 0 ? along * u(rng) : 0;
        if (r > 0) p = {p[0] * (r + d) / r, p[1] * (r + d) / r};
        m.heights.push_back(out > 0 ? out * u(rng) : 0);
    }
    return m;
}

// Where an outline's plane lies: its origin, its axes u and v and its
// normal, in world axes.
struct Plane {
    Point3 origin{0, 0, 0};
    Point3 u{1, 0, 0}, v{0, 0, -1}, normal{0, 1, 0};

    Point3 at(double a, double b, double h = 0) const {
        return {origin[0] + a * u[0] + b * v[0] + h * normal[0], origin[1] + a * u[1] + b * v[1] + h * normal[1],
                origin[2] + a * u[2] + b * v[2] + h * normal[2]};
    }
};

// A plane through `origin` tilted `tilt` degrees from level about the x
// axis (its v axis rising), then turned `turn` degrees about the vertical.
inline Plane posed_plane(Point3 origin, double tilt_degrees, double turn_degrees) {
    const double t = tilt_degrees * std::numbers::pi / 180, r = turn_degrees * std::numbers::pi / 180;
    const auto turned = [&](Point3 p) {
        return Point3{std::cos(r) * p[0] + std::sin(r) * p[2], p[1], -std::sin(r) * p[0] + std::cos(r) * p[2]};
    };
    return Plane{origin, turned({1, 0, 0}), turned({0, std::sin(t), -std::cos(t)}),
                 turned({0, std::cos(t), std::sin(t)})};
}

// The polygon of a (measured) rim laid in `plane`: from a point at the
// origin, closed on its first rim point; or from its rim point `from`
// round, no centre, not closed.
enum class Listed { FromMiddle, FromRim };

inline std::vector<Point3> listed(const Plane& plane, const Measured& m, Listed how, std::size_t from = 0) {
    std::vector<Point3> points;
    if (how == Listed::FromMiddle) points.push_back(plane.at(0, 0));
    for (std::size_t j = 0; j < m.rim.size(); ++j) {
        const std::size_t k = (from + j) % m.rim.size();
        points.push_back(plane.at(m.rim[k][0], m.rim[k][1], m.heights[k]));
    }
    if (how == Listed::FromMiddle) points.push_back(points[1]);
    return points;
}

// The slab of a lead fall: 30 degrees off plumb, leaning back from the
// climber, its foot along x through the origin; its top a rectangle of 6 m
// across by 11 m up the slab from 1 m below the foot, given as one quad or,
// with `rim_points`, as a rounded rectangle (corners of 1 m) listed from
// its middle, its points moved by `along` m along the rays and `out` m out
// of the slab's plane (seeded).
inline Plane slab_plane() {
    const double t = std::numbers::pi / 3;
    return Plane{{0, 0, 0}, {1, 0, 0}, {0, std::sin(t), -std::cos(t)}, {0, std::cos(t), std::sin(t)}};
}

inline std::vector<Point3> slab_top(int rim_points, double along, double out, std::uint32_t seed = 1) {
    Plane plane = slab_plane();
    plane.origin = plane.at(0, 4.5);
    if (rim_points == 0) return {plane.at(-3, -5.5), plane.at(3, -5.5), plane.at(3, 5.5), plane.at(-3, 5.5)};
    return listed(plane, measured(rounded_rectangle_rim(rim_points, 6, 11, 1), along, out, seed), Listed::FromMiddle);
}

// The lead fall: 25 links of 0.25 m laid straight from the belay's fixed
// first link 0.1 m off the slab, 0.5 m up it, to the climber's tie-in
// 0.65 m off it, about 6.5 m up; the rope clipped at link 14 to a bolt
// about 4 m up the slab; 80 kg on its end, falling about 5 m onto the slab
// and sliding. Returns the bolt.
inline RigidBodyHandle furnish_slab_fall(World& w, const std::vector<Point3>& top) {
    constexpr double kLink = 0.25;
    constexpr int kLinks = 25, kBolt = 14;
    w.add_static_mesh(top, 0.5).value();
    const Plane slab = slab_plane();
    const double rise = 0.55, span = kLink * (kLinks - 1);
    const Point3 a = slab.at(0.5, 0.5, 0.1);
    const Point3 b = slab.at(0.5, 0.5 + std::sqrt(span * span - rise * rise), 0.1 + rise);
    const auto along = [&](double s) {
        return Point3{a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s};
    };
    const std::vector<RigidBodyHandle> rope = w.add_rope(a, b, kLinks * kLink, 0.065, kLink, 50, 5).value();
    const RigidBodyHandle bolt = w.add_bolt(along((kBolt + 0.5) / (kLinks - 1)), 1e6).value();
    w.clip_rope_to_gear(kBolt, bolt).value();
    w.add_climber(rope.back(), 80).value();
    return bolt;
}

}  // namespace corvane::world::test
