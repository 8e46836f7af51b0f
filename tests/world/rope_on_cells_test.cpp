// A rope laid resting on a top given as many cells, before the world's
// first step: the rope's links are made before the cells are joined into
// the rock they meet, so each link is the first of its pairs with the rock.
// Far from the origin, such a pair's contacts once drifted a little each
// step towards "clear", and the rope fell through the top it lay on.
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::world {
namespace {

struct Placement {
    const char* name;
    double height_m;
};

class RopeLaidOnCells : public ::testing::TestWithParam<Placement> {};

// 15 x 15 cells of 0.2 m at `height_m`, each split into two triangles, a
// rope of 0.1 m links laid level 2.6 mm clear of them, frictionless: it
// settles onto the top and lies still.
TEST_P(RopeLaidOnCells, BeforeTheFirstStepLiesStillOnTheTop) {
    const double y = GetParam().height_m, cell = 0.2, half = 1.5, radius = 0.005;
    World w(9.81);
    for (int i = 0; i < 15; ++i) {
        for (int j = 0; j < 15; ++j) {
            const auto c = [&](int di, int dj) { return Point3{(i + di) * cell - half, y, (j + dj) * cell - half}; };
            ASSERT_TRUE(w.add_static_mesh({c(0, 0), c(0, 1), c(1, 1)}, 0).ok());
            ASSERT_TRUE(w.add_static_mesh({c(0, 0), c(1, 1), c(1, 0)}, 0).ok());
        }
    }
    const double laid = y + radius + 0.0005 + 0.0026;
    ASSERT_TRUE(w.add_rope({-1.2, laid, -0.13}, {1.2, laid, -0.13}, 2.45, 0.065, 0.1, 50, 5).ok());
    const double dt = 1.0 / 120;
    double lowest = laid, fastest = 0;
    for (int k = 0; k < 60; ++k) {
        ASSERT_TRUE(w.step(dt).ok());
        for (const RigidBodyHandle h : w.rope_links) {
            lowest = std::min(lowest, double(w.translation_of(h).y()) - y);
            fastest = std::max(fastest, double(norm(w.bodies.get(h)->velocity.linear)));
        }
    }
    // A link resting on the top has its centre a radius above it.
    EXPECT_GE(lowest, radius - 0.001);
    // Dropped 2.6 mm, a link lands at 0.23 m/s.
    EXPECT_LE(fastest, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Heights, RopeLaidOnCells,
                         ::testing::Values(Placement{"near_the_origin", 10}, Placement{"one_kilometre_up", 1000}),
                         [](const ::testing::TestParamInfo<Placement>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::world
