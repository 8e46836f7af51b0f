// What a piece reads while the rope from it to the falling climber is slack,
// over more scenes than the tests run. Nothing is timed. The
// figures of the slack strand, the quiet strand, the whip and the rods
// (docs/figures.md) come from here; tests/world/rope_cannot_push_test.cpp
// holds one route of them.
//
// Every scene is a lead fall up a route leaning along +x (1:4 or 1:5): the
// rope laid straight from the belay anchor up the route, pieces clipped
// where a link meets the next, the climber tied in at the rope's end, dt
// 1/480 s. A piece's strand is the rope from its clip to his tie-in; it is
// slack by how much shorter than that the straight line between them is.
//
// Part "fold": a strong bolt 3 m and a small piece (1.5 or 3 kN) 6 m up, the
// tie-in some 1.75 m of rope beyond it, 50, 80 and 120 kg, links of 0.2 to
// 1.0 m. He falls past the small piece, its strand folding under him. For
// the small piece: its highest reading while its strand is 5 cm or more
// slack, until it first comes within 5 cm of taut (in kN and in his
// weight); and before its strand first goes 5 cm slack, its highest reading
// and how long it reads more than a tenth of his weight, while the rope
// laid straight under him carries him for a moment.
//
// Part "whip": the same with a 1 kN piece 6 m up, which pulls out, 50, 80
// and 120 kg: the bolt's highest reading while its strand is 5 cm or more
// slack, within the first 1.5 s and within 5 s (as he is caught, rebounds
// and falls back); and, with the bolt rated 2 kN instead, whether it fails
// while its strand is slack, and how slack it then was.
//
// Part "quiet": a strong bolt 3 m up and nothing else, the tie-in 4.75 m of
// rope beyond it (a 9.5 m fall), 50, 80 and 120 kg: the bolt's highest
// reading while its strand is 5 to 10 cm slack before it first comes taut.
//
// Part "rod": one strong bolt 3 m up a plumb route or one leaning 1:4, the
// climber tied in 1, 2 or 4 links of 0.25 to 1 m beyond it, 50, 80 and
// 120 kg: his drop in the first half second, when the bolt first reads twice
// his weight, and how low and high his tie-in goes against the bolt within
// 3 s (docs/world.md: a strand of one link stands on the piece as a rod).
//
// Part "spread": the whip at 80 kg and the fold leaning 1:5 under 50 kg
// again, on links every 5 cm and with the whole scene moved by a few
// micrometres: a catch's aftermath is chaotic, and each figure above is one
// sample of these spreads (docs/figures.md: the whip and the slack strand as samples).
//
// Run it with no argument for every part, or with "fold", "whip", "quiet",
// "rod" or "spread".
#include "world/world.hpp"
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
constexpr double kDt = 1.0 / 480;
constexpr double kSlack = 0.05;
const double kLinks[] = {0.2, 0.3, 0.4, 0.5, 0.6, 0.75, 0.9, 1.0};
const double kMasses[] = {50, 80, 120};

struct Piece {
    double metres;
    double kn;
};

// The route: the point `metres` up from (0, 1, 0), leaning `lean` m out
// along x per metre up; the whole scene moved by `shift` m along x, y and z.
struct Route {
    double lean;
    double shift = 0;
    Point3 at(double metres) const {
        const double n = std::hypot(lean, 1.0);
        return {shift + metres * lean / n, shift + 1 + metres / n, shift};
    }
};

struct Scene {
    Route route;
    double link;
    // Rope from the belay anchor to the last link's centre, m.
    double rope_m;
    std::vector<Piece> pieces;
    double mass;

    int links() const { return int(std::lround(rope_m / link)) + 1; }
    int link_at(double metres) const { return int(std::lround(metres / link)); }
    // Where piece k is clipped, and the rope from there to his tie-in.
    Point3 clip(std::size_t k) const { return route.at(link_at(pieces[k].metres) * link); }
    double strand(std::size_t k) const { return (links() - 1 - link_at(pieces[k].metres)) * link + 0.5 - link / 2; }

    World build() const {
        World w(kG);
        const auto rope = w.add_rope(route.at(-link / 2), route.at(-link / 2 + (links() - 1) * link),
                                     (links() - 0.5) * link, 0.065, link, 50, 5)
                              .value();
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            w.clip_rope_to_gear(std::uint64_t(link_at(pieces[k].metres)),
                                w.add_cam(clip(k), pieces[k].kn, 1, {0, -1, 0}).value())
                .value();
        }
        w.add_climber(rope.back(), mass).value();
        return w;
    }
};

// What piece k carried over the last step: its failure's force in the step
// it failed in.
double reading(const World& w, std::size_t k) {
    for (const FailureEvent& e : w.last_failures) {
        if (e.gear_index == k) return e.force_kn;
    }
    return w.per_gear_forces()[k];
}

double slack(const World& w, const Scene& s, std::size_t k) {
    return s.strand(k) - test::distance(s.clip(k), test::tie_in(w));
}

