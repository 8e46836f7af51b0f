// Hard catches on the world's near-rigid chain: a lead fall whose top piece
// fails, caught by the bolt below, stops where the rope reaches from that
// bolt with the chain whole, at any dt, beside a rock face too; a step of
// k/480 s is k steps of 1/480 s; the rope and the climber touch nothing but
// the terrain; a clip holds only a piece on the rope, and a catch through it
// adds no energy; and what a catch reads, against the fall factor, link
// length and dt.
#include "mechanics/fall.hpp"
#include "world/world.hpp"
#include "bolt_fall.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using test::BoltFall;
using test::BoltFallScene;
using test::distance;
using test::lay_bolt_fall;
using test::widest_gap;

constexpr double kG = 9.81;
constexpr double kClimberKg = 80;
constexpr double kMassPerMetre = 0.065;
// Where the rope holds the climber (his tie-in, at the front of his harness)
// below the centre of the rope's last link when the rope hangs straight.
constexpr double kTieInBelowLastCentre = 0.5;


// The point `metres` up a route that leans out `lean` m along x per metre
// (by default a quarter metre), from the belay anchor at the origin.
Point3 up_route(double metres, double lean = 0.25) { return test::up_route(metres, lean); }

// A lead fall: the rope runs up the route from the belay anchor (its fixed
// first link) to the climber; a strong bolt is clipped at the upper end of
// the link `bolt_m` up, a cam rated `cam_kn` at the one `cam_m` up, the
// climber ties in at the end of `rope_m` of rope. A rock face may stand in
// the plane z = face_z behind the route.
struct LeadFallScene {
    double link;
    double rope_m;
    double bolt_m;
    double cam_m;
    double cam_kn;
    std::optional<double> face_z;

    int links() const { return int(std::lround(rope_m / link)); }
    int link_at(double metres) const { return int(std::lround(metres / link)); }
    Point3 bolt() const { return up_route((link_at(bolt_m) + 0.5) * link); }
    // Where the rope holds the climber at full stretch below the bolt: the
    // rope from the bolt to the last link's centre, then his tie-in below it.
    double reach_below_bolt() const {
        return (double(links() - 1 - link_at(bolt_m)) - 0.5) * link + kTieInBelowLastCentre;
    }

    World build() const {
        World w(kG);
        const auto rope =
            w.add_rope(up_route(0), up_route((links() - 1) * link), links() * link, kMassPerMetre, link, 50, 5).value();
        const RigidBodyHandle b = w.add_bolt(bolt(), 1e6).value();
        w.clip_rope_to_gear(std::uint64_t(link_at(bolt_m)), b).value();
        const RigidBodyHandle c = w.add_cam(up_route((link_at(cam_m) + 0.5) * link), cam_kn, 1, {0, -1, 0}).value();
        w.clip_rope_to_gear(std::uint64_t(link_at(cam_m)), c).value();
        if (face_z) {
            const double z = *face_z;
            w.add_static_mesh({{-20, -20, z}, {20, -20, z}, {20, 30, z}, {-20, 30, z}}, 0.5).value();
        }
        w.add_climber(rope.back(), kClimberKg).value();
        return w;
    }
};

struct FallOutcome {
    // The lowest point of his tie-in.
    double lowest_y = 1e9;
    // How far his tie-in went past the rope's reach from the bolt, when asked.
    double most_past_reach = -1e9;
    double widest_gap = 0;
    // The widest gap until he reached his lowest point.
    double widest_gap_to_lowest = 0;
    std::vector<FailureEvent> failures;
    double peak_anchor_kn = 0;
    double peak_bolt_kn = 0;
};

// The bolt and the rope's reach from it to the tie-in, m.
struct Reach {
    Point3 bolt;
    double metres;
};

