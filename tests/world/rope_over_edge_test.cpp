// A loaded rope over the lip of a ledge stays on the rock: a ledge's top
// (y = 10, -3 < x < 0) and the rock face under its lip (x = 0), as two
// meshes or one folded mesh, each wound either way; the rope laid on the top
// from its fixed first link at x = -1.5 to 2 m past the lip, a climber on its
// end dropping over the lip. And the same top alone, its lip over air, the
// climber swinging in under it.
#include "math/pose.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Point3>;

const Mesh kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const Mesh kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};
const Mesh kFold{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}, {-3, 10, 2}, {-3, 10, -2}};

// The top with its lip as measured: `points` points along it, each moved by
// noise uniform in [-amp, amp] up, or in the top's plane along the ray from
// the top's first corner (which keeps the fan from folding), the lip's ends
// exact.
Mesh measured_top(int points, double amp, bool up, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-amp, amp);
    Mesh top{{-3, 10, -2}};
    for (int j = 0; j < points; ++j) {
        const double z = -2 + 4.0 * j / (points - 1);
        const double d = (j == 0 || j == points - 1) ? 0 : noise(rng);
        const double ray = std::hypot(3.0, z + 2);
        top.push_back(up ? Point3{0, 10 + d, z} : Point3{3 * d / ray, 10, z + (z + 2) * d / ray});
    }
    top.push_back({-3, 10, 2});
    return top;
}

Mesh reversed(Mesh m) {
    std::reverse(m.begin() + 1, m.end());
    return m;
}

constexpr double kRadius = 0.0055;

// How far a point lies inside the rock under the top: below the top and
// behind the face from the lip down to its foot at (foot_x, 0), the lesser
// of the two, and within the top's back edge (negative outside).
double depth_in_rock(const Point3& p, double foot_x) {
    const double out_x = 10 / std::hypot(10.0, foot_x), out_y = foot_x / std::hypot(10.0, foot_x);
    return std::min({10 - double(p[1]), -(out_x * p[0] + out_y * (p[1] - 10)), p[0] + 3.0});
}

struct Case {
    const char* name;
    std::vector<Mesh> rock;
    double link;
    double mass_kg;
    double dt;
};

// The rock of `c`, the rope laid on the top from x = -1.5 to 2 m past the
// lip (n links of c.link), the climber on its end.
struct LaidOverLip {
    explicit LaidOverLip(const Case& c) : n(int(std::lround(3.5 / c.link))) {
        for (const Mesh& m : c.rock) w.add_static_mesh(m, 0.5).value();
        rope = w.add_rope({-1.5, 10 + kRadius, 0}, {-1.5 + (n - 1) * c.link, 10 + kRadius, 0}, (n - 0.5) * c.link,
                          0.065, c.link, 50, 5)
                   .value();
        w.add_climber(rope.back(), c.mass_kg).value();
    }
    // Steps 3 s at dt: the deepest any link centre went into the rock whose
    // face runs down from the lip to its foot at (foot_x, 0).
    double deepest_link_in_rock(double dt, double foot_x) {
        double deepest = 0;
        for (int k = 0; k < int(std::lround(3.0 / dt)); ++k) {
            w.step(dt).value();
            for (const Point3& p : w.get_rope_positions()) deepest = std::max(deepest, depth_in_rock(p, foot_x));
        }
        return deepest;
    }
    // How far inside the top's edges any link, or the gap of any joint,
    // crosses the top's plane y = 10 from more than a centimetre on one side
    // to more than one on the other; -1 for none.
    double deepest_crossing_of_top(double link) const {
        const auto inside = [](const Vector3& p) { return std::min({-p.x(), p.x() + 3, 2 - std::abs(p.z())}); };
        const auto crossing = [&](const Vector3& a, const Vector3& b) {
            const double ha = a.y() - 10, hb = b.y() - 10;
            if (!((ha < -0.01 && hb > 0.01) || (ha > 0.01 && hb < -0.01))) return -1.0;
            return double(inside(a + (b - a) * Real(ha / (ha - hb))));
        };
        double deepest = -1;
        Vector3 previous_lower = Vector3::Zero();
        for (int i = 0; i < n; ++i) {
            const Pose& pose = w.bodies[rope[std::size_t(i)]].position();
            const Vector3 upper = pose.transform_point(Vector3(0, Real(link / 2), 0));
            const Vector3 lower = pose.transform_point(Vector3(0, Real(-link / 2), 0));
            deepest = std::max(deepest, crossing(upper, lower));
            if (i > 0) deepest = std::max(deepest, crossing(previous_lower, upper));
            previous_lower = lower;
        }
        return deepest;
    }
    World w{9.81};
    int n;
    std::vector<RigidBodyHandle> rope;
};

