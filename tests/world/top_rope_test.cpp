// A top rope's bolt over a ledge's lip (terrain_scenes.hpp): the rope runs
// from its fixed first link over the top, through the bolt, over the lip and
// down to the climber hanging on its end. Nothing on the rock can pull the
// rope towards the bolt harder than he and the rope hanging past the lip
// weigh: a frictionless lip passes the tension on, friction only holds some
// of it back. So the bolt reads at most that weight, and the rope on the top
// stretches no more than where it hangs free. bench/world_terrain_bench.cpp
// (part "toprope") runs the sweep of link lengths, bolts and frictions.
#include "terrain_scenes.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace corvane::world::test {
namespace {

// The rope's hanging weight in the bolt's read-out, allowing for the
// swing's and the solver's wobble.
constexpr double kMostBoltLoad = 1.05;
// Link lengths: the solver's stretch wobbles by a few tenths of a percent.
constexpr double kStretchSlack = 0.005;

// The bolt's mean over seconds 5 to 8, by which the climber has dropped
// over the lip and hangs, in hanging weights.
double bolt_once_hanging(TopRope& scene) {
    const std::vector<double> by_second = scene.bolt_by_second(8);
    return std::accumulate(by_second.begin() + 5, by_second.end(), 0.0) / 3;
}

// Over a sharp frictionless lip the rope's rigid links let the rock push the
// bend towards the face, holding twice his weight on the top: the bolt read
// 1.8 W and the rope on the top stretched as under that.
TEST(TopRopeOverALip, AFrictionlessLipPassesTheTensionOnUnchanged) {
    TopRope scene(0.1, 1.05, 0);
    EXPECT_LE(bolt_once_hanging(scene), kMostBoltLoad);
    EXPECT_LE(scene.spacing_on_top(), scene.spacing_hanging() + kStretchSlack)
        << "on the top " << scene.spacing_on_top() << ", hanging " << scene.spacing_hanging();
}

// The lip turned about the vertical, the bolt at each of its places, on
// frictionless and rough rock.
TEST(TopRopeOverALip, TheBoltReadsAtMostTheHangingWeightWhereverItIsAndHoweverTheLipRuns) {
    for (const unsigned seed : {2u}) {
        std::mt19937 random(seed);
        const double turn = std::uniform_real_distribution<double>(-180, 180)(random);
        const double bolt = std::vector<double>{0.65, 1.05, 1.55}[std::uniform_int_distribution<int>(0, 2)(random)];
        const double friction = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 0.0 : 0.6;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": lip turned " << turn << " deg, bolt " << bolt
                                          << " m, friction " << friction);
        TopRope scene(0.1, bolt, friction, turn);
        EXPECT_LE(bolt_once_hanging(scene), kMostBoltLoad);
        EXPECT_LE(scene.spacing_on_top(), scene.spacing_hanging() + kStretchSlack);
    }
}

}  // namespace
}  // namespace corvane::world::test