FallOutcome run(World& w, double link, double dt, double seconds, std::optional<Reach> reach = std::nullopt) {
    FallOutcome out;
    for (int i = 0; i < int(std::lround(seconds / dt)); ++i) {
        EXPECT_TRUE(w.step(dt).ok());
        if (reach) out.most_past_reach = std::max(out.most_past_reach, test::past_reach(w, reach->bolt, reach->metres));
        out.widest_gap = std::max(out.widest_gap, widest_gap(w, link));
        const double y = test::tie_in(w)[1];
        if (y < out.lowest_y) {
            out.lowest_y = y;
            out.widest_gap_to_lowest = out.widest_gap;
        }
        out.failures.insert(out.failures.end(), w.last_failures.begin(), w.last_failures.end());
        out.peak_anchor_kn = std::max(out.peak_anchor_kn, w.anchor_force_kn);
        out.peak_bolt_kn = std::max(out.peak_bolt_kn, w.per_gear_forces()[0]);
    }
    return out;
}

// --- The cam fails, the bolt catches him: where he stops ---

struct CatchCase {
    const char* name;
    LeadFallScene scene;
    double dt;
};

void PrintTo(const CatchCase& c, std::ostream* os) { *os << c.name; }

class CamFailsBoltCatches : public ::testing::TestWithParam<CatchCase> {};

TEST_P(CamFailsBoltCatches, TheClimberStopsWhereTheRopeReachesFromTheBolt) {
    const CatchCase& c = GetParam();
    World w = c.scene.build();
    const FallOutcome out = run(w, c.scene.link, c.dt, 2.5, Reach{c.scene.bolt(), c.scene.reach_below_bolt()});
    // The cam, rated far below any catch, fails once; the bolt holds.
    ASSERT_EQ(out.failures.size(), 1u);
    EXPECT_EQ(out.failures[0].gear_index, 1u);
    // His tie-in comes within half a metre of the rope's reach from the bolt
    // and goes no farther than half a metre past it, and no joint opens
    // beyond a fifth of a link until he has stopped. On the rebound that
    // follows, a spun climber whips the loose rope (docs/limits.md: a slack rope's
    // whip), which may open a joint for a moment.
    EXPECT_NEAR(out.most_past_reach, 0.0, 0.5);
    EXPECT_LT(out.widest_gap_to_lowest, 1.2);
    EXPECT_GT(out.peak_bolt_kn, 3 * kClimberKg * kG / 1000);
}

// 7.5 m of rope up the route, the bolt 2.5 m up, a 2 kN cam 5 m up: a fall
// of some 5 m onto the cam, then 5 m more past the bolt.
constexpr LeadFallScene kQuarterMetreLinks{0.25, 7.5, 2.5, 5.0, 2.0, std::nullopt};
constexpr LeadFallScene kHalfMetreLinks{0.5, 7.5, 2.5, 5.0, 2.0, std::nullopt};
// He slides down a rock face just behind the rope, which his front, where he
// is tied in, touches all the way: he faces -z, his body on the +z side of
// the rope.
constexpr LeadFallScene kAlongARockFace{0.25, 7.5, 2.5, 5.0, 2.0, -0.006};

INSTANTIATE_TEST_SUITE_P(
    LinkLengthAndDt, CamFailsBoltCatches,
    ::testing::Values(CatchCase{"quarter_metre_links_dt_1_120", kQuarterMetreLinks, 1.0 / 120},
                      CatchCase{"quarter_metre_links_dt_1_240", kQuarterMetreLinks, 1.0 / 240},
                      CatchCase{"quarter_metre_links_dt_1_480", kQuarterMetreLinks, 1.0 / 480},
                      CatchCase{"half_metre_links_dt_1_120", kHalfMetreLinks, 1.0 / 120},
                      CatchCase{"half_metre_links_dt_1_240", kHalfMetreLinks, 1.0 / 240},
                      CatchCase{"half_metre_links_dt_1_480", kHalfMetreLinks, 1.0 / 480},
                      CatchCase{"along_a_rock_face_dt_1_120", kAlongARockFace, 1.0 / 120},
                      CatchCase{"along_a_rock_face_dt_1_240", kAlongARockFace, 1.0 / 240}),
    [](const ::testing::TestParamInfo<CatchCase>& info) { return std::string(info.param.name); });

