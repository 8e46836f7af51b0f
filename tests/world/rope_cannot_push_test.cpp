// A rope cannot push. The climber is tied in at the front of his harness, so
// his weight never acts down the line of the rope's links: a rope laid
// straight up under him topples at once instead of holding him up as a
// column (but for a strand of one link above the piece, which stands on it
// as a rod), and a rope folding under him as he falls past a piece does not
// close flat into a strut that pushes on the piece: while it is slack, the
// piece carries less than his weight on this route (other routes, masses
// and links: bench/world_slack_bench.cpp).
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;
constexpr double kClimberKg = 80;
constexpr double kWeightKn = kClimberKg * kG / 1000;
constexpr double kMassPerMetre = 0.065;
constexpr double kDt = 1.0 / 480;

// The point `metres` along a line from (0, 1, 0) that leans `lean` m out in
// x per metre up.
Point3 along(double lean, double metres) {
    const double n = std::hypot(lean, 1.0);
    return {metres * lean / n, 1 + metres / n, 0};
}

// --- A rope laid straight up ---

// 4.75 m of rope laid up from its fixed first link, a bolt clipped six
// tenths of the way up, the climber tied in at its end.
struct UpRope {
    double lean;
    double link;

    int links() const { return int(std::lround(4.75 / link)); }
    int bolt_link() const { return int(std::lround(0.6 * links())); }
    Point3 bolt() const { return along(lean, (bolt_link() + 0.5) * link); }
    // How far below the bolt the rope holds him at full stretch: the rope
    // from the bolt to the last link's centre, then his tie-in 0.5 m on.
    double reach_y() const { return bolt()[1] - ((links() - 1 - bolt_link() - 0.5) * link + 0.5); }

    World build() const {
        World w(kG);
        const auto rope = w.add_rope(along(lean, 0), along(lean, (links() - 1) * link), (links() - 0.5) * link,
                                     kMassPerMetre, link, 50, 5)
                              .value();
        const RigidBodyHandle b = w.add_bolt(bolt(), 1e4).value();
        w.clip_rope_to_gear(std::uint64_t(bolt_link()), b).value();
        w.add_climber(rope.back(), kClimberKg).value();
        return w;
    }
};

struct UpFall {
    double drop_in_half_a_second = 0;
    double lowest_tie_in = 1e9;
    double peak_bolt_kn = 0;
};

UpFall fall_on(const UpRope& scene) {
    World w = scene.build();
    const double start = w.climber_position()[1];
    UpFall out;
    for (int i = 0; i < int(std::lround(2.0 / kDt)); ++i) {
        EXPECT_TRUE(w.step(kDt).ok());
        if (i + 1 == int(std::lround(0.5 / kDt))) out.drop_in_half_a_second = start - w.climber_position()[1];
        out.lowest_tie_in = std::min(out.lowest_tie_in, test::tie_in(w)[1]);
        out.peak_bolt_kn = std::max(out.peak_bolt_kn, w.per_gear_forces()[0]);
    }
    return out;
}

class PlumbRope : public ::testing::TestWithParam<double> {};

TEST_P(PlumbRope, ToppleAndTheClimberFallsAndIsCaughtAsOffPlumb) {
    const double link = GetParam();
    const UpFall plumb = fall_on({0, link});
    const UpFall off = fall_on({0.001, link});
    // Nearly free fall: 1.16 to 1.22 m (to the centimetre) of the 1.23 m in
    // the first half second.
    EXPECT_GE(plumb.drop_in_half_a_second, 1.155);
    EXPECT_LE(plumb.drop_in_half_a_second, 1.225);
    EXPECT_NEAR(plumb.drop_in_half_a_second, off.drop_in_half_a_second, 0.01);
    // The bolt catches him as hard as it does on a rope laid a thousandth
    // off plumb, and, where the chain holds in a hard catch, as low.
    EXPECT_NEAR(plumb.peak_bolt_kn, off.peak_bolt_kn, 0.1 * off.peak_bolt_kn);
    EXPECT_GT(plumb.peak_bolt_kn, 3 * kWeightKn);
    if (link >= 0.25) {
        EXPECT_NEAR(plumb.lowest_tie_in, off.lowest_tie_in, 0.05);
        EXPECT_NEAR(plumb.lowest_tie_in, (UpRope{0, link}).reach_y(), 0.25);
    }
}

INSTANTIATE_TEST_SUITE_P(LinkLength, PlumbRope, ::testing::Values(0.1, 0.25, 0.5));

// --- A strand of one link above the piece ---

// A strong bolt 3 m up, clipped where a link meets the next, and `above`
// links beyond it, the climber tied in at the last. One link alone between
// the bolt and his tie-in cannot fold: it stands on the bolt as a rod,
// pivots about it, and lets him drop only about half as far as a free fall
// in the first half second; he then swings round the bolt on it, on a plumb
// rope back up above the bolt. Two links of 0.5 m fold at once and he falls
// nearly freely.
struct RodCase {
    double lean;
    double link;
    int above;
    // The band docs/figures.md gives for his drop in the first half second, m.
    double least_drop, most_drop;
};

void PrintTo(const RodCase& c, std::ostream* os) {
    *os << (c.lean > 0 ? "leaning 1:4, " : "plumb, ") << c.link << " m links, " << c.above << " above the bolt";
}

class StrandAboveThePiece : public ::testing::TestWithParam<RodCase> {};

