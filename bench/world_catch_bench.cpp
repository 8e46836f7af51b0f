// What a hard catch reads on the world's chain and where it stops the
// climber, over more scenes than the tests run. Nothing is timed. The
// README's "A catch's force", "Hard catches on short links" and "Its motion
// does not depend on dt" (What a fall simulation can and cannot tell) take
// their figures from here; tests/world/hard_catch_test.cpp holds the catch
// table's falls on the leaning route to the table's bounds.
//
// Part "table": falls onto one strong bolt of factor 0.5 (4 m on 8 m of
// rope), 1.0 (12 m on 12 m) and 1.5 (6 m on 4 m), for 50, 80 and 120 kg on
// links of 0.1, 0.25 and 0.5 m, at dt 1/240 s, on the route leaning 1:4
// along x (the README's table) and on a plumb one: per link length and mass
// each fall's peak, how far his tie-in goes past where the rope reaches from
// the bolt, the widest joint (README: Hard catches on short links) and the
// most the bodies' energy rose above its start (README: A rebound), then
// the spread of the bolt's peak over the three falls on each route, and how
// far each fall's peak on the plumb route lies above the same fall's on the
// leaning one (README: the table's plumb rows, and how much more they read).
//
// Part "hard": falls of factor 1.8 (the tie-in 9 m above the bolt on 10 m
// of rope, an 18 m fall) for 50, 60, 80, 100 and 120 kg on 0.25 and 0.5 m
// links, leaning 1:4 along x and plumb: the bolt's peak, how far his tie-in
// goes past where the rope reaches from the bolt, and the widest joint, in
// link lengths (README: 0.41 to 0.82 m past it with 0.25 m links).
//
// Part "dt": the lead fall of the tests (7.5 m of 0.25 m links up the route
// leaning 1:4, a strong bolt 2.5 m and a 2 kN cam 5 m up, 80 kg; the cam
// fails and the bolt catches him), the same with 0.5 m links, and the fall
// of factor 1.0 onto one bolt (80 kg, 0.25 m links), 6 s each, at dt 1/480,
// 1/240 and 1/120 s (multiples of 1/480 s) and 1/300, 1/200, 1/100 and
// 0.0037 s: the lowest point of his tie-in in the first catch (and how far
// past where the rope reaches from the bolt) and over the whole run, the
// bolt's peak, each against dt 1/480 s, and how far apart his tie-in's
// height runs from that at 1/480 s in each second (README: bit for
// bit at multiples of 1/480 s; otherwise the first catch agrees and the
// motion then departs).
//
// Part "landing": an 80 kg climber whose cam (his only piece) fails at once
// drops 0.95 m onto a ledge (the tests' ledge landing): his peak anchor force
// at dt 1/120, 1/240 and 1/480 s (README: A catch's force, a stop shorter
// than a step).
//
// Run it with no argument for every part, or with "table", "hard", "dt" or
// "landing".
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

struct Catch {
    double peak_kn = 0, past_reach = 0, widest_gap = 0;
    // The most the bodies' energy rose above its start, J.
    double energy_gain_j = 0;
};

// The free fall and a second after it.
Catch catch_on_a_bolt(const BoltFall& f) {
    World w(kG);
    const test::BoltFallScene scene = test::lay_bolt_fall(w, f);
    Catch c;
    double lowest = 1e9;
    const double start_j = test::mechanical_energy(w);
    for (int i = 0; i < int(std::lround((scene.free_fall_s + 1.0) / f.dt)); ++i) {
        if (!w.step(f.dt).ok()) break;
        c.energy_gain_j = std::max(c.energy_gain_j, test::mechanical_energy(w) - start_j);
        c.peak_kn = std::max(c.peak_kn, w.per_gear_forces()[0]);
        c.widest_gap = std::max(c.widest_gap, test::widest_gap(w, f.link));
        lowest = std::min(lowest, test::tie_in(w)[1]);
    }
    c.past_reach = scene.reach_y - lowest;
    return c;
}

