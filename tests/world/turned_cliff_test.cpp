// Rock of any length along its lip and turned any way about the vertical
// keeps a loaded rope on it as the short, axis-aligned rock of the other
// tests does: a ledge's top (3 m deep) and the face under its lip (10 m
// high), each one quad 2W along the lip, or cut into strips across it, in
// axes turned by psi about y (terrain_scenes.hpp). The rope is laid on the
// top from 1.5 m behind the lip to 2 m past it, a 120 kg climber (80 kg in
// one case) on its end dropping over the lip.
// Turned, a lip 30 m long let the links 23 cm into the rock and tore joints
// open to 3.6 link lengths: contacts of the long triangles came out at their
// far corners (gjk_test.cpp, epa_test.cpp). A lip 100 m long turned 45
// degrees under 80 kg spun the rope at 4e5 rad/s, tore a joint open to 2.2
// link lengths and made 4.9 kJ: a link's witness on the lip's edge read the
// wrong simplex points (epa_test.cpp, voronoi_simplex3_test.cpp).
#include "terrain_scenes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

struct Cliff {
    double half_length;  // W, m
    double turn_deg;     // psi
    double link;
    int strips;
    double mass_kg = 120;
};

std::string name_of(const ::testing::TestParamInfo<Cliff>& info) {
    const Cliff& c = info.param;
    std::string turn = std::to_string(int(c.turn_deg));
    if (c.turn_deg < 0) turn = "minus_" + turn.substr(1);
    return "half_length_" + std::to_string(int(c.half_length)) + "_turned_" + turn + "_link_" +
           std::to_string(int(std::lround(c.link * 100))) + "_cm_" + std::to_string(c.strips) + "_strips_" +
           std::to_string(int(c.mass_kg)) + "_kg";
}

class TurnedCliff : public ::testing::TestWithParam<Cliff> {};

TEST_P(TurnedCliff, KeepsTheLoadedRopeOnTheRockWholeAndMakesNoEnergy) {
    const Cliff& c = GetParam();
    const double turn = c.turn_deg * std::numbers::pi / 180, cs = std::cos(turn), sn = std::sin(turn);
    // The world's axes to the cliff's own (x out of the face, z along the lip).
    const auto cliff_of = [&](const Point3& p) { return Point3{cs * p[0] - sn * p[2], p[1], sn * p[0] + cs * p[2]}; };
    Point3 climber{0, 0, 0};
    const test::RunSeen seen =
        test::run_scene(test::turned_cliff(c.half_length, c.turn_deg, c.link, c.strips), c.mass_kg, 1.0 / 240, 3, 0,
                        [&](World& w, double) { climber = cliff_of(w.climber_position()); });
    // At most 0.5 cm inside over every case, joints at most 20 % open (the
    // 0.1 m links' at the lip).
    EXPECT_LE(seen.deepest, 0.02);
    EXPECT_LE(seen.widest, 0.30);
    // Rounding apart: a joule is a 120 kg climber 0.85 mm higher.
    EXPECT_LE(seen.gain, 1.0);
    // And he hangs under the lip, off the face.
    EXPECT_GT(climber[0], 0);
    EXPECT_LT(climber[1], 10);
}

std::vector<Cliff> cliffs() {
    std::vector<Cliff> all;
    for (const double link : {0.1, 0.25}) {
        for (const double half_length : {15.0, 30.0, 50.0}) {
            for (const double turn : {0.0, 10.0, -31.0, 45.0}) all.push_back({half_length, turn, link, 1});
        }
    }
    // Many quads along a lip turned as the worst one-quad cliff was.
    all.push_back({30, -31, 0.25, 30});
    all.push_back({50, 10, 0.1, 20});
    // The lip that spun the rope.
    all.push_back({50, 45, 0.1, 1, 80});
    return all;
}

INSTANTIATE_TEST_SUITE_P(LengthTurnAndLink, TurnedCliff, ::testing::ValuesIn(cliffs()), name_of);

}  // namespace
}  // namespace corvane::world
