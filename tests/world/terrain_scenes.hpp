#pragma once
// Rock as users build it, with a rope laid on it and a climber on its end,
// and what a run of it shows: how deep any link centre went into the rock,
// how far any joint opened, whether the bodies' energy ever rose above its
// start. The terrain tests and bench/world_terrain_bench.cpp share them.
//
// Every scene is in metres with y up: the rock's top edge (a ledge's lip, a
// ridge's apex, a groove's top) runs along z through (0, 10, 0).
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::world::test {

using Mesh = std::vector<Point3>;

// A rope link's radius: a rope laid on rock lies this far off it.
inline constexpr double kLinkRadius = 0.0055;

// Every dynamic body's kinetic and potential energy under the world's
// gravity, J.
inline double mechanical_energy(const World& w) {
    double e = 0;
    for (const auto [handle, body] : w.bodies.iter()) {
        if (body.is_dynamic()) e += body_energy(body, w.gravity);
    }
    return e;
}

// Rock, a rope laid straight on it (its first link fixed at `start`), and
// how deep a point lies in the rock (negative outside).
struct TerrainScene {
    std::vector<Mesh> rock;
    Point3 start, end;
    int links = 0;
    double link = 0;
    std::function<double(const Point3&)> depth;
};

inline Point3 along(const Point3& from, const Point3& unit, double metres) {
    return {from[0] + unit[0] * metres, from[1] + unit[1] * metres, from[2] + unit[2] * metres};
}

// The rope laid on a face whose edge is the z axis through (0, 10, 0): the
// face runs from the edge along `down` (level or down, in the x-y plane),
// `out` its normal towards the air. The rope starts `on` m from the edge
// (measured square to it), on the face at its radius, runs towards the edge
// turned `across_deg` from square to it about `out`, and goes on `past` m
// beyond the edge (measured square to it).
inline void lay_across(TerrainScene& s, const Point3& down, const Point3& out, double on, double past,
                       double across_deg) {
    const double a = across_deg * std::numbers::pi / 180;
    const Point3 toward{-down[0] * std::cos(a), -down[1] * std::cos(a), std::sin(a)};
    const double back = on / std::cos(a);
    s.links = int(std::lround((on + past) / std::cos(a) / s.link));
    s.start = {-toward[0] * back + out[0] * kLinkRadius, 10 - toward[1] * back + out[1] * kLinkRadius, -toward[2] * back};
    s.end = along(s.start, toward, (s.links - 1) * s.link);
}

// A ledge's top (y = 10, -3 < x < 0, |z| < half) and the face under its lip
// from the lip down to its foot at (foot_x, 0): plumb at 0, overhanging
// below 0 (-10 tan 30 degrees: 30 degrees past plumb), a slab above. The
// rope laid on the top and over the lip.
inline TerrainScene over_a_lip(double foot_x, double link, double on = 1.5, double past = 2, double across_deg = 0,
                               double half = 2) {
    const auto f = Real(foot_x), h = Real(half);
    TerrainScene s;
    s.link = link;
    s.rock = {{{-3, 10, -h}, {0, 10, -h}, {0, 10, h}, {-3, 10, h}}, {{0, 10, -h}, {f, 0, -h}, {f, 0, h}, {0, 10, h}}};
    const double n = std::hypot(10.0, foot_x);
    // Under the top, behind the face and inside the top's other edges.
    s.depth = [=](const Point3& p) {
        return std::min({10 - double(p[1]), -(10 * p[0] + foot_x * (p[1] - 10)) / n, p[0] + 3.0, half - std::abs(double(p[2]))});
    };
    lay_across(s, {-1, 0, 0}, {0, 1, 0}, on, past, across_deg);
    return s;
}

// A ridge (an arete lying level along z, |z| < half): two faces meeting at
// its apex (0, 10) at `angle_deg`, their feet at (-/+10 tan(angle / 2), 0);
// with a slot, their top edges stand `slot` apart across the apex. The rope
// laid from 1.5 m down face A straight up it, over the apex and `past` m
// beyond: the climber falls onto the apex and is caught over it.
inline TerrainScene over_a_ridge(double angle_deg, double link, double past, double across_deg = 0, double half = 10,
                                 double slot = 0) {
    const double w = 10 * std::tan(angle_deg / 2 * std::numbers::pi / 180), len = std::hypot(w, 10.0), g = slot / 2;
    const auto W = Real(w), H = Real(half), G = Real(g);
    TerrainScene s;
    s.link = link;
    s.rock = {{{-G, 10, H}, {-G - W, 0, H}, {-G - W, 0, -H}, {-G, 10, -H}}, {{G, 10, -H}, {G + W, 0, -H}, {G + W, 0, H}, {G, 10, H}}};
    // Behind both faces, above the feet.
    s.depth = [=](const Point3& p) {
        const double behind_a = (10 * (p[0] + g) - w * (p[1] - 10)) / len;
        const double behind_b = -(10 * (p[0] - g) + w * (p[1] - 10)) / len;
        return std::min({behind_a, behind_b, double(p[1]), half - std::abs(double(p[2]))});
    };
    lay_across(s, {-w / len, -10 / len, 0}, {-10 / len, w / len, 0}, 1.5, past, across_deg);
    s.start[0] -= g;
    s.end[0] -= g;
    return s;
}

// A groove (an inside corner) down a slab: its line from (0, 10, 0) towards
// the slab's foot (foot_x, 0, 0), two faces `width` wide hinged on it and
// opening at `opening_deg` about the slab's normal (180: the flat slab),
// reaching `faces_m` down the line (to the foot when not above 0); with a
// slot, each face moved slot / 2 away from the line in its own plane. The
// rope laid down the groove from a fixed link 0.25 m above its top,
// touching both faces, `rope_m` of it. Depth: how far beyond the groove's
// line, away from the air, a point lies, where the faces reach.
inline TerrainScene down_a_groove(double foot_x, double opening_deg, double link, double rope_m, double slot = 0,
                                  double width = 2, double faces_m = 0) {
    const double len = std::hypot(foot_x, 10.0);
    const Point3 line{foot_x / len, -10 / len, 0};
    const Point3 bisector{10 / len, foot_x / len, 0};
    const double alpha = (180 - opening_deg) / 2 * std::numbers::pi / 180;
    const auto side = [&](double sign) {
        return Point3{bisector[0] * std::sin(alpha), bisector[1] * std::sin(alpha), sign * std::cos(alpha)};
    };
    const double reach = faces_m > 0 ? faces_m : len;
    const Point3 top{0, 10, 0};
    const Point3 foot = faces_m > 0 ? along(top, line, faces_m) : Point3{foot_x, 0, 0};
    TerrainScene s;
    s.link = link;
    const Point3 l = side(-1), r = side(1);
    const Point3 tl = along(top, l, slot / 2), fl = along(foot, l, slot / 2), tr = along(top, r, slot / 2),
                 fr = along(foot, r, slot / 2);
    s.rock = {{tl, along(tl, l, width), along(fl, l, width), fl}, {tr, fr, along(fr, r, width), along(tr, r, width)}};
    s.depth = [=](const Point3& p) {
        const double down = line[0] * (p[0] - top[0]) + line[1] * (p[1] - top[1]);
        return down > reach ? -1.0 : -(bisector[0] * (p[0] - top[0]) + bisector[1] * (p[1] - top[1]));
    };
    s.links = int(std::lround(rope_m / link)) + 1;
    const double lift = kLinkRadius / std::cos(alpha) + slot / 2 * std::tan(alpha);
    s.start = along(along(top, line, -0.25), bisector, lift);
    s.end = along(s.start, line, (s.links - 1) * link);
    return s;
}

// A cliff turned `turn_deg` about the vertical: in its own axes (x out of
// the face, z along the lip) a ledge's top 3 m deep and the face under its
// lip 10 m high, each `2 half_length` along the lip as one quad or cut into
// `strips` across it. The rope laid on the top from 1.5 m behind the lip to
// 2 m past it, square to the lip.
inline TerrainScene turned_cliff(double half_length, double turn_deg, double link, int strips = 1) {
    const double turn = turn_deg * std::numbers::pi / 180, c = std::cos(turn), sn = std::sin(turn);
    const auto world_of = [=](double x, double y, double z) { return Point3{c * x + sn * z, y, -sn * x + c * z}; };
    TerrainScene s;
    s.link = link;
    for (int k = 0; k < strips; ++k) {
        const double z0 = -half_length + 2 * half_length * k / strips, z1 = -half_length + 2 * half_length * (k + 1) / strips;
        s.rock.push_back({world_of(-3, 10, z0), world_of(0, 10, z0), world_of(0, 10, z1), world_of(-3, 10, z1)});
        s.rock.push_back({world_of(0, 10, z0), world_of(0, 0, z0), world_of(0, 0, z1), world_of(0, 10, z1)});
    }
    // Behind the face and under the top, in the cliff's axes.
    s.depth = [=](const Point3& p) { return std::min(-(c * p[0] - sn * p[2]), 10 - double(p[1])); };
    s.links = int(std::lround(3.5 / link)) + 1;
    s.start = world_of(-1.5, 10 + kLinkRadius, 0);
    s.end = world_of(-1.5 + (s.links - 1) * link, 10 + kLinkRadius, 0);
    return s;
}

// No rock: the rope hanging plumb from (0, 10, 0), `rope_m` of it.
inline TerrainScene hanging_free(double link, double rope_m) {
    TerrainScene s;
    s.link = link;
    s.links = int(std::lround(rope_m / link)) + 1;
    s.start = {0, 10, 0};
    s.end = {0, 10 - (s.links - 1) * link, 0};
    s.depth = [](const Point3&) { return -1.0; };
    return s;
}

// A top rope: a ledge's top (y = 10, -4 < x < 0, |z| < 4) and the plumb face
// under its lip, both of `friction`, turned `turn_deg` about the vertical
// through the lip's middle; a rope of `link` links (0.06 kg/m, bending
// stiffness 50, damping 5) laid level 5 cm over the top from its fixed first
// link at 2 m behind the lip to 2 m past it; a bolt where link k meets link
// k + 1, `bolt_m` from the fixed link, clipped to link k; 80 kg on the end,
// dropping over the lip and hanging.
struct TopRope {
    TopRope(double link_m, double bolt_m, double friction, double turn_deg = 0) : link(link_m) {
        const double turn = turn_deg * std::numbers::pi / 180, c = std::cos(turn), sn = std::sin(turn);
        const auto world_of = [=](double x, double y, double z) { return Point3{c * x + sn * z, y, -sn * x + c * z}; };
        w.add_static_mesh({world_of(-4, 10, -4), world_of(-4, 10, 4), world_of(0, 10, 4), world_of(0, 10, -4)}, friction)
            .value();
        w.add_static_mesh({world_of(0, 10, -4), world_of(0, 10, 4), world_of(0, 0, 4), world_of(0, 0, -4)}, friction)
            .value();
        const int n = int(std::lround(4 / link)) + 1;
        rope = w.add_rope(world_of(-2, 10.05, 0), world_of(-2 + (n - 1) * link, 10.05, 0), n * link, kRopeKgPerM, link, 50, 5)
                   .value();
        clipped = int(std::lround(bolt_m / link)) - 1;
        const double at = -2 + (clipped + 0.5) * link;
        w.clip_rope_to_gear(std::uint64_t(clipped), w.add_bolt(world_of(at, 10.05, 0), 30).value()).value();
        w.add_climber(rope.back(), kClimberKg).value();
        to_lip = int(std::lround(2 / link));
    }
    // What holds the bolt: the climber and the rope hanging past the lip, kN.
    double hanging_weight_kn() const { return (kClimberKg + 2 * kRopeKgPerM) * 9.81 / 1000; }
    // The bolt's mean read-out over each second of `seconds` at 1/240 s, in
    // hanging weights.
    std::vector<double> bolt_by_second(int seconds) {
        std::vector<double> means;
        for (int s = 0; s < seconds; ++s) {
            double sum = 0;
            for (int k = 0; k < 240; ++k) {
                w.step(1.0 / 240).value();
                sum += w.per_gear_forces()[0];
            }
            means.push_back(sum / 240 / hanging_weight_kn());
        }
        return means;
    }
    // The mean distance between neighbouring link centres, in link lengths:
    // from the bolt's link to the last before the lip, and from the first
    // past the lip to the climber's.
    double spacing_on_top() const { return spacing(clipped, to_lip - 1); }
    double spacing_hanging() const { return spacing(to_lip + 1, int(rope.size()) - 1); }

    static constexpr double kClimberKg = 80, kRopeKgPerM = 0.06;
    World w{9.81};
    double link;
    std::vector<RigidBodyHandle> rope;
    int clipped = 0, to_lip = 0;

private:
    double spacing(int from, int to) const {
        const std::vector<Point3> at = w.get_rope_positions();
        double length = 0;
        for (int i = from; i < to; ++i) length += distance(at[std::size_t(i + 1)], at[std::size_t(i)]);
        return length / ((to - from) * link);
    }
};

// What a run showed: the deepest link centre in the rock (m), the widest
// joint (open by this fraction of a link length), and the most the bodies'
// energy rose above what it was `energy_from_s` into the run (J).
struct RunSeen {
    double deepest = -std::numeric_limits<double>::infinity();
    double widest = 0;
    double gain = 0;
};

// Builds the scene with a climber of `mass_kg` on the rope's end (its
// friction 0.5, bending stiffness 50 and damping 5), then steps `seconds` at
// `dt`, calling `each(world, seconds so far)` after every step.
inline RunSeen run_scene(const TerrainScene& s, double mass_kg, double dt, double seconds, double energy_from_s = 0,
                         const std::function<void(World&, double)>& each = nullptr) {
    RunSeen seen;
    World w(9.81);
    for (const Mesh& m : s.rock) w.add_static_mesh(m, 0.5).value();
    const auto rope = w.add_rope(s.start, s.end, (s.links - 0.5) * s.link, 0.065, s.link, 50, 5).value();
    w.add_climber(rope.back(), mass_kg).value();
    double e0 = mechanical_energy(w);
    const long steps = std::lround(seconds / dt), from = std::lround(energy_from_s / dt);
    for (long k = 1; k <= steps; ++k) {
        w.step(dt).value();
        const std::vector<Point3> at = w.get_rope_positions();
        for (std::size_t i = 0; i < at.size(); ++i) {
            seen.deepest = std::max(seen.deepest, s.depth(at[i]));
            if (i > 0) seen.widest = std::max(seen.widest, distance(at[i], at[i - 1]) / s.link - 1);
        }
        if (k == from) e0 = mechanical_energy(w);
        if (k >= from) seen.gain = std::max(seen.gain, mechanical_energy(w) - e0);
        if (each) each(w, double(k) * dt);
    }
    return seen;
}

// The rope's mean stretch: the length along its link centres over (links - 1)
// link lengths, less 1.
inline double stretch_of(const World& w, double link) {
    const std::vector<Point3> at = w.get_rope_positions();
    double length = 0;
    for (std::size_t i = 1; i < at.size(); ++i) length += distance(at[i], at[i - 1]);
    return length / (double(at.size() - 1) * link) - 1;
}

}  // namespace corvane::world::test
