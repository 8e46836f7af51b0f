// What a hard catch reads on the world's chain and where it stops the
// climber, over more scenes than the tests run. Nothing is timed. The
// figures of a catch's force, of hard catches on short links, of the motion
// at other dts and of a first catch against rounding (docs/figures.md) come
// from here; tests/world/hard_catch_test.cpp holds the catch
// table's falls on the leaning route to the table's bounds.
//
// "Past the reach" is a distance throughout: how much farther from the bolt
// than the rope reaches (from the bolt's clip to the last link's centre,
// then 0.5 m on to his tie-in) his tie-in goes, at its farthest in the first
// catch. The first catch runs from his coming off until his centre (the
// point get_climber_position reads) first rises 0.5 m above the lowest
// point it has reached, or at most until a second after his free fall would
// have ended.
//
// Part "table": falls onto one strong bolt of factor 0.5 (4 m on 8 m of
// rope), 1.0 (12 m on 12 m) and 1.5 (6 m on 4 m), for 50, 80 and 120 kg on
// links of 0.1, 0.25 and 0.5 m, at dt 1/240 s, on the route leaning 1:4
// along x (the table of docs/figures.md) and on a plumb one: per link length and mass
// each fall's first catch (the bolt's peak, how far his tie-in goes past the
// reach, and how low below the height the reach gives hanging straight
// down, the widest joint), the bolt's highest reading in the later catches
// within 5 s of his coming off, and the most the bodies' energy rose above
// its start over the free fall and the second after it; then the spread of
// the first catch's peak over the three falls on each route, and how far
// each fall's peak on the plumb route lies above the same fall's on the
// leaning one.
//
// Part "hard": falls of factor 1.8 (the tie-in 9 m above the bolt on 10 m
// of rope, an 18 m fall) for 50, 60, 80, 100 and 120 kg on 0.25 and 0.5 m
// links, leaning 1:4 along x and plumb: as the table, per fall.
//
// Part "dt": the lead fall of the tests (7.5 m of 0.25 m links up the route
// leaning 1:4, a strong bolt 2.5 m and a 2 kN cam 5 m up, 80 kg; the cam
// fails and the bolt catches him), the same with 0.5 m links, and the fall
// of factor 1.0 onto one bolt (80 kg, 0.25 m links), 6 s each, at dt 1/480,
// 1/240 and 1/120 s (multiples of 1/480 s) and 1/300, 1/200, 1/100 and
// 0.0037 s: his tie-in's lowest height in the first catch (and how far past
// the reach it went) and over the whole run, and the bolt's peak, each
// against dt 1/480 s, and how far apart his tie-in's height runs from that
// at 1/480 s in each second.
//
// Part "landing": an 80 kg climber whose cam (his only piece) fails at once
// drops 0.95 m onto a ledge (the tests' ledge landing): his peak anchor force
// at dt 1/120, 1/240 and 1/480 s (a stop shorter than a step).
//
// Part "rounding": scenes moved whole by 0 to 10 um: an 80 kg climber
// dropped over the lip of a ledge above two slabs and an overhang (his
// largest force other than gravity, his blow on the rock, and when it
// came), and falls of 4 m on 8 m and 18 m on 10 m of rope onto one bolt,
// the rope laid a thousandth off plumb, 60 to 100 kg on 0.25 and 0.5 m links
// (the first catch).
//
// Run it with no argument for every part, or with "table", "hard", "dt",
// "landing" or "rounding".
#include "world/world.hpp"
#include "bolt_fall.hpp"
#include "terrain_scenes.hpp"
#include "world_test_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr double kG = 9.81;
constexpr double kMassPerMetre = 0.065;
// The tie-in below the last link's centre when the rope hangs straight.
constexpr double kTieInBeyondLastCentre = 0.5;

using test::BoltFall;
using test::up_route;

// Later catches are looked for up to this long after he comes off, s.
constexpr double kLaterCatchesWithin = 5;

