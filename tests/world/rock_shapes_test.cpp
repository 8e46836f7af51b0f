// Rock of other shapes than a ledge's lip (terrain_scenes.hpp): a climber
// caught over the apex of a ridge, and a rope laid down a groove (an inside
// corner) with its climber hanging in it. bench/world_terrain_bench.cpp
// runs these scenes over more links, masses, falls and dts.
#include "terrain_scenes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace corvane::world {
namespace {

struct Ridge {
    std::string name;
    double angle_deg, past, link, mass_kg, dt;
};

class RopeCaughtOverARidge : public ::testing::TestWithParam<Ridge> {};

// The rope laid from 1.5 m down one face up over the apex and `past` m beyond
// it: the climber falls up to twice that onto the apex and is caught over it.
TEST_P(RopeCaughtOverARidge, KeepsItsLinksOnTheRockWholeAndMakesNoEnergy) {
    const Ridge& c = GetParam();
    const test::RunSeen seen = test::run_scene(test::over_a_ridge(c.angle_deg, c.link, c.past), c.mass_kg, c.dt, 4);
    EXPECT_LE(seen.deepest, 0.02);
    EXPECT_LE(seen.widest, 0.30);
    // Rounding apart: a joule is a 120 kg climber 0.85 mm higher.
    EXPECT_LE(seen.gain, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    AngleFallAndLink, RopeCaughtOverARidge,
    ::testing::Values(Ridge{"sixty_degrees_one_metre_past_half_metre_links_120_kg", 60, 1, 0.5, 120, 1.0 / 480},
                      Ridge{"ninety_degrees_two_metres_past_quarter_metre_links_120_kg", 90, 2, 0.25, 120, 1.0 / 240},
                      Ridge{"hundred_twenty_degrees_four_metres_past_tenth_metre_links_120_kg", 120, 4, 0.1, 120,
                            1.0 / 120}),
    [](const ::testing::TestParamInfo<Ridge>& info) { return info.param.name; });

// The rope's mean stretch from `from_s` to `seconds` into the run, and how
// deep its links went.
std::pair<double, double> mean_stretch_and_deepest(const test::TerrainScene& s, double mass_kg, double from_s,
                                                   double seconds) {
    double sum = 0;
    int samples = 0;
    const test::RunSeen seen = test::run_scene(s, mass_kg, 1.0 / 240, seconds, 0, [&](World& w, double t) {
        if (t < from_s) return;
        sum += test::stretch_of(w, s.link);
        ++samples;
    });
    return {sum / samples, seen.deepest};
}

// Pulled into an inside corner by his weight, a rope of near-rigid links
// stretches no more than it does hanging free: the corner carries part of
// him. 6 m of 0.25 m links under 120 kg, the mean over 4 to 8 s after he
// was hung, against the same rope hanging free. The groove's faces reach
// 5 m down its line and he hangs below them: hung in the corner, his body
// would start through both faces, which the world refuses.
TEST(RopeInAGroove, StretchesNoMoreThanHangingFree) {
    const double hanging = mean_stretch_and_deepest(test::hanging_free(0.25, 6), 120, 4, 8).first;
    struct Groove {
        double foot, opening_deg;
    };
    for (const Groove g : {Groove{5, 90}, Groove{2, 120}}) {
        SCOPED_TRACE(::testing::Message() << "foot " << g.foot << " m, opening " << g.opening_deg << " degrees");
        const test::TerrainScene groove = test::down_a_groove(g.foot, g.opening_deg, 0.25, 6, 0, 2, 5);
        const auto [in_groove, deepest] = mean_stretch_and_deepest(groove, 120, 4, 8);
        // The band docs/figures.md gives for 0.25 m links: 0.71 to 0.98 of hanging free.
        EXPECT_GE(in_groove / hanging, 0.71 * 0.95);
        EXPECT_LE(in_groove / hanging, 0.98 * 1.05);
        // Its links stay in the corner, not beyond its line.
        EXPECT_LE(deepest, 0.02);
    }
}

}  // namespace
}  // namespace corvane::world