class RopeOverEdge : public ::testing::TestWithParam<Case> {};

TEST_P(RopeOverEdge, LinksStayOnTheRockAndTheClimberHangsWhereTheRopeAllows) {
    const Case& c = GetParam();
    LaidOverLip scene(c);
    World& w = scene.w;
    const int n = scene.n;

    // No link centre more than 2 cm inside the rock at any step (none inside
    // over 0.1, 0.25 and 0.5 m links, 5 to 120 kg, both meshes' orders and
    // windings and the folded mesh; contacts at 1,000 Hz let 0.1 m links
    // under 120 kg 2.2 cm in).
    EXPECT_LE(scene.deepest_link_in_rock(c.dt, 0), 0.02);

    // The rope's end, where the climber hangs from, is where the rope
    // allows: along the top at its radius to the lip and straight down the
    // face, stretched as the links hanging under the lip are stretched. No
    // straight link from the top to the face passes outside a convex lip, so
    // the chain cannot cut the corner; it turns at a joint, and the first
    // joint past the lip lies (k + 1/2) link lengths from the fixed link's
    // centre, up to a link length beyond the lip: the rope may stand off the
    // face by that much.
    const std::vector<Point3> at = w.get_rope_positions();
    double spacing = 0;
    int hanging = 0;
    for (std::size_t k = 0; k + 1 < at.size(); ++k) {
        if (at[k][0] > 0 && at[k][1] < 10 - c.link && at[k + 1][0] > 0) {
            spacing += std::hypot(at[k + 1][0] - at[k][0], at[k + 1][1] - at[k][1], at[k + 1][2] - at[k][2]);
            ++hanging;
        }
    }
    ASSERT_GT(hanging, 0);
    const double stretch = spacing / (hanging * c.link);
    const double beyond_lip = (n - 1.5) * c.link * stretch - (1.5 - c.link / 2 + kRadius);
    const double allowed = 10 + kRadius - beyond_lip;
    const double tolerance = 0.05 + 0.01 * beyond_lip;
    const double joint_past_lip = (std::ceil(1.5 / c.link - 0.5) + 0.5) * c.link - 1.5;
    const double end = at.back()[1];
    EXPECT_GE(end, allowed - tolerance);
    EXPECT_LE(end, allowed + joint_past_lip + tolerance);
    // And the climber under it, off the face.
    EXPECT_LT(w.climber_position()[1], end);
    EXPECT_GT(w.climber_position()[0], 0);
}