struct Catch {
    test::BoltCatches seen;
    // How far below the height the rope's reach puts him, hanging straight
    // below the bolt, his tie-in's lowest point in the first catch lies, m.
    double depth = 0;
    // The most the bodies' energy rose above its start over the free fall
    // and the second after it, J.
    double energy_gain_j = 0;
};

// The free fall, the first catch and what follows it up to
// kLaterCatchesWithin after he came off.
Catch catch_on_a_bolt(const BoltFall& f) {
    World w(kG);
    const test::BoltFallScene scene = test::lay_bolt_fall(w, f);
    Catch c;
    const double start_j = test::mechanical_energy(w);
    const long energy_steps = std::lround((scene.free_fall_s + 1.0) / f.dt);
    long step = 0;
    c.seen = test::watch_bolt_fall(w, f, scene, kLaterCatchesWithin, false, [&](const World& now) {
        if (++step <= energy_steps) c.energy_gain_j = std::max(c.energy_gain_j, test::mechanical_energy(now) - start_j);
    });
    c.depth = scene.reach_y - c.seen.first_lowest_y;
    return c;
}

void table() {
    struct Fall {
        double rope_out, above;
    };
    const Fall falls[] = {{8, 2}, {12, 6}, {4, 3}};
    std::printf("== the catch table: the bolt's peak in the first catch of falls of factor 0.5, 1.0 and 1.5, dt "
                "1/240 s, kN; the later catches within %.0f s of his coming off\n",
                kLaterCatchesWithin);
    double least_above = 1e9, most_above = -1e9;
    for (const double link : {0.1, 0.25, 0.5}) {
        for (const double mass : {50.0, 80.0, 120.0}) {
            double lo[2] = {1e9, 1e9}, hi[2] = {0, 0}, later[2] = {0, 0}, above_lo = 1e9, above_hi = -1e9;
            for (const Fall& f : falls) {
                double peak[2];
                for (int plumb = 0; plumb < 2; ++plumb) {
                    const Catch c = catch_on_a_bolt({link, mass, f.rope_out, f.above, 1.0 / 240, plumb ? 0.0 : 0.25});
                    peak[plumb] = c.seen.first_peak_kn;
                    lo[plumb] = std::min(lo[plumb], peak[plumb]);
                    hi[plumb] = std::max(hi[plumb], peak[plumb]);
                    later[plumb] = std::max(later[plumb], c.seen.later_peak_kn);
                    std::printf("    %s, %.0f m fall on %.0f m of rope: first catch %5.1f kN, past the reach %5.2f m "
                                "(its lowest %5.2f m below the reach's height), widest joint %5.2f links; later "
                                "catches up to %5.1f kN; energy above its start %7.1f J\n",
                                plumb ? "plumb      " : "leaning 1:4", 2 * f.above, f.rope_out, c.seen.first_peak_kn,
                                c.seen.first_past_reach, c.depth, c.seen.first_widest_gap, c.seen.later_peak_kn,
                                c.energy_gain_j);
                }
                above_lo = std::min(above_lo, peak[1] / peak[0] - 1);
                above_hi = std::max(above_hi, peak[1] / peak[0] - 1);
            }
            least_above = std::min(least_above, above_lo);
            most_above = std::max(most_above, above_hi);
            std::printf("  %.2f m links, %3.0f kg: first catch leaning 1:4 %5.1f-%5.1f kN, plumb %5.1f-%5.1f kN "
                        "(each fall plumb over the same fall leaning: %+.0f to %+.0f %%); later catches up to %5.1f "
                        "and %5.1f kN\n",
                        link, mass, lo[0], hi[0], lo[1], hi[1], 100 * above_lo, 100 * above_hi, later[0], later[1]);
        }
    }
    std::printf("  each fall plumb over the same fall leaning: %+.0f to %+.0f %%\n", 100 * least_above,
                100 * most_above);
}