// --- A step of k/480 s is k steps of 1/480 s ---

TEST(HardCatch, AStepOf1Over120SecondsIsFourStepsOf1Over480) {
    World coarse = kAlongARockFace.build();
    World fine = kAlongARockFace.build();
    const auto bits = [](const Point3& p) {
        return std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(p[0]), std::bit_cast<std::uint64_t>(p[1]),
                                          std::bit_cast<std::uint64_t>(p[2])};
    };
    // Through the fall, the failure of the cam and the catch.
    for (int i = 0; i < 240; ++i) {
        ASSERT_TRUE(coarse.step(1.0 / 120).ok());
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(fine.step(1.0 / 480).ok());
        ASSERT_EQ(bits(coarse.climber_position()), bits(fine.climber_position())) << "step " << i;
        const std::vector<Point3> a = coarse.get_rope_positions(), b = fine.get_rope_positions();
        for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(bits(a[k]), bits(b[k])) << "step " << i << " link " << k;
    }
    EXPECT_TRUE(coarse.gear[1].failed);
}

// --- What the rope and the climber touch ---

// Every collider of `body` whose contact pairs with points are all with
// colliders of no body (the terrain); counts those with the terrain.
void expect_touches_only_terrain(const World& w, RigidBodyHandle body, int& terrain_contacts) {
    for (const ColliderHandle collider : w.bodies.get(body)->colliders.handles) {
        w.narrow_phase.for_each_contact_pair_of(collider, [&](ColliderHandle c1, ColliderHandle c2,
                                                              const dynamics::ContactPair& pair) {
            if (!pair.has_active_contact) return;
            const ColliderHandle other = c1 == collider ? c2 : c1;
            const dynamics::Collider* o = w.colliders.get(other);
            ASSERT_NE(o, nullptr);
            EXPECT_FALSE(o->parent_handle().has_value()) << "a contact with another body";
            ++terrain_contacts;
        });
    }
}

TEST(HardCatch, TheRopeAndTheClimberTouchOnlyTheTerrain) {
    // A zipper: the climber falls past both pieces and beside his rope, down
    // a rock face, onto a ledge below the belay.
    const LeadFallScene scene{0.25, 7.5, 2.5, 5.0, 2.0, -0.15};
    World w = scene.build();
    w.add_static_mesh({{-10, -1, -10}, {10, -1, -10}, {10, -1, 10}, {-10, -1, 10}}, 0.5).value();
    for (GearPiece& piece : w.gear) piece.strength_n = 1;
    int terrain_contacts = 0;
    for (int i = 0; i < 480; ++i) {
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        for (const RigidBodyHandle link : w.rope_links) expect_touches_only_terrain(w, link, terrain_contacts);
        expect_touches_only_terrain(w, *w.climber, terrain_contacts);
    }
    // Both pieces failed: the climber fell to the ledge and touched it, the
    // rock face and the rope.
    EXPECT_TRUE(w.gear[0].failed && w.gear[1].failed);
    EXPECT_GT(terrain_contacts, 0);
    EXPECT_LT(w.climber_position()[1], 0.0);
}

// --- Clips: pieces on the rope only ---

double energy_per_kg(const World& w) {
    const Point3 p = w.climber_position(), v = w.climber_velocity();
    return 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + kG * p[1];
}

// 10 m of rope from a top anchor at (0, 10, 0), laid slack over 6.5 m: folded
// across the line. A bolt where a straight rope's link 4 would be lies beside
// the folded link 4 (0.09, 0.22 and 0.42 m with 0.1, 0.25 and 0.5 m links):
// refused, nothing changes. A bolt at the folded link 4 is taken, and the
// climber, falling through the slack, gains no energy in the catch.
class SlackTopRope : public ::testing::TestWithParam<double> {};

