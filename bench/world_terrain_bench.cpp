// What a rope and a climber do on terrain as users build it, over more
// scenes than the tests run. Nothing is timed. The terrain figures of
// docs/figures.md, and what docs/terrain.md and docs/limits.md tell of them,
// come from here;
// the scenes are those of tests/world/terrain_scenes.hpp, where the tests
// that hold some of them find them too. Every rope is 0.065 kg/m with
// bending stiffness 50 and damping 5, the climber on its end, the rock's
// friction 0.5. Scenes run on four threads, each world on one.
//
// Part "lip": a rope laid on a ledge's top 1.5 m behind the lip and 2 m past
// it, the climber dropping over the lip, 3 s; the face under the lip 30 and
// 17 degrees past plumb, plumb, and slabs 11, 27 and 30 degrees off plumb;
// 0.1, 0.25 and 0.5 m links, 80 and 120 kg, dt 1/120, 1/240 and 1/480 s.
// Then the rope laid otherwise on the 30-degree overhang and the plumb face
// (0.5 or 1.5 m on the top, 1, 4 or 6 m past, square to the lip or 40
// degrees across it; 0.1 and 0.25 m links, 120 kg, dt 1/120 and 1/480 s),
// 4 s. Each: the deepest link centre in the rock, the widest joint, the most
// the bodies' energy rose above its start.
//
// Part "ridge": ridges (two faces meeting at a level apex) of 60, 90 and 120
// degrees, the rope laid from 1.5 m down one face up over the apex and 1, 2
// or 4 m past it, square to the apex or 40 degrees across: the climber falls
// onto the apex and is caught over it (a fall of up to 7 m before the rope
// comes taut), 4 s; 0.1, 0.25 and 0.5 m links, 80 and 120 kg, dt 1/120 and
// 1/480 s; the same readings. The ridge is 20 m along its apex, and for the
// catches 4 m past the apex square to it also 8 and 12 m (the same catch
// over rock that differs only far from the rope). Part "air": the same falls
// onto the rope's link at the apex, fixed, with no rock.
//
// Part "sheet": the lip (plumb face) with a sheet from the lip back under
// the top 3 to 45 degrees below it (a flake, or the top's copy tilted down
// about the lip), each added before and after the top, in place of the face;
// and the top, the plumb face and a face at 60 degrees under the top, in
// every order; 0.1 m links, 80 kg, dt 1/240 s, 3 s; the same readings, the
// depth inside the wedge for the sheets.
//
// Part "cliff": the turned cliff (tests/world/turned_cliff_test.cpp), 30, 60
// and 100 m along its lip, turned 0, 10, -31 and 45 degrees about the
// vertical, 0.1 and 0.25 m links, 80 and 120 kg, dt 1/240 s, 3 s; the same
// readings.
//
// Part "groove": a rope laid down a groove (an inside corner) 6 m from just
// above its top, the climber on its end, 20 s at dt 1/240 s: grooves opening
// 90 and 120 degrees and the flat slab, down slabs 11 and 27 degrees off
// plumb, 0.1, 0.25 and 0.5 m links, 80 and 120 kg; beside them the same rope
// hanging free. Each: the rope's mean stretch over 10 to 20 s, where the
// climber ends, how far he and any link moved from where they were at 10 s,
// and the deepest link centre beyond the groove's line. The faces reach 5 m
// down the groove's line and he hangs below them: hung in the corner, he
// would start through both faces, which the world refuses.
//
// Part "foot": the same flat slabs and one 39 degrees off plumb, level ground
// at their foot, the rope long enough for the climber to stand at the foot
// against the slab, 20 s: how far he and any link moved from 10 s on; and
// the rope hanging free beside it.
//
// Part "gap": meshes that should meet and do not. A slot along a ridge's
// apex and along a groove's line (0.5 mm, within the weld, then 2, 5, 10 and
// 20 mm; the groove's faces as in "groove"); the face under a lip whose top
// edge misses the lip by those distances below it, out beyond it or in under
// the top (a plumb face and a slab 27 degrees off plumb), the rope laid
// square to the lip or 70 degrees across it (lying almost along it). 0.1 and
// 0.25 m links, 80 and 120 kg, dt 1/240 s; the deepest link centre in the
// rock (in a groove, how far down its line it was too), and for lips how far
// the rope hanging 0.2 to 1.5 m under the lip stands off the face in the last
// second. Over ridges of 90 and 120 degrees a slot leaves noses along the
// apex, and the rope is laid over them (over_a_slotted_ridge).
//
// Part "behind": sheets, not solids. The climber dropped over the lip of a
// ledge 2 m wide, the rope laid 0.8 m on the top and 30 to 50 degrees
// across the lip, swings past the end of the face under it: how far behind
// the face (inside where the rock would be) he went. And a climber hung
// with his centre under the ground at the foot of a slab, which the world
// refuses: the refusal.
//
// Part "toprope": a top rope over a ledge's lip (TopRope in
// terrain_scenes.hpp, tests/world/top_rope_test.cpp): the bolt 0.65, 1.05
// and 1.55 m from the rope's fixed first link, 0.1, 0.25 and 0.5 m links,
// the rock's friction 0 and 0.6, 20 s at dt 1/240 s. Each: the bolt's
// largest 3 s mean from 10 to 20 s in hanging weights (the climber's and
// the rope's past the lip), and the mean link spacing in link lengths on the
// top between the bolt and the lip and where the rope hangs past it.
//
// Run it with no argument for every part, or with a part's name; "gap"
// takes one of its groups after it (ridge, groove or lip).
#include "terrain_scenes.hpp"
#include "world/terrain/noses.hpp"
#include "world/terrain/surfaces.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::world;
using namespace corvane::world::test;