void hard() {
    std::printf("== factor 1.8: 18 m on 10 m of rope, one bolt, dt 1/240 s\n");
    for (const double lean : {0.25, 0.0}) {
        for (const double link : {0.25, 0.5}) {
            for (const double mass : {50.0, 60.0, 80.0, 100.0, 120.0}) {
                const Catch c = catch_on_a_bolt({link, mass, 10, 9, 1.0 / 240, lean});
                std::printf("  %s, %.2f m links, %3.0f kg: first catch %5.1f kN, past the reach %5.2f m (its lowest "
                            "%5.2f m below the reach's height), widest joint %.2f links; later catches up to %5.1f kN\n",
                            lean > 0 ? "leaning 1:4" : "plumb      ", link, mass, c.seen.first_peak_kn,
                            c.seen.first_past_reach, c.depth, c.seen.first_widest_gap, c.seen.later_peak_kn);
            }
        }
    }
}

// --- dt ---

struct Track {
    std::vector<double> t, tie_y;
    double first_lowest = 1e9, lowest = 1e9, peak_kn = 0;
    // How far his tie-in went past the rope's reach from the bolt in the
    // first catch, m.
    double first_past_reach = -1e9;
};

// The bolt (gear 0) and the rope's reach from it to his tie-in at full
// length, m: from the clipped link's upper end to the last link's centre,
// then the tie-in beyond it.
struct Reach {
    Point3 bolt;
    double metres;
};

Reach reach_of(const World& w, double link) {
    const Vector3 b = w.translation_of(w.gear[0].body);
    const Point3 bolt{b.x(), b.y(), b.z()};
    std::size_t clipped = 0;
    const std::vector<Point3> at = w.get_rope_positions();
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (test::distance(at[k], bolt) < test::distance(at[clipped], bolt)) clipped = k;
    }
    return {bolt, (double(at.size() - 1 - clipped) - 0.5) * link + kTieInBeyondLastCentre};
}

// Steps `w` for `seconds` at dt; the first catch ends when his centre first
// rises 0.5 m above its lowest point so far.
Track track(World& w, const Reach& reach, double dt, double seconds) {
    Track out;
    bool first_done = false;
    double centre_lowest = 1e9;
    for (int i = 0; i < int(std::lround(seconds / dt)); ++i) {
        if (!w.step(dt).ok()) break;
        const double y = test::tie_in(w)[1];
        const double centre_y = w.climber_position()[1];
        out.t.push_back((i + 1) * dt);
        out.tie_y.push_back(y);
        out.lowest = std::min(out.lowest, y);
        if (!first_done) {
            out.first_lowest = std::min(out.first_lowest, y);
            out.first_past_reach = std::max(out.first_past_reach, test::past_reach(w, reach.bolt, reach.metres));
            centre_lowest = std::min(centre_lowest, centre_y);
            first_done = centre_y > centre_lowest + test::kFirstCatchEndsRising;
        }
        for (const double f : w.per_gear_forces()) out.peak_kn = std::max(out.peak_kn, f);
        for (const FailureEvent& f : w.last_failures) out.peak_kn = std::max(out.peak_kn, f.force_kn);
    }
    return out;
}

void lead_fall(World& w, double link) {
    const int links = int(std::lround(7.5 / link));
    w.add_rope(up_route(0, 0.25), up_route((links - 1) * link, 0.25), links * link, kMassPerMetre, link, 50, 5).value();
    const int bolt = int(std::lround(2.5 / link)), cam = int(std::lround(5.0 / link));
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(up_route((bolt + 0.5) * link, 0.25), 1e6).value()).value();
    w.clip_rope_to_gear(std::uint64_t(cam), w.add_cam(up_route((cam + 0.5) * link, 0.25), 2, 1, {0, -1, 0}).value())
        .value();
    w.add_climber(w.rope_links.back(), 80).value();
}