TEST_P(SlackTopRope, APieceBesideTheLinkIsRefusedOneOnItHoldsWithoutGainingEnergy) {
    const double link = GetParam();
    World w(kG);
    const auto rope = w.add_rope({0, 10, 0}, {0, 3.5, 0}, 10, kMassPerMetre, link, 50, 5).value();
    const RigidBodyHandle beside = w.add_bolt({0, 10 - 4 * link, 0}, 1e6).value();
    const std::size_t joints = w.impulse_joints.len();
    const Outcome<> refused = w.clip_rope_to_gear(4, beside);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusal().kind, Refusal::Kind::InvalidValue);
    EXPECT_NE(refused.refusal().message.find("from rope link 4, farther than the 0.05 m a clip bridges; the nearest "
                                             "rope link is "),
              std::string::npos)
        << refused.refusal().message;
    EXPECT_EQ(w.impulse_joints.len(), joints);

    const Point3 on_link = w.get_rope_positions()[4];
    const RigidBodyHandle bolt = w.add_bolt(on_link, 1e6).value();
    ASSERT_TRUE(w.clip_rope_to_gear(4, bolt).ok());
    w.add_climber(rope.back(), kClimberKg).value();
    const double start = energy_per_kg(w), top = w.climber_position()[1];
    double lowest = top, gain = 0;
    for (int i = 0; i < 4 * 240; ++i) {
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        lowest = std::min(lowest, w.climber_position()[1]);
        gain = std::max(gain, energy_per_kg(w) - start);
    }
    EXPECT_GT(top - lowest, 2.0);
    EXPECT_LE(gain, 0.03 * kG * (top - lowest));
}

INSTANTIATE_TEST_SUITE_P(LinkLength, SlackTopRope, ::testing::Values(0.1, 0.25, 0.5));

// A piece within a carabiner's reach beside the rope is held as one on it:
// the link at the point of its axis nearest the piece. 4.9 cm beside the
// bolt's link, the lead fall of the quarter-metre scene ends as it does with
// the bolt on the link.
TEST(Clip, APieceACarabinerBesideTheRopeHoldsAsOneOnIt) {
    const auto fall_with_bolt_beside = [](double beside) {
        LeadFallScene scene = kQuarterMetreLinks;
        World w(kG);
        const auto rope = w.add_rope(up_route(0), up_route((scene.links() - 1) * scene.link), scene.rope_m,
                                     kMassPerMetre, scene.link, 50, 5)
                              .value();
        Point3 at = scene.bolt();
        at[2] += beside;
        w.clip_rope_to_gear(std::uint64_t(scene.link_at(scene.bolt_m)), w.add_bolt(at, 1e6).value()).value();
        w.add_climber(rope.back(), kClimberKg).value();
        return run(w, scene.link, 1.0 / 240, 2.5);
    };
    const FallOutcome on = fall_with_bolt_beside(0), beside = fall_with_bolt_beside(0.049);
    EXPECT_NEAR(beside.lowest_y, on.lowest_y, 0.01);
    EXPECT_LT(beside.widest_gap, 1.2);
    EXPECT_NEAR(beside.peak_bolt_kn, on.peak_bolt_kn, 0.02 * on.peak_bolt_kn);
    // 5.1 cm is beyond the reach.
    World w = kQuarterMetreLinks.build();
    Point3 at = kQuarterMetreLinks.bolt();
    at[2] += 0.051;
    EXPECT_FALSE(w.clip_rope_to_gear(std::uint64_t(kQuarterMetreLinks.link_at(2.5)), w.add_bolt(at, 1).value()).ok());
}

// --- What a catch reads: the chain's, not a rope's ---

// The first catch: the bolt's peak, how far his tie-in went past the rope's
// reach from the bolt (a distance) and the widest joint.
struct BoltCatch {
    double peak_bolt_kn = 0;
    double past_reach = 0;
    double widest_gap = 0;
};

BoltCatch catch_on_a_bolt(const BoltFall& f) {
    World w(kG);
    const BoltFallScene scene = lay_bolt_fall(w, f);
    const test::BoltCatches c =
        test::watch_bolt_fall(w, f, scene, scene.free_fall_s + test::kFirstCatchAtMost, true, [](const World&) {});
    return {c.first_peak_kn, c.first_past_reach, c.first_widest_gap};
}