// The small piece of a fold scene while its strand folds under him: its
// highest reading while the strand is slack, until it first comes taut
// again; and before the strand first goes slack, its highest reading and
// how long it reads more than a tenth of his weight.
struct Folding {
    double worst = 0, straight = 0, straight_ms = 0;
    bool seen = false, taut_again = false;
};

Folding folding(const Scene& s) {
    World w = s.build();
    const double weight = s.mass * kG / 1000;
    Folding f;
    for (int i = 0; i < int(std::lround(2.0 / kDt)); ++i) {
        if (!w.step(kDt).ok()) break;
        const double kn_now = reading(w, 1);
        const bool slack_now = slack(w, s, 1) >= kSlack;
        if (!f.seen && !slack_now) {
            f.straight = std::max(f.straight, kn_now);
            f.straight_ms += kn_now > 0.1 * weight ? 1000 * kDt : 0;
        }
        if (f.seen && !slack_now) {
            f.taut_again = true;
            break;
        }
        f.seen = f.seen || slack_now;
        if (slack_now) f.worst = std::max(f.worst, kn_now);
    }
    return f;
}

void fold() {
    std::printf("== fold: a strong bolt 3 m and a small piece 6 m up; the small piece while its strand folds\n");
    for (const double lean : {0.25, 0.2}) {
        for (const double kn : {3.0, 1.5}) {
            for (const double mass : kMasses) {
                for (const double link : kLinks) {
                    const Scene s{{lean}, link, 7.5, {{3, 1e4}, {6, kn}}, mass};
                    const Folding f = folding(s);
                    const double weight = mass * kG / 1000;
                    std::printf("  1:%.0f, %.1f kN piece, %3.0f kg, %.2f m links: slack %s, at most %.2f kN (%.2f of his "
                                "weight); laid straight under him before: up to %.2f kN, %.0f ms above a tenth of "
                                "his weight%s\n",
                                1 / lean, kn, mass, link, f.seen ? "" : "never", f.worst, f.worst / weight, f.straight,
                                f.straight_ms, f.taut_again ? "" : " (never taut again within 2 s)");
                }
            }
        }
    }
}

// The bolt of a whip scene while its strand is slack: its highest reading
// within the first 1.5 s and within 5 s, kN.
struct Whip {
    double early = 0, late = 0;
};

Whip whipping(const Scene& s) {
    World w = s.build();
    Whip out;
    for (int i = 0; i < int(std::lround(5.0 / kDt)); ++i) {
        if (!w.step(kDt).ok()) break;
        if (slack(w, s, 0) < kSlack) continue;
        const double kn = reading(w, 0);
        out.late = std::max(out.late, kn);
        if ((i + 1) * kDt <= 1.5) out.early = std::max(out.early, kn);
    }
    return out;
}

void whip() {
    std::printf("== whip: a bolt 3 m and a 1 kN piece 6 m up, leaning 1:4; the bolt while its strand is slack\n");
    for (const double mass : kMasses) {
        for (const double link : kLinks) {
            const auto [early, late] = whipping({{0.25}, link, 7.5, {{3, 1e4}, {6, 1}}, mass});
            // The same with the bolt rated 2 kN.
            const Scene s{{0.25}, link, 7.5, {{3, 2}, {6, 1}}, mass};
            World w = s.build();
            double failed_slack = -1, failed_s = 0;
            for (int i = 0; i < int(std::lround(5.0 / kDt)) && failed_slack < 0 && !w.gear[0].failed; ++i) {
                if (!w.step(kDt).ok()) break;
                if (w.gear[0].failed) {
                    failed_slack = slack(w, s, 0);
                    failed_s = (i + 1) * kDt;
                }
            }
            std::printf("  %3.0f kg, %.2f m links: bolt while slack: up to %.2f kN within 1.5 s, %.2f kN within 5 s "
                        "(%.2f of his weight); a 2 kN bolt ",
                        mass, link, early, late, late / (mass * kG / 1000));
            if (failed_slack < 0) {
                std::printf("held\n");
            } else {
                std::printf("failed at %.2f s, its strand %.2f m slack\n", failed_s, failed_slack);
            }
        }
    }
}

void quiet() {
    std::printf("== quiet: one strong bolt 3 m up, the tie-in 4.75 m of rope beyond it (a 9.5 m fall), leaning 1:4\n");
    for (const double mass : kMasses) {
        for (const double link : kLinks) {
            // The last link's centre some 4.25 m of rope beyond the bolt's clip.
            const double rope_m = link * double(std::lround(3 / link) + std::lround((4.25 + link / 2) / link));
            const Scene s{{0.25}, link, rope_m, {{3, 1e4}}, mass};
            World w = s.build();
            double worst = 0;
            bool seen = false;
            for (int i = 0; i < int(std::lround(2.5 / kDt)); ++i) {
                if (!w.step(kDt).ok()) break;
                const double left = slack(w, s, 0);
                if (seen && left < kSlack) break;
                seen = seen || left >= kSlack;
                if (seen && left <= 2 * kSlack) worst = std::max(worst, reading(w, 0));
            }
            std::printf("  %3.0f kg, %.2f m links (strand %.2f m): the bolt with 5-10 cm slack left: up to %.2f kN, "
                        "%.2f of his weight\n",
                        mass, link, s.strand(0), worst, worst / (mass * kG / 1000));
        }
    }
}