void factor_one(World& w) {
    const double link = 0.25;
    const int links = 48, bolt = int(std::lround(6 / link - 0.5));
    w.add_rope(up_route(0, 0.25), up_route((links - 1) * link, 0.25), links * link, kMassPerMetre, link, 50, 5).value();
    w.clip_rope_to_gear(std::uint64_t(bolt), w.add_bolt(up_route((bolt + 0.5) * link, 0.25), 1e6).value()).value();
    w.add_climber(w.rope_links.back(), 80).value();
}

void dt_part() {
    struct Scene {
        const char* name;
        double link;
        void (*furnish)(World&);
    };
    const Scene scenes[] = {
        {"lead fall, 0.25 m links (cam fails, bolt catches)", 0.25, [](World& w) { lead_fall(w, 0.25); }},
        {"lead fall, 0.5 m links (cam fails, bolt catches)", 0.5, [](World& w) { lead_fall(w, 0.5); }},
        {"factor 1.0 onto one bolt, 0.25 m links", 0.25, factor_one},
    };
    constexpr double kSeconds = 6;
    std::printf("== dt: his tie-in's lowest point in the first catch and over %.0f s, and the peak, against dt "
                "1/480 s; then how far apart the tie-in runs at any time\n",
                kSeconds);
    for (const Scene& s : scenes) {
        World base(kG);
        s.furnish(base);
        const Reach reach = reach_of(base, s.link);
        const Track ref = track(base, reach, 1.0 / 480, kSeconds);
        std::printf("  %s: at dt 1/480 s first catch to %.3f m (%.2f m past the reach), lowest %.3f m, peak %.1f kN\n",
                    s.name, ref.first_lowest, ref.first_past_reach, ref.lowest, ref.peak_kn);
        const struct {
            const char* name;
            double dt;
        } dts[] = {{"1/240", 1.0 / 240}, {"1/120", 1.0 / 120}, {"1/300", 1.0 / 300},
                   {"1/200", 1.0 / 200}, {"1/100", 1.0 / 100}, {"0.0037", 0.0037}};
        for (const auto& d : dts) {
            World w(kG);
            s.furnish(w);
            const Track run = track(w, reach, d.dt, kSeconds);
            // The tie-in's height against dt 1/480 s at the same moment (the
            // nearest step of 1/480 s before it), most apart in each second.
            double apart[6] = {0, 0, 0, 0, 0, 0};
            for (std::size_t i = 0; i < run.t.size(); ++i) {
                const std::size_t k = std::min(ref.t.size() - 1, std::size_t(std::lround(run.t[i] * 480)) - 1);
                const int second = std::min(5, int(run.t[i] - 1e-9));
                apart[second] = std::max(apart[second], std::fabs(run.tie_y[i] - ref.tie_y[k]));
            }
            std::printf("    dt %-6s: first catch %+.3f m (%.2f m past the reach), lowest %+.3f m, peak %+5.1f %%; most "
                        "apart in each second:",
                        d.name, run.first_lowest - ref.first_lowest, run.first_past_reach, run.lowest - ref.lowest,
                        100 * (run.peak_kn / ref.peak_kn - 1));
            for (const double a : apart) std::printf(" %.3f", a);
            std::printf(" m\n");
        }
    }
}

// An 80 kg climber hung from a cam that fails at once drops 0.95 m onto a
// ledge: his whole stop is shorter than a step, so the anchor force, the
// mean over a step, reads it higher the shorter the step.
void landing() {
    std::printf("== landing: a cam fails at once and the climber drops 0.95 m onto a ledge; his peak anchor force\n");
    for (const double per_second : {120.0, 240.0, 480.0}) {
        World w(kG);
        const RigidBodyHandle cam = w.add_cam({0, 10, 0}, -1, 1, {0, -1, 0}).value();
        w.add_climber(cam, 80).value();
        w.add_static_mesh({{-2, 8, -2}, {-2, 8, 2}, {2, 8, 2}, {2, 8, -2}}, 0.8).value();
        double peak = 0;
        for (int i = 0; i < int(std::lround(1.25 * per_second)); ++i) {
            if (!w.step(1 / per_second).ok()) break;
            peak = std::max(peak, w.anchor_force_kn);
        }
        std::printf("  dt 1/%.0f s: %.1f kN\n", per_second, peak);
    }
}