// The spread docs/figures.md gives: in the first catch, the bolt's peak force,
// how far the climber's tie-in goes past the rope's reach and how far the
// joints open, over falls of factor 0.5 (4 m on 8 m of rope), 1.5 (6 m on
// 4 m) and 1.0 (12 m on 12 m) and climbers of 50, 80 and 120 kg, at dt
// 1/240 s, by link length. The chain's force follows the link length and the
// mass, not the fall; links of 0.1 m tear under the heavier climber and in
// the longer fall.
struct Fall {
    double rope_out, above;
};
constexpr Fall kFalls[] = {{8, 2}, {4, 3}, {12, 6}};
constexpr double kMasses[] = {50, 80, 120};

// A band of peak forces, kN, both ends as docs/figures.md gives them, to 0.1 kN.
struct Band {
    double least, most;
};
constexpr double kFiguresRounding = 0.05;

void expect_within(double kn, const Band& band, double mass, double factor) {
    EXPECT_GE(kn, band.least - kFiguresRounding) << mass << " kg, factor " << factor;
    EXPECT_LE(kn, band.most + kFiguresRounding) << mass << " kg, factor " << factor;
}

struct Spread {
    double link;
    // The bolt's peak over the three falls, for each of kMasses.
    Band by_mass[3];
    double most_past_reach, widest_gap;
};

void PrintTo(const Spread& s, std::ostream* os) { *os << s.link << " m links"; }

class CatchSpread : public ::testing::TestWithParam<Spread> {};

TEST_P(CatchSpread, TheCatchForceFollowsTheLinkLengthAndTheMassNotTheFall) {
    const Spread& spread = GetParam();
    for (std::size_t m = 0; m < std::size(kMasses); ++m) {
        const double mass = kMasses[m];
        std::vector<double> peaks;
        for (const Fall& fall : kFalls) {
            const double factor = 2 * fall.above / fall.rope_out;
            const BoltCatch c = catch_on_a_bolt({spread.link, mass, fall.rope_out, fall.above, 1.0 / 240});
            expect_within(c.peak_bolt_kn, spread.by_mass[m], mass, factor);
            EXPECT_LE(c.past_reach, spread.most_past_reach) << mass << " kg, factor " << factor;
            EXPECT_LE(c.widest_gap, spread.widest_gap) << mass << " kg, factor " << factor;
            peaks.push_back(c.peak_bolt_kn);
        }
        // A fall three times as hard reads about the same.
        EXPECT_NEAR(peaks[1] / peaks[0], 1.0, 0.25) << mass << " kg";
    }
}

INSTANTIATE_TEST_SUITE_P(LinkLength, CatchSpread,
                         ::testing::Values(Spread{0.1, {{5.7, 6.5}, {7.4, 7.8}, {7.8, 8.1}}, 11.5, 11.0},
                                           Spread{0.25, {{12.8, 14.7}, {16.4, 19.8}, {20.6, 21.5}}, 0.6, 1.15},
                                           Spread{0.5, {{21.8, 24.9}, {29.2, 34.4}, {35.3, 38.2}}, 0.3, 1.05}));

// docs/figures.md sets a real rope's peak beside the chain's for the same falls:
// the closed form with 20 kN per unit strain.
TEST(CatchSpread, ARealRopesPeakOverTheSameFalls) {
    const Band by_mass[] = {{3.7, 5.9}, {4.8, 7.7}, {6.2, 9.7}};
    for (std::size_t m = 0; m < std::size(kMasses); ++m) {
        for (const Fall& fall : kFalls) {
            const double factor = 2 * fall.above / fall.rope_out;
            expect_within(mechanics::uiaa_peak_force(kMasses[m], factor, 20, 0), by_mass[m], kMasses[m], factor);
        }
    }
}