// One strong bolt 3 m up a plumb route or one leaning along x, and `above`
// links beyond the link it is clipped at, the climber tied in at the last.
void rod() {
    std::printf("== rod: one bolt 3 m up, the climber tied in on the links above it; his drop in the first 0.5 s (free "
                "fall 1.23 m), how long until the bolt first reads twice his weight, his lowest and highest tie-in "
                "against the bolt within 3 s\n");
    for (const double lean : {0.0, 0.25}) {
        for (const double link : {0.25, 0.5, 0.75, 1.0}) {
            for (const int above : {1, 2, 4}) {
                for (const double mass : {50.0, 80.0, 120.0}) {
                    const int bolt = int(std::lround(3 / link));
                    // The rope's last link `above` links beyond the bolt's.
                    const double rope_m = (bolt + above) * link;
                    const Scene s{{lean}, link, rope_m, {{3, 1e4}}, mass};
                    World w = s.build();
                    const double y0 = w.climber_position()[1], bolt_y = s.clip(0)[1];
                    double drop = 0, lowest = 1e9, highest = -1e9, caught_s = -1;
                    for (int i = 0; i < int(std::lround(3.0 / kDt)); ++i) {
                        if (!w.step(kDt).ok()) break;
                        if (i + 1 == int(std::lround(0.5 / kDt))) drop = y0 - w.climber_position()[1];
                        const double y = test::tie_in(w)[1] - bolt_y;
                        lowest = std::min(lowest, y);
                        if (caught_s >= 0) highest = std::max(highest, y);
                        if (caught_s < 0 && reading(w, 0) > 2 * mass * kG / 1000) caught_s = (i + 1) * kDt;
                    }
                    std::printf("  %s, %.2f m links, %d above the bolt (strand %.2f m), %3.0f kg: drop %.2f m; "
                                "caught at %.2f s; tie-in %.2f to %+.2f m from the bolt's height\n",
                                lean > 0 ? "leaning 1:4" : "plumb      ", link, above, s.strand(0), mass, drop,
                                caught_s, lowest, highest);
                }
            }
        }
    }
}

// The whip and the fold are motions after a catch or a fold begins, as
// chaotic as the rebound: a link length a few centimetres off, or the whole
// scene moved by a micrometre (rounding every coordinate otherwise), reads
// otherwise. Each figure of them is one sample of a spread.
const double kShifts[] = {0, 1e-6, 3e-6, 10e-6};

// The value below which a fraction q of `v` lies (nearest rank).
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(std::lround(q * double(v.size() - 1))))];
}

void print_spread(const char* what, const std::vector<double>& v) {
    std::printf("  %s over %zu scenes: least %.2f, a tenth below %.2f, median %.2f, a tenth above %.2f, most %.2f\n",
                what, v.size(), quantile(v, 0), quantile(v, 0.1), quantile(v, 0.5), quantile(v, 0.9), quantile(v, 1));
}

void spread() {
    std::printf("== spread: the same scenes on links every 5 cm and moved by 0, 1, 3 and 10 um along x, y and z\n");
    std::vector<double> early, late;
    for (int k = 0; k <= 16; ++k) {
        const double link = 0.2 + 0.05 * k;
        for (const double shift : kShifts) {
            const Whip w = whipping({{0.25, shift}, link, 7.5, {{3, 1e4}, {6, 1}}, 80});
            early.push_back(w.early);
            late.push_back(w.late);
        }
    }
    std::printf(" whip, 80 kg, links of 0.2 to 1.0 m: the bolt while its strand is slack, kN\n");
    print_spread("within 1.5 s", early);
    print_spread("within 5 s", late);
    std::printf(" fold, leaning 1:5, 50 kg, a 3 kN piece: the piece while its strand is slack, of his weight\n");
    for (const double link : {0.3, 0.25, 0.35}) {
        std::vector<double> worst;
        for (const double shift : {0.0, 1e-6, 2e-6, 3e-6, 5e-6, 10e-6}) {
            worst.push_back(folding({{0.2, shift}, link, 7.5, {{3, 1e4}, {6, 3}}, 50}).worst / (50 * kG / 1000));
        }
        char what[64];
        std::snprintf(what, sizeof what, "%.2f m links, moved 0 to 10 um", link);
        print_spread(what, worst);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    if (all || std::strcmp(argv[1], "fold") == 0) fold();
    if (all || std::strcmp(argv[1], "whip") == 0) whip();
    if (all || std::strcmp(argv[1], "quiet") == 0) quiet();
    if (all || std::strcmp(argv[1], "rod") == 0) rod();
    if (all || std::strcmp(argv[1], "spread") == 0) spread();
    return 0;
}
