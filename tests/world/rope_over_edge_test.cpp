// A loaded rope over the lip of a ledge stays on the rock: a ledge's top
// (y = 10, -3 < x < 0) and the rock face under its lip (x = 0), as two
// meshes or one folded mesh, each wound either way; the rope laid on the top
// from its fixed first link at x = -1.5 to 2 m past the lip, a climber on its
// end dropping over the lip.
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Point3>;

const Mesh kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const Mesh kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};
const Mesh kFold{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}, {-3, 10, 2}, {-3, 10, -2}};

Mesh reversed(Mesh m) {
    std::reverse(m.begin() + 1, m.end());
    return m;
}

constexpr double kRadius = 0.0055;

struct Case {
    const char* name;
    std::vector<Mesh> rock;
    double link;
    double mass_kg;
    double dt;
};

class RopeOverEdge : public ::testing::TestWithParam<Case> {};

TEST_P(RopeOverEdge, LinksStayOnTheRockAndTheClimberHangsWhereTheRopeAllows) {
    const Case& c = GetParam();
    World w(9.81);
    for (const Mesh& m : c.rock) w.add_static_mesh(m, 0.5).value();
    const int n = int(std::lround(3.5 / c.link));
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({-1.5, 10 + kRadius, 0}, {-1.5 + (n - 1) * c.link, 10 + kRadius, 0}, (n - 0.5) * c.link,
                   0.065, c.link, 50, 5)
            .value();
    w.add_climber(rope.back(), c.mass_kg).value();

    // No link centre more than 2 cm inside the rock at any step.
    double deepest = 0;
    for (int k = 0; k < int(std::lround(3.0 / c.dt)); ++k) {
        w.step(c.dt).value();
        for (const Point3& p : w.get_rope_positions()) {
            if (p[0] < 0 && p[1] < 10) deepest = std::max(deepest, std::min(-p[0], 10 - p[1]));
        }
    }
    EXPECT_LE(deepest, 0.02);

    // The rope's end, where the climber hangs from, is where the rope
    // allows: along the top at its radius to the lip and straight down the
    // face, stretched as the links hanging under the lip are stretched. A
    // chain cannot wrap a sharp edge: a link over the lip may cut the
    // corner by up to (sqrt 2 - 1) link lengths, or hold the rope off the
    // rock by up to one.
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
    const double end = at.back()[1];
    EXPECT_GE(end, allowed - (std::sqrt(2.0) - 1) * c.link - tolerance);
    EXPECT_LE(end, allowed + c.link);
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

}  // namespace
}  // namespace corvane::world