void table() {
    struct Fall {
        double rope_out, above;
    };
    const Fall falls[] = {{8, 2}, {12, 6}, {4, 3}};
    std::printf("== the catch table: the bolt's peak over falls of factor 0.5, 1.0 and 1.5, dt 1/240 s, kN\n");
    double least_above = 1e9, most_above = -1e9;
    for (const double link : {0.1, 0.25, 0.5}) {
        for (const double mass : {50.0, 80.0, 120.0}) {
            double lo[2] = {1e9, 1e9}, hi[2] = {0, 0}, above_lo = 1e9, above_hi = -1e9;
            for (const Fall& f : falls) {
                double peak[2];
                for (int plumb = 0; plumb < 2; ++plumb) {
                    const Catch c = catch_on_a_bolt({link, mass, f.rope_out, f.above, 1.0 / 240, plumb ? 0.0 : 0.25});
                    peak[plumb] = c.peak_kn;
                    lo[plumb] = std::min(lo[plumb], peak[plumb]);
                    hi[plumb] = std::max(hi[plumb], peak[plumb]);
                    std::printf("    %s, %.0f m fall on %.0f m of rope: bolt %5.1f kN, past the reach %5.2f m, widest "
                                "joint %5.2f links, energy above its start %7.1f J\n",
                                plumb ? "plumb      " : "leaning 1:4", 2 * f.above, f.rope_out, c.peak_kn, c.past_reach,
                                c.widest_gap, c.energy_gain_j);
                }
                above_lo = std::min(above_lo, peak[1] / peak[0] - 1);
                above_hi = std::max(above_hi, peak[1] / peak[0] - 1);
            }
            least_above = std::min(least_above, above_lo);
            most_above = std::max(most_above, above_hi);
            std::printf("  %.2f m links, %3.0f kg: leaning 1:4 %5.1f-%5.1f kN, plumb %5.1f-%5.1f kN "
                        "(each fall plumb over the same fall leaning: %+.0f to %+.0f %%)\n",
                        link, mass, lo[0], hi[0], lo[1], hi[1], 100 * above_lo, 100 * above_hi);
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
                std::printf("  %s, %.2f m links, %3.0f kg: bolt %5.1f kN, past the reach %5.2f m, widest joint %.2f "
                            "links\n",
                            lean > 0 ? "leaning 1:4" : "plumb      ", link, mass, c.peak_kn, c.past_reach,
                            c.widest_gap);
            }
        }
    }
}

// --- dt ---

struct Track {
    std::vector<double> t, tie_y;
    double first_lowest = 1e9, lowest = 1e9, peak_kn = 0;
};

// Where the rope holds his tie-in at full stretch below the bolt (gear 0).
double reach_y(const World& w, double link) {
    const Vector3 bolt = w.translation_of(w.gear[0].body);
    std::size_t clipped = 0;
    const std::vector<Point3> at = w.get_rope_positions();
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (test::distance(at[k], {bolt.x(), bolt.y(), bolt.z()}) < test::distance(at[clipped], {bolt.x(), bolt.y(), bolt.z()}))
            clipped = k;
    }
    return double(bolt.y()) - ((double(at.size() - 1 - clipped) - 0.5) * link + kTieInBeyondLastCentre);
}

// Steps `w` for `seconds` at dt; the first catch ends when his tie-in first
// rises 0.5 m above its lowest point so far.
Track track(World& w, double dt, double seconds) {
    Track out;
    bool first_done = false;
    for (int i = 0; i < int(std::lround(seconds / dt)); ++i) {
        if (!w.step(dt).ok()) break;
        const double y = test::tie_in(w)[1];
        out.t.push_back((i + 1) * dt);
        out.tie_y.push_back(y);
        out.lowest = std::min(out.lowest, y);
        if (!first_done) {
            out.first_lowest = std::min(out.first_lowest, y);
            first_done = y > out.first_lowest + 0.5;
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
        const double reach = reach_y(base, s.link);
        const Track ref = track(base, 1.0 / 480, kSeconds);
        std::printf("  %s: at dt 1/480 s first catch to %.3f m (%.2f m past the reach), lowest %.3f m, peak %.1f kN\n",
                    s.name, ref.first_lowest, reach - ref.first_lowest, ref.lowest, ref.peak_kn);
        const struct {
            const char* name;
            double dt;
        } dts[] = {{"1/240", 1.0 / 240}, {"1/120", 1.0 / 120}, {"1/300", 1.0 / 300},
                   {"1/200", 1.0 / 200}, {"1/100", 1.0 / 100}, {"0.0037", 0.0037}};
        for (const auto& d : dts) {
            World w(kG);
            s.furnish(w);
            const Track run = track(w, d.dt, kSeconds);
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
                        d.name, run.first_lowest - ref.first_lowest, reach - run.first_lowest, run.lowest - ref.lowest,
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

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    if (all || std::strcmp(argv[1], "table") == 0) table();
    if (all || std::strcmp(argv[1], "hard") == 0) hard();
    if (all || std::strcmp(argv[1], "dt") == 0) dt_part();
    if (all || std::strcmp(argv[1], "landing") == 0) landing();
    return 0;
}