// --- rounding ---

// The whole scene moved by this much along x, y and z, m: a coordinate near
// 10 m is rounded to steps of about 1 um, so each shift rounds it otherwise.
const double kShifts[] = {0, 1e-6, 2e-6, 3e-6, 5e-6, 10e-6};

void rounding() {
    std::printf("== rounding: each scene moved by 0, 1, 2, 3, 5 and 10 um along x, y and z, dt 1/240 s\n");
    // The face under the lip, its foot (m along x, 10 m below the lip), the
    // links, the rope on the top and across the lip.
    const struct {
        const char* face;
        double foot, link, on, across;
    } lips[] = {{"a slab 12 degrees off plumb", 2.1256, 0.25, 0.5, 40},
                {"a slab 30 degrees off plumb", 5.7735, 0.25, 1.5, 0},
                {"an overhang of 30 degrees", -5.7735, 0.1, 1.5, 40}};
    for (const auto& lip : lips) {
        std::printf("  80 kg dropped over the lip of a ledge above %s, %.2f m links, the rope %.1f m on the top and "
                    "%.0f degrees across the lip: his largest force other than gravity in the first 3 s\n",
                    lip.face, lip.link, lip.on, lip.across);
        for (const double shift : kShifts) {
            test::TerrainScene s = test::over_a_lip(lip.foot, lip.link, lip.on, 2, lip.across);
            const auto move = [&](Point3& p) {
                for (double& x : p) x += shift;
            };
            for (test::Mesh& m : s.rock) std::for_each(m.begin(), m.end(), move);
            move(s.start);
            move(s.end);
            double peak = 0, at = 0;
            test::run_scene(s, 80, 1.0 / 240, 3, 0, [&](World& w, double t) {
                if (w.anchor_force_kn > peak) peak = w.anchor_force_kn, at = t;
            });
            std::printf("    moved %4.1f um: %5.1f kN at %.3f s\n", 1e6 * shift, peak, at);
        }
    }
    const struct {
        const char* name;
        double rope_out, above;
    } falls[] = {{"4 m onto one bolt on 8 m of rope", 8, 2}, {"18 m onto one bolt on 10 m of rope", 10, 9}};
    for (const auto& fall : falls) {
        for (const double link : {0.25, 0.5}) {
            for (const double mass : {60.0, 80.0, 100.0}) {
                std::printf("  %.0f kg falling %s laid a thousandth off plumb, %.2f m links: the first catch\n", mass,
                            fall.name, link);
                for (const double shift : kShifts) {
                    const BoltFall f{link, mass, fall.rope_out, fall.above, 1.0 / 240, 0.001, {shift, shift, shift}};
                    World w(kG);
                    const test::BoltFallScene scene = test::lay_bolt_fall(w, f);
                    const test::BoltCatches c = test::watch_bolt_fall(
                        w, f, scene, scene.free_fall_s + test::kFirstCatchAtMost, true, [](const World&) {});
                    std::printf("    moved %4.1f um: the bolt %5.2f kN, his tie-in %.3f m past the reach, its lowest "
                                "%.3f m below the reach's height\n",
                                1e6 * shift, c.first_peak_kn, c.first_past_reach, scene.reach_y - c.first_lowest_y);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    if (all || std::strcmp(argv[1], "table") == 0) table();
    if (all || std::strcmp(argv[1], "hard") == 0) hard();
    if (all || std::strcmp(argv[1], "dt") == 0) dt_part();
    if (all || std::strcmp(argv[1], "landing") == 0) landing();
    if (all || std::strcmp(argv[1], "rounding") == 0) rounding();
    return 0;
}