INSTANTIATE_TEST_SUITE_P(
    RockAndRope, RopeOverEdge,
    ::testing::Values(Case{"two_meshes_tenth_metre_links_80_kg", {kTop, kFace}, 0.1, 80, 1.0 / 240},
                      Case{"folded_mesh_wound_back_tenth_metre_links_120_kg", {reversed(kFold)}, 0.1, 120, 1.0 / 480},
                      Case{"top_wound_back_quarter_metre_links_120_kg", {reversed(kTop), kFace}, 0.25, 120, 1.0 / 120},
                      Case{"face_first_quarter_metre_links_5_kg", {kFace, kTop}, 0.25, 5, 1.0 / 480},
                      Case{"folded_mesh_half_metre_links_120_kg", {kFold}, 0.5, 120, 1.0 / 240}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A lip that is not square: the face under it overhangs (its foot 3 m in
// under the top, or 5.77 m: 30 degrees past plumb) or leans back as a slab
// (its foot 2 or 5 m out). The rope hangs free from an overhanging lip, or
// lies on the slab.
struct SlopedLip {
    const char* name;
    double foot_x;
    double link;
    double mass_kg;
    double dt;
};

class RopeOverSlopedLip : public ::testing::TestWithParam<SlopedLip> {};

TEST_P(RopeOverSlopedLip, LinksStayOnTheRock) {
    const SlopedLip& c = GetParam();
    const auto foot = Real(c.foot_x);
    const Mesh face{{0, 10, -2}, {foot, 0, -2}, {foot, 0, 2}, {0, 10, 2}};
    LaidOverLip scene(Case{c.name, {kTop, face}, c.link, c.mass_kg, c.dt});
    World& w = scene.w;

    // No link centre more than 2 cm inside the rock at any step (with
    // contacts at 1,000 Hz 0.1 m links under 120 kg sank 22 cm into the
    // overhanging lip from 1.2 s on and 2.4 cm into the slab's from 2.8 s).
    EXPECT_LE(scene.deepest_link_in_rock(c.dt, c.foot_x), 0.02);
    EXPECT_LT(depth_in_rock(w.climber_position(), c.foot_x), 0);
}

INSTANTIATE_TEST_SUITE_P(
    RockAndRope, RopeOverSlopedLip,
    ::testing::Values(SlopedLip{"overhang_tenth_metre_links_120_kg", -3, 0.1, 120, 1.0 / 480},
                      SlopedLip{"thirty_degrees_past_plumb_tenth_metre_links_120_kg", -5.7735, 0.1, 120, 1.0 / 120},
                      SlopedLip{"overhang_quarter_metre_links_80_kg", -3, 0.25, 80, 1.0 / 120},
                      SlopedLip{"slab_tenth_metre_links_120_kg", 2, 0.1, 120, 1.0 / 240},
                      SlopedLip{"flat_slab_half_metre_links_120_kg", 5, 0.5, 120, 1.0 / 480}),
    [](const ::testing::TestParamInfo<SlopedLip>& info) { return std::string(info.param.name); });

// A sheet inside the rock on the lip: a face at 60 degrees below the top,
// under it, met by the lip with the top and the plumb face. The lip joins
// the top and the plumb face whichever came first, so the rope is held as
// by the two alone. (Joined first to the top or the face, the inner sheet
// held the lip, and the rope's links went 7 cm into the rock.)
class RopeOverLipWithASheetInside : public ::testing::TestWithParam<Case> {};

TEST_P(RopeOverLipWithASheetInside, LinksStayOnTheRock) {
    const Case& c = GetParam();
    LaidOverLip scene(c);
    EXPECT_LT(scene.deepest_link_in_rock(c.dt, 0), 0.02);
}

const Mesh kSixtyUnder{{0, 10, -2}, {-5.7735027f, 0, -2}, {-5.7735027f, 0, 2}, {0, 10, 2}};

INSTANTIATE_TEST_SUITE_P(
    AddedInOrder, RopeOverLipWithASheetInside,
    ::testing::Values(Case{"sheet_top_face", {kSixtyUnder, kTop, kFace}, 0.1, 80, 1.0 / 240},
                      Case{"face_sheet_top", {kFace, kSixtyUnder, kTop}, 0.1, 80, 1.0 / 240}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A sheet from the lip back under the top at a sharp fold: a flake, a thin
// roof, the top's copy tilted down about the lip. The climber drops over
// the lip and swings in under the sheet; the rope bent back round the fold
// by nearly half a turn stays on the rock, whichever came first. (The fold
// alone, without the top's nose, let the rope through the top up to 0.8 m
// behind the lip, and its links up to 7 cm into the rock.)
struct SheetUnderLip {
    const char* name;
    double degrees;
    // The top's copy rather than a face joined under the lip.
    bool copy;
    bool sheet_first;
};

class RopeOverASharpLip : public ::testing::TestWithParam<SheetUnderLip> {};

TEST_P(RopeOverASharpLip, LinksStayOnTheRock) {
    const SheetUnderLip& sheet = GetParam();
    const double c = std::cos(sheet.degrees * std::numbers::pi / 180);
    const double s = std::sin(sheet.degrees * std::numbers::pi / 180);
    const auto bx = Real(-3 * c), by = Real(10 - 3 * s);
    const Mesh under = sheet.copy ? Mesh{{bx, by, -2}, {0, 10, -2}, {0, 10, 2}, {bx, by, 2}}
                                  : Mesh{{0, 10, -2}, {0, 10, 2}, {bx, by, 2}, {bx, by, -2}};
    const Case rock{sheet.name, sheet.sheet_first ? std::vector<Mesh>{under, kTop} : std::vector<Mesh>{kTop, under},
                    0.1, 80, 1.0 / 240};
    LaidOverLip scene(rock);
    // Inside the wedge between the top and the sheet.
    const auto depth = [&](const Point3& p) {
        const double above_sheet = -s * p[0] + c * (p[1] - 10);
        return std::min({10 - double(p[1]), above_sheet, -double(p[0]), 2 - std::abs(double(p[2]))});
    };
    double deepest = 0, crossing = -1, least_x = 0;
    for (int k = 0; k < int(std::lround(3.0 / rock.dt)); ++k) {
        scene.w.step(rock.dt).value();
        least_x = std::min(least_x, double(scene.w.climber_position()[0]));
        for (const Point3& p : scene.w.get_rope_positions()) deepest = std::max(deepest, depth(p));
        crossing = std::max(crossing, scene.deepest_crossing_of_top(rock.link));
    }
    EXPECT_LT(deepest, 0.02);
    // Nowhere through the top behind the nose.
    EXPECT_LT(crossing, 0.1);
    // He did swing in under the sheet.
    EXPECT_LT(least_x, -1.0);
}

INSTANTIATE_TEST_SUITE_P(
    SheetAndOrder, RopeOverASharpLip,
    ::testing::Values(SheetUnderLip{"flake_3_degrees_flake_first", 3, false, true},
                      SheetUnderLip{"flake_3_degrees_top_first", 3, false, false},
                      SheetUnderLip{"flake_45_degrees_flake_first", 45, false, true},
                      SheetUnderLip{"copy_8_degrees_copy_first", 8, true, true}),
    [](const ::testing::TestParamInfo<SheetUnderLip>& info) { return std::string(info.param.name); });

// The top alone: a climber dropping over its lip swings in under it, and
// the rope round the lip is bent back by up to half a turn. No link crosses
// the top's plane inside the top, nor does the gap of a joint: two links
// that meet at a joint inside the top lie on one side of it. (Round the
// knife edge of a sheet the joint at the lip slipped in under the rope's
// load, and the rope ran through the sheet to its fixed end.)
class RopeOverLipOverAir : public ::testing::TestWithParam<Case> {};

TEST_P(RopeOverLipOverAir, PassesNowhereThroughTheTop) {
    const Case& c = GetParam();
    LaidOverLip scene(c);
    World& w = scene.w;

    double deepest = -1;
    double least_x = 0;
    for (int k = 0; k < int(std::lround(3.0 / c.dt)); ++k) {
        w.step(c.dt).value();
        least_x = std::min(least_x, w.climber_position()[0]);
        deepest = std::max(deepest, scene.deepest_crossing_of_top(c.link));
    }
    EXPECT_LT(deepest, 0.02);
    // He did swing in under the top.
    EXPECT_LT(least_x, -1.0);
}

INSTANTIATE_TEST_SUITE_P(
    LinkAndLoad, RopeOverLipOverAir,
    ::testing::Values(Case{"tenth_metre_links_80_kg", {kTop}, 0.1, 80, 1.0 / 240},
                      Case{"tenth_metre_links_120_kg_wound_back", {reversed(kTop)}, 0.1, 120, 1.0 / 480},
                      Case{"quarter_metre_links_120_kg", {kTop}, 0.25, 120, 1.0 / 120},
                      Case{"half_metre_links_80_kg", {kTop}, 0.5, 80, 1.0 / 240},
                      Case{"half_metre_links_5_kg", {kTop}, 0.5, 5, 1.0 / 480},
                      // Its noses decided on the lip at their own scale, the
                      // lip's slivers tilted by tens of degrees: the rope
                      // stays on the rock as over the exact lip.
                      Case{"lip_measured_5_mm_up", {measured_top(250, 0.005, true, 1)}, 0.1, 80, 1.0 / 240},
                      Case{"lip_measured_3_mm_along", {measured_top(250, 0.003, false, 2)}, 0.1, 120, 1.0 / 240}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::world