TEST_P(StrandAboveThePiece, OneLinkStandsAsARodTwoFold) {
    const RodCase& c = GetParam();
    const int bolt_link = int(std::lround(3 / c.link)), links = bolt_link + c.above + 1;
    World w(kG);
    const auto rope = w.add_rope(along(c.lean, -c.link / 2), along(c.lean, -c.link / 2 + (links - 1) * c.link),
                                 (links - 0.5) * c.link, kMassPerMetre, c.link, 50, 5)
                          .value();
    const Point3 bolt = along(c.lean, bolt_link * c.link);
    w.clip_rope_to_gear(std::uint64_t(bolt_link), w.add_bolt(bolt, 1e4).value()).value();
    w.add_climber(rope.back(), kClimberKg).value();
    const double start = w.climber_position()[1];
    double drop = 0, highest_after = -1e9;
    for (int i = 0; i < int(std::lround(2.0 / kDt)); ++i) {
        ASSERT_TRUE(w.step(kDt).ok());
        if (i + 1 == int(std::lround(0.5 / kDt))) drop = start - w.climber_position()[1];
        if ((i + 1) * kDt > 0.6) highest_after = std::max(highest_after, test::tie_in(w)[1]);
    }
    EXPECT_GE(drop, c.least_drop - 0.005);
    EXPECT_LE(drop, c.most_drop + 0.005);
    // On a plumb rope the rod swings him round the bolt and back up above it.
    if (c.above == 1 && c.lean == 0) {
        EXPECT_GT(highest_after, bolt[1] + 0.5 * c.link);
    }
}

INSTANTIATE_TEST_SUITE_P(LinksAbove, StrandAboveThePiece,
                         ::testing::Values(RodCase{0, 0.5, 1, 0.56, 0.70}, RodCase{0.25, 1.0, 1, 0.56, 0.70},
                                           RodCase{0, 0.5, 2, 1.08, 1.20}));

// --- A rope that folds under the falling climber ---

// A route leaning 1:4: a strong bolt 3 m and a 3 kN piece 6 m up it, each
// where a link meets the next, and the climber tied in 1.75 m of rope beyond
// the piece. He falls past the piece, the rope beyond it folding under him,
// until it comes taut there and the piece pulls out. (Laid straight up under
// him, the rope carries part of his weight for a moment before it folds:
// with links of 0.75 m and more, 0.7 to 1.6 kN for 20 to 100 ms, which a
// 1 kN piece may not outlast; bench/world_slack_bench.cpp fold.)
class FoldingRope : public ::testing::TestWithParam<double> {};

TEST_P(FoldingRope, APieceCarriesLessThanTheClimbersWeightUntilTheRopeToHimComesTaut) {
    const double L = GetParam();
    const auto at = [](double metres) { return along(0.25, metres); };
    const int n = int(std::lround(7.5 / L)) + 1;
    World w(kG);
    const auto rope = w.add_rope(at(-L / 2), at(-L / 2 + (n - 1) * L), (n - 0.5) * L, kMassPerMetre, L, 50, 5).value();
    const int bolt_link = int(std::lround(3.0 / L));
    const RigidBodyHandle bolt = w.add_bolt(at(bolt_link * L), 1e4).value();
    w.clip_rope_to_gear(std::uint64_t(bolt_link), bolt).value();
    const int piece_link = int(std::lround(6.0 / L));
    const Point3 clip = at(piece_link * L);
    const RigidBodyHandle piece = w.add_cam(clip, 3.0, 1, {0, -1, 0}).value();
    w.clip_rope_to_gear(std::uint64_t(piece_link), piece).value();
    w.add_climber(rope.back(), kClimberKg).value();
    // The rope from the piece to his tie-in, and how much shorter than that
    // it is end to end.
    const double strand = (n - 1 - piece_link) * L + 0.5 - L / 2;
    const auto slack = [&] { return strand - test::distance(clip, test::tie_in(w)); };

    // Laid straight, the rope to him goes slack as he falls; the piece is
    // weighed from then until it comes within 5 cm of taut again.
    bool slack_seen = false;
    double worst_kn = 0;
    for (int i = 0; i < int(std::lround(2.0 / kDt)); ++i) {
        ASSERT_TRUE(w.step(kDt).ok());
        double kn = w.per_gear_forces()[1];
        for (const FailureEvent& e : w.last_failures) {
            if (e.gear_index == 1) kn = e.force_kn;
        }
        const bool slack_now = slack() >= 0.05;
        ASSERT_FALSE(w.gear[1].failed && !slack_seen) << "the piece pulled out before the rope went slack";
        if (slack_seen && !slack_now) break;
        slack_seen = slack_seen || slack_now;
        if (slack_now) worst_kn = std::max(worst_kn, kn);
    }
    ASSERT_TRUE(slack_seen);
    EXPECT_LT(worst_kn, kWeightKn);
    // It comes taut, and the piece, rated far below any catch, pulls out.
    for (int i = 0; i < int(std::lround(0.1 / kDt)) && !w.gear[1].failed; ++i) ASSERT_TRUE(w.step(kDt).ok());
    EXPECT_TRUE(w.gear[1].failed);
}

INSTANTIATE_TEST_SUITE_P(LinkLength, FoldingRope, ::testing::Values(0.2, 0.3, 0.5, 0.75, 1.0));

}  // namespace
}  // namespace corvane::world
