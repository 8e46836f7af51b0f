// Far from the origin single precision spaces positions tens of micrometres
// apart (0.5 mm at 4.6 km, 1 mm past 8 km), and a substep of 1/6720 s moves
// a body slower than a few metres a second by less than half that: rounded
// away substep after substep, a climber dropped on his rope 9 km out stood
// still while his velocity grew, and swung 13 cm short of where he swings at
// the origin in half a second. The substeps carry what the rounding drops
// into the next.
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::world {
namespace {

// The climber's move over 0.5 s of a rope of 0.1 m links laid level from a
// fixed first link at `at`, 80 kg on its end, released.
Point3 swing_from(const Point3& at) {
    World w(9.81);
    const auto links = w.add_rope(at, {at[0] + 2, at[1], at[2]}, 2.05, 0.065, 0.1, 50, 5);
    EXPECT_TRUE(links.ok());
    EXPECT_TRUE(w.add_climber(links.value().back(), 80).ok());
    const Point3 start = w.climber_position();
    for (int k = 0; k < 60; ++k) w.step(1.0 / 120).value();
    const Point3 end = w.climber_position();
    return {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
}

TEST(FarFromTheOrigin, ARopeSwingsAsItDoesAtTheOrigin) {
    const Point3 near = swing_from({0, 10, 0});
    // He drops over a metre in the half second.
    ASSERT_LT(near[1], -1.0);
    for (const Point3& at : {Point3{900, 510, -300}, Point3{4140, 2310, -1380}, Point3{8100, 4510, -2700}}) {
        SCOPED_TRACE(::testing::Message() << "laid from (" << at[0] << ", " << at[1] << ", " << at[2] << ")");
        const Point3 far = swing_from(at);
        EXPECT_LT(std::hypot(far[0] - near[0], far[1] - near[1], far[2] - near[2]), 0.03);
    }
}

}  // namespace
}  // namespace corvane::world