constexpr double kDts[] = {1.0 / 120, 1.0 / 240, 1.0 / 480};
constexpr double kLinks[] = {0.1, 0.25, 0.5};
constexpr double kMasses[] = {80, 120};

// Runs the jobs on four threads and prints their lines in order.
void run_all(const std::vector<std::function<std::string()>>& jobs) {
    std::vector<std::string> lines(jobs.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < jobs.size();) lines[i] = jobs[i]();
        });
    }
    for (std::thread& t : pool) t.join();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
}

std::string format(const char* fmt, auto... args) {
    char buffer[320];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

std::string seen_text(const RunSeen& r) {
    return format("deepest link %5.2f cm in the rock, widest joint %4.0f %% open, energy above its start %.1f J",
                  100 * r.deepest, 100 * r.widest, r.gain);
}

double dt_denominator(double dt) { return 1 / dt; }

void lips() {
    std::printf("== lip: the rope laid 1.5 m on the top and 2 m past the lip, 3 s\n");
    std::vector<std::function<std::string()>> jobs;
    const double feet[] = {-10 * std::tan(std::numbers::pi / 6), -3, 0, 2, 5, 10 * std::tan(std::numbers::pi / 6)};
    for (const double foot : feet)
        for (const double link : kLinks)
            for (const double mass : kMasses)
                for (const double dt : kDts)
                    jobs.push_back([=] {
                        const RunSeen r = run_scene(over_a_lip(foot, link), mass, dt, 3);
                        return format("face foot %+5.2f m, %.2f m links, %3.0f kg, dt 1/%.0f: %s", foot, link, mass,
                                      dt_denominator(dt), seen_text(r).c_str());
                    });
    run_all(jobs);
    std::printf("== lip: the rope laid otherwise, 120 kg, 4 s\n");
    jobs.clear();
    for (const double foot : {feet[0], 0.0})
        for (const double on : {0.5, 1.5})
            for (const double past : {1.0, 4.0, 6.0})
                for (const double across : {0.0, 40.0})
                    for (const double link : {0.1, 0.25})
                        for (const double dt : {1.0 / 120, 1.0 / 480})
                            jobs.push_back([=] {
                                const RunSeen r = run_scene(over_a_lip(foot, link, on, past, across, 4), 120, dt, 4);
                                return format("face foot %+5.2f m, %.1f m on, %.0f m past, %2.0f deg across, %.2f m links, dt 1/%.0f: %s",
                                              foot, on, past, across, link, dt_denominator(dt), seen_text(r).c_str());
                            });
    run_all(jobs);
}

void ridges() {
    std::printf("== ridge: the climber caught over the apex, 4 s\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double angle : {60.0, 90.0, 120.0})
        for (const double past : {1.0, 2.0, 4.0})
            for (const double across : {0.0, 40.0})
                for (const double link : kLinks)
                    for (const double mass : kMasses)
                        for (const double dt : {1.0 / 120, 1.0 / 480})
                            jobs.push_back([=] {
                                const RunSeen r = run_scene(over_a_ridge(angle, link, past, across), mass, dt, 4);
                                return format("%3.0f deg, %.0f m past, %2.0f deg across, %.2f m links, %3.0f kg, dt 1/%.0f: %s", angle,
                                              past, across, link, mass, dt_denominator(dt), seen_text(r).c_str());
                            });
    for (const double half : {4.0, 6.0})
        for (const double angle : {60.0, 90.0, 120.0})
            for (const double link : kLinks)
                for (const double mass : kMasses)
                    jobs.push_back([=] {
                        const RunSeen r = run_scene(over_a_ridge(angle, link, 4, 0, half), mass, 1.0 / 240, 4);
                        return format("%3.0f deg, %2.0f m along the apex, 4 m past, %.2f m links, %3.0f kg, dt 1/240: %s", angle,
                                      2 * half, link, mass, seen_text(r).c_str());
                    });
    run_all(jobs);
}

void air() {
    std::printf("== air: the ridge's falls onto the rope's fixed link at the apex, no rock, 4 s, dt 1/480\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double angle : {60.0, 90.0, 120.0})
        for (const double past : {1.0, 2.0, 4.0})
            for (const double link : kLinks)
                for (const double mass : kMasses)
                    jobs.push_back([=] {
                        TerrainScene s = over_a_ridge(angle, link, past);
                        // From the apex on, the same line.
                        s.rock.clear();
                        const double up = (90 - angle / 2) * std::numbers::pi / 180;
                        s.links = int(std::lround(past / link)) + 1;
                        s.start = {0, 10, 0};
                        s.end = {std::cos(up) * (s.links - 1) * link, 10 + std::sin(up) * (s.links - 1) * link, 0};
                        const RunSeen r = run_scene(s, mass, 1.0 / 480, 4);
                        return format("%3.0f deg, %.0f m, %.2f m links, %3.0f kg: widest joint %4.0f %% open, energy above its start %.1f J",
                                      angle, past, link, mass, 100 * r.widest, r.gain);
                    });
    run_all(jobs);
}

void cliffs() {
    std::printf("== cliff: turned about the vertical, 120 and 80 kg, dt 1/240, 3 s\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double half : {15.0, 30.0, 50.0})
        for (const double turn : {0.0, 10.0, -31.0, 45.0})
            for (const double link : {0.1, 0.25})
                for (const double mass : kMasses)
                    jobs.push_back([=] {
                        const RunSeen r = run_scene(turned_cliff(half, turn, link), mass, 1.0 / 240, 3);
                        return format("%3.0f m along the lip, turned %+3.0f deg, %.2f m links, %3.0f kg: %s", 2 * half, turn, link,
                                      mass, seen_text(r).c_str());
                    });
    run_all(jobs);
}

// Steps a scene 20 s: the rope's mean stretch over 10 to 20 s, where the
// climber ends, and how far he and any link moved from where they were at
// 10 s.
std::string settle(const TerrainScene& s, double mass, const std::string& name) {
    std::vector<Point3> at10;
    Point3 climber10{0, 0, 0}, climber{0, 0, 0};
    double stretch = 0, moved = 0, link_moved = 0;
    int samples = 0;
    const RunSeen r = run_scene(s, mass, 1.0 / 240, 20, 0, [&](World& w, double t) {
        if (t < 10 - 1e-9) return;
        const std::vector<Point3> at = w.get_rope_positions();
        climber = w.climber_position();
        if (at10.empty()) {
            at10 = at;
            climber10 = climber;
        }
        stretch += stretch_of(w, s.link);
        ++samples;
        moved = std::max(moved, distance(climber, climber10));
        for (std::size_t i = 0; i < at.size(); ++i) link_moved = std::max(link_moved, distance(at[i], at10[i]));
    });
    return format("%s: stretch %.2f %%, climber ends at (%.2f, %.2f, %.2f), moved up to %.1f cm (a link %.1f cm) from 10 s on, "
                  "deepest link %.2f cm",
                  name.c_str(), 100 * stretch / samples, climber[0], climber[1], climber[2], 100 * moved, 100 * link_moved,
                  100 * r.deepest);
}

// Level ground at the foot of a slab (down_a_groove's, its foot at
// (foot_x, 0)): 4 m out from it and 4 m wide.
Mesh ground_from(double foot_x) {
    const auto f = Real(foot_x);
    return {{f + 4, 0, 0}, {f + 4, 0, -2}, {f, 0, -2}, {f, 0, 0}, {f, 0, 2}, {f + 4, 0, 2}};
}

// How far a groove's faces reach down its line, m: 6 m of rope from 0.25 m
// above its top ends 0.75 m below them, and the climber hangs clear of them.
constexpr double kGrooveFaces = 5;

void grooves() {
    std::printf("== groove: 6 m of rope laid down a groove, 20 s at dt 1/240\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double foot : {2.0, 5.0})
        for (const double opening : {180.0, 120.0, 90.0})
            for (const double link : kLinks)
                for (const double mass : kMasses)
                    jobs.push_back([=] {
                        return settle(down_a_groove(foot, opening, link, 6, 0, 2, kGrooveFaces), mass,
                                      format("slab foot %.0f m, opening %3.0f deg, %.2f m links, %3.0f kg", foot, opening, link, mass));
                    });
    for (const double link : kLinks)
        for (const double mass : kMasses)
            jobs.push_back([=] {
                return settle(hanging_free(link, 6), mass, format("hanging free, %.2f m links, %3.0f kg", link, mass));
            });
    run_all(jobs);
}

void feet() {
    std::printf("== foot: the climber standing at the foot of a slab, 20 s at dt 1/240\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double foot : {2.0, 5.0, 8.0})
        for (const double link : kLinks)
            for (const double mass : kMasses)
                jobs.push_back([=] {
                    // The rope ends 1.4 m short of the foot along the slab: the climber,
                    // hung 0.9 m below its last link, reaches the ground there.
                    const double slab = std::hypot(foot, 10.0);
                    TerrainScene s = down_a_groove(foot, 180, link, slab + 0.25 - 1.4, 0, 2);
                    s.rock.push_back(ground_from(foot));
                    return settle(s, mass, format("slab foot %.0f m, %.2f m links, %3.0f kg", foot, link, mass));
                });
    for (const double link : kLinks)
        for (const double mass : kMasses)
            jobs.push_back([=] {
                return settle(hanging_free(link, 9.5), mass, format("9.5 m hanging free, %.2f m links, %3.0f kg", link, mass));
            });
    run_all(jobs);
}

const double kGaps[] = {0.0005, 0.002, 0.005, 0.01, 0.02};

// A scene's line: its name and what `run` saw, or that the world refused
// to build it (a rope or climber laid through the rock).
std::string unless_refused(const std::string& scene, const std::function<std::string()>& run) {
    try {
        return scene + ": " + run();
    } catch (const std::bad_variant_access&) {
        return scene + ": refused at build";
    }
}

// A ridge with a slot along its apex wider than the weld leaves each face's
// top edge free, and a face within 45 degrees of level (the ridges of 90
// degrees and wider) gets a nose under it: the nose of the far face reaches
// across the slot and stands out of the near face's plane by up to 5 cm, so
// the rope laid on the near face, on past the apex, would start through it.
// Laid as a user would: from the same fixed link, straight over both noses,
// the nearer to the line a link's radius above its top; its links, and so
// the length past the apex, as before.
TerrainScene over_a_slotted_ridge(double angle_deg, double link, double slot) {
    TerrainScene s = over_a_ridge(angle_deg, link, 2, 0, 10, slot);
    const double half = angle_deg / 2 * std::numbers::pi / 180, g = slot / 2, nose = double(kNoseRadius);
    if (!(slot > double(kWeldTolerance) && std::sin(half) >= double(kNoseLevelCosine))) return s;
    const double span = distance(s.start, s.end);
    const double ux = (s.end[0] - s.start[0]) / span, uy = (s.end[1] - s.start[1]) / span;
    // Each face's nose axis: its top edge, a nose radius under the face.
    const double axes[2][2] = {{-g + nose * std::cos(half), 10 - nose * std::sin(half)},
                               {g - nose * std::cos(half), 10 - nose * std::sin(half)}};
    // The turn from the rope's line towards the air that clears both.
    double turn = 0;
    for (const auto& c : axes) {
        const double vx = c[0] - s.start[0], vy = c[1] - s.start[1];
        const double below = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        turn = std::max(turn, below + std::asin((nose + test::kLinkRadius) / std::hypot(vx, vy)));
    }
    const double wx = ux * std::cos(turn) - uy * std::sin(turn), wy = ux * std::sin(turn) + uy * std::cos(turn);
    s.end = {s.start[0] + wx * span, s.start[1] + wy * span, s.end[2]};
    return s;
}

void slotted_ridges() {
    std::printf("== gap: a slot along a ridge's apex (the climber caught over it, 2 m past), 4 s at dt 1/240\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double angle : {60.0, 90.0, 120.0})
        for (const double gap : kGaps)
            for (const double link : {0.1, 0.25})
                for (const double mass : kMasses)
                    jobs.push_back([=] {
                        const std::string scene = format("ridge %3.0f deg, slot %4.1f mm, %.2f m links, %3.0f kg", angle, 1000 * gap, link, mass);
                        return unless_refused(scene, [&] {
                            return seen_text(run_scene(over_a_slotted_ridge(angle, link, gap), mass, 1.0 / 240, 4));
                        });
                    });
    run_all(jobs);
}

void slotted_grooves() {
    std::printf("== gap: a slot along a groove's line (6 m of rope down it), 6 s at dt 1/240\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double opening : {90.0, 120.0})
        for (const double gap : kGaps)
            for (const double link : {0.1, 0.25})
                for (const double mass : kMasses)
                    jobs.push_back([=] {
                        const std::string scene = format("groove %3.0f deg, slot %4.1f mm, %.2f m links, %3.0f kg", opening, 1000 * gap, link, mass);
                        return unless_refused(scene, [&] {
                            const TerrainScene s = down_a_groove(5, opening, link, 6, gap, 2, kGrooveFaces);
                            // How far down the groove's line the deepest link was: through the
                            // slot, or round the faces' free lower end 5 m down.
                            const double len = std::hypot(5.0, 10.0);
                            double deepest = -std::numeric_limits<double>::infinity(), down = 0;
                            const RunSeen r = run_scene(s, mass, 1.0 / 240, 6, 1, [&](World& w, double) {
                                for (const Point3& p : w.get_rope_positions()) {
                                    if (s.depth(p) > deepest) {
                                        deepest = s.depth(p);
                                        down = (5 * p[0] - 10 * (p[1] - 10)) / len;
                                    }
                                }
                            });
                            return format("deepest link %.2f cm beyond its line, %.2f m down it", 100 * r.deepest, down);
                        });
                    });
    run_all(jobs);
}

void lips_missed() {
    std::printf("== gap: the face under a lip missing it, 4 s at dt 1/240\n");
    std::vector<std::function<std::string()>> jobs;
    for (const char* where : {"below", "out", "in"})
        for (const double foot : {0.0, 5.0})
            for (const double across : {0.0, 70.0})
                for (const double gap : kGaps)
                    for (const double link : {0.1, 0.25})
                        for (const double mass : kMasses)
                            jobs.push_back([=] {
                            const std::string scene = format("face foot %.0f m, its top %4.1f mm %-5s, rope %2.0f deg across, %.2f m links, %3.0f kg",
                                                             foot, 1000 * gap, where, across, link, mass);
                            return unless_refused(scene, [&] {
                            const std::string w = where;
                            const double fx = w == "out" ? gap : w == "in" ? -gap : 0, fy = w == "below" ? 10 - gap : 10;
                            TerrainScene s = across == 0 ? over_a_lip(foot, link, 1.5, 2, 0, 4) : over_a_lip(foot, link, 0.3, 1, across, 4);
                            const auto FX = Real(fx), FY = Real(fy), F = Real(foot + fx);
                            s.rock[1] = {{FX, FY, -4}, {F, 0, -4}, {F, 0, 4}, {FX, FY, 4}};
                            const double n = std::hypot(fy, foot);
                            const auto off_face = [=](const Point3& p) { return (fy * (p[0] - fx) + foot * (p[1] - fy)) / n; };
                            s.depth = [=](const Point3& p) { return std::min({10 - double(p[1]), -off_face(p), p[0] + 3.0}); };
                            double standoff = 0;
                            const RunSeen r = run_scene(s, mass, 1.0 / 240, 4, 0, [&](World& world, double t) {
                                if (t < 3) return;
                                for (const Point3& p : world.get_rope_positions()) {
                                    if (p[1] < 9.8 && p[1] > 8.5 && p[0] > -0.5) standoff = std::max(standoff, off_face(p));
                                }
                            });
                            return format("%s, the hanging rope up to %.1f cm off the face", seen_text(r).c_str(), 100 * standoff);
                            });
                        });
    run_all(jobs);
}

// `only`: one of the part's groups, ridge, groove or lip; all when null.
void gaps(const char* only) {
    const auto group = [&](const char* name) { return !only || std::strcmp(only, name) == 0; };
    if (group("ridge")) slotted_ridges();
    if (group("groove")) slotted_grooves();
    if (group("lip")) lips_missed();
}

void behind() {
    std::printf("== behind: the climber swinging past the end of a face 2 m wide, 4 s at dt 1/240\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double across : {30.0, 40.0, 50.0})
        for (const double link : {0.1, 0.25})
            for (const double mass : kMasses)
                jobs.push_back([=] {
                    const TerrainScene s = over_a_lip(0, link, 0.8, 2, across, 1);
                    double deepest = 0;
                    run_scene(s, mass, 1.0 / 240, 4, 0, [&](World& w, double) {
                        const Point3 c = w.climber_position();
                        // Behind the face, under the top, within the face's width.
                        if (std::abs(c[2]) < 1 && c[1] < 10) deepest = std::max(deepest, -double(c[0]));
                    });
                    return format("rope %2.0f deg across the lip, %.2f m links, %3.0f kg: climber's centre up to %.2f m behind the face",
                                  across, link, mass, deepest);
                });
    // Built behind a sheet: the rope laid down a slab 27 degrees off plumb to
    // 0.4 m short of its foot along it, level ground from the foot on; the
    // climber, hung 0.9 m below the last link, would start with his centre
    // under the ground.
    jobs.push_back([] {
        TerrainScene s = down_a_groove(5, 180, 0.25, std::hypot(5.0, 10.0) + 0.25 - 0.4, 0, 2);
        s.rock.push_back(ground_from(5));
        World w(9.81);
        for (const Mesh& m : s.rock) w.add_static_mesh(m, 0.5).value();
        const auto rope = w.add_rope(s.start, s.end, (s.links - 0.5) * s.link, 0.065, s.link, 50, 5).value();
        const Outcome<RigidBodyHandle> climber = w.add_climber(rope.back(), 80);
        return "hung under the ground at a slab's foot: " +
               (climber ? std::string("accepted") : "refused: " + climber.refusal().message);
    });
    run_all(jobs);
}

}  // namespace

void top_ropes() {
    std::printf("== toprope: the bolt's largest 3 s mean from 10 to 20 s, 80 kg\n");
    std::vector<std::function<std::string()>> jobs;
    for (const double link : kLinks)
        for (const double bolt : {0.65, 1.05, 1.55})
            for (const double friction : {0.0, 0.6})
                jobs.push_back([=] {
                    TopRope scene(link, bolt, friction);
                    const std::vector<double> by_second = scene.bolt_by_second(20);
                    double most = 0;
                    for (int s = 10; s + 3 <= 20; ++s) {
                        most = std::max(most, (by_second[s] + by_second[s + 1] + by_second[s + 2]) / 3);
                    }
                    return format("%.2f m links, bolt %.2f m, friction %.1f: bolt %.3f W, spacing on the top %.4f, hanging %.4f",
                                  link, bolt, friction, most, scene.spacing_on_top(), scene.spacing_hanging());
                });
    run_all(jobs);
}

// The lip with a second sheet sharing it: a flake from the lip back under
// the top, the top's copy tilted down about the lip, or a face at 60 degrees
// under the top with the plumb face, in every order of adding.
void sheets() {
    std::printf("== sheet: the rope laid 1.5 m on the top and 2 m past the lip, 0.1 m links, 80 kg, dt 1/240, 3 s\n");
    std::vector<std::function<std::string()>> jobs;
    for (const bool copy : {false, true})
        for (const double degrees : {3.0, 10.0, 20.0, 45.0})
            for (const bool sheet_first : {false, true})
                jobs.push_back([=] {
                    TerrainScene s = over_a_lip(0, 0.1);
                    const double c = std::cos(degrees * std::numbers::pi / 180), sn = std::sin(degrees * std::numbers::pi / 180);
                    const auto bx = Real(-3 * c), by = Real(10 - 3 * sn);
                    const std::vector<Point3> top = s.rock[0];
                    const std::vector<Point3> under = copy ? std::vector<Point3>{{bx, by, -2}, {0, 10, -2}, {0, 10, 2}, {bx, by, 2}}
                                                           : std::vector<Point3>{{0, 10, -2}, {0, 10, 2}, {bx, by, 2}, {bx, by, -2}};
                    s.rock = sheet_first ? std::vector<std::vector<Point3>>{under, top} : std::vector<std::vector<Point3>>{top, under};
                    // Inside the wedge between the top and the sheet.
                    s.depth = [=](const Point3& p) {
                        return std::min({10 - double(p[1]), -sn * p[0] + c * (p[1] - 10), -double(p[0]), 2 - std::abs(double(p[2]))});
                    };
                    const RunSeen r = run_scene(s, 80, 1.0 / 240, 3);
                    return format("%s %2.0f deg, %s first: %s", copy ? "copy " : "flake", degrees, sheet_first ? "sheet" : "top  ",
                                  seen_text(r).c_str());
                });
    const char* names[] = {"top", "face", "60 deg"};
    std::array<int, 3> order{0, 1, 2};
    do {
        jobs.push_back([=] {
            TerrainScene s = over_a_lip(0, 0.1);
            const std::vector<std::vector<Point3>> all = {s.rock[0], s.rock[1],
                                                          {{0, 10, -2}, {-5.7735027f, 0, -2}, {-5.7735027f, 0, 2}, {0, 10, 2}}};
            s.rock = {all[order[0]], all[order[1]], all[order[2]]};
            const RunSeen r = run_scene(s, 80, 1.0 / 240, 3);
            return format("%s, %s, %s: %s", names[order[0]], names[order[1]], names[order[2]], seen_text(r).c_str());
        });
    } while (std::next_permutation(order.begin(), order.end()));
    run_all(jobs);
}

int main(int argc, char** argv) {
    const auto part = [&](const char* name) { return argc < 2 || std::strcmp(argv[1], name) == 0; };
    if (part("lip")) lips();
    if (part("ridge")) ridges();
    if (part("air")) air();
    if (part("cliff")) cliffs();
    if (part("groove")) grooves();
    if (part("foot")) feet();
    if (part("gap")) gaps(argc > 2 ? argv[2] : nullptr);
    if (part("behind")) behind();
    if (part("toprope")) top_ropes();
    if (part("sheet")) sheets();
}