// Links of 0.1 m hold a lighter climber's shorter falls: his tie-in goes no
// more than 0.7 m past the reach, the joints open by at most a quarter of a
// link.
TEST(HardCatch, ShortLinksHoldTheLighterClimbersShorterFalls) {
    for (const double mass : {50.0, 80.0}) {
        for (const double above : {2.0, 3.0}) {
            const BoltCatch c = catch_on_a_bolt({0.1, mass, above == 2 ? 8.0 : 4.0, above, 1.0 / 240});
            EXPECT_LT(c.past_reach, 0.7) << mass << " kg, " << above;
            EXPECT_LT(c.widest_gap, 1.25) << mass << " kg, " << above;
        }
    }
}

// The read-out is the mean over its step: a catch shorter than the step
// reads lower at a longer dt, alike within a tenth at dt 1/120 to 1/480 s,
// where the motion is the same bit for bit.
TEST(HardCatch, TheCatchReadsAlikeAtDt1Over120To1Over480) {
    for (const double link : {0.25, 0.5}) {
        const double at_480 = catch_on_a_bolt({link, 80, 8, 2, 1.0 / 480}).peak_bolt_kn;
        for (const double dt : {1.0 / 240, 1.0 / 120}) {
            EXPECT_NEAR(catch_on_a_bolt({link, 80, 8, 2, dt}).peak_bolt_kn / at_480, 1.0, 0.1) << link << " " << dt;
        }
    }
}

// The catch table's falls are on a route leaning 1:4 along x; on a plumb
// route the same falls read more. The plumb row of docs/figures.md for 0.25 m links
// and 120 kg: 25.8 to 26.4 kN, above the leaning row's 20.6 to 21.5 kN, so
// that a 22 kN bolt, which holds them on the leaning route, would fail.
TEST(HardCatch, OnAPlumbRouteTheSameFallsReadMore) {
    const struct {
        double rope_out, above;
    } falls[] = {{8, 2}, {4, 3}, {12, 6}};
    for (const auto& fall : falls) {
        BoltFall plumb{0.25, 120, fall.rope_out, fall.above, 1.0 / 240};
        plumb.lean = 0;
        const double peak = catch_on_a_bolt(plumb).peak_bolt_kn;
        EXPECT_GE(peak, 25.75) << fall.rope_out;
        EXPECT_LE(peak, 26.45) << fall.rope_out;
    }
}

// A harder fall than the table's goes farther past the reach: factor 1.8
// (18 m on 10 m of rope), 80 kg on 0.25 m links, leaning 1:4, within the
// 0.51 to 0.89 m that docs/figures.md gives for the falls of 50 to 120 kg,
// the joints open at most 1.14 link lengths.
TEST(HardCatch, AFallOfFactorOnePointEightGoesFartherPastTheReach) {
    const BoltCatch c = catch_on_a_bolt({0.25, 80, 10, 9, 1.0 / 240});
    EXPECT_GE(c.past_reach, 0.51);
    EXPECT_LE(c.past_reach, 0.89);
    EXPECT_LE(c.widest_gap, 1.14);
}

// At a dt that is no multiple of 1/480 s the steps' engine steps are not
// those of 1/480 s: the first catch agrees, his tie-in stopping within 2 cm
// of where it stops at 1/480 s, though the motion after it departs.
TEST(HardCatch, AtADtNoMultipleOf1Over480TheFirstCatchAgrees) {
    const auto first_catch_lowest = [](double dt) {
        World w = kQuarterMetreLinks.build();
        double lowest = 1e9;
        for (int i = 0; i < int(std::lround(2.5 / dt)); ++i) {
            EXPECT_TRUE(w.step(dt).ok());
            lowest = std::min(lowest, test::tie_in(w)[1]);
            if (test::tie_in(w)[1] > lowest + 0.5) break;
        }
        return lowest;
    };
    const double at_480 = first_catch_lowest(1.0 / 480);
    for (const double dt : {1.0 / 300, 1.0 / 100, 0.0037}) {
        EXPECT_NEAR(first_catch_lowest(dt), at_480, 0.02) << dt;
    }
}

}  // namespace
}  // namespace corvane::world
