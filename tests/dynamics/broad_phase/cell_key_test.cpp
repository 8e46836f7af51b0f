/*
 * Checks the grid arithmetic that places boxes in layers. cell_coordinate floors a coordinate over
 * a cell width and clamps the result to plus or minus kCellLimit. region_bounds turns a cell key
 * and a width into that cell's box, and fits_grid says whether a box lies inside a layer's
 * reachable grid. A randomized check confirms that a fine region always overlaps the coarser
 * region that holds its centre, even near the clamped edge.
 */
#include "dynamics/broad_phase/cell_key.hpp"

#include "dynamics/broad_phase/sap_layer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace corvane::dynamics {
namespace {

// Infinite inputs must clamp the same way that finite overflowing quotients do.
constexpr Real kInf = std::numeric_limits<Real>::infinity();

TEST(CellKey, FloorOfTheQuotientSaturatingAtTheGridEdge) {
    struct Case {
        Real c, width;
        std::int32_t cell;
    };
    // 2.5 / 1 floors to 2, and -0.5 / 1 floors to -1, not 0, so this is floor rather than
    // truncation. 0.3 / 0.2 = 1.5 gives 1. With a zero width, 5 / 0 is +inf and clamps to the
    // limit, and NaN quotients give 0.
    const Case cases[] = {
        {2.5f, 1, 2},          {-0.5f, 1, -1},        {-1, 1, -1},
        {24.9f, 25, 0},        {25, 25, 1},           {0.3f, 0.2f, 1},
        {1e12f, 1, kCellLimit}, {-1e12f, 1, -kCellLimit}, {1e30f, 0.04f, kCellLimit},
        {5, 0, kCellLimit},    {-5, 0, -kCellLimit},  {0, 0, 0},  // 0 / 0 is NaN
        {kInf, 1, kCellLimit}, {-kInf, 1, -kCellLimit},
        {std::numeric_limits<Real>::quiet_NaN(), 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cell_coordinate(c.c, c.width), c.cell) << c.c << " / " << c.width;
    }
}

TEST(CellKey, CellBoundsAndTheGridsReach) {
    // Each corner is the key times the width: on x, -3 * 5 = -15 up to -10, and on z, 2 * 5 = 10
    // up to 15.
    const geometry::Aabb cell = region_bounds({-3, 0, 2}, 5);
    EXPECT_EQ(cell.mins, Vector3(-15, 0, 10));
    EXPECT_EQ(cell.maxs, Vector3(-10, 5, 15));

    const auto at = [](Real x) { return geometry::Aabb{{x, 0, 0}, {x + 1, 1, 1}}; };
    // The reach grows with the width: a box at 6e5 lies past the 1-wide grid but inside the 5-wide
    // one.
    EXPECT_TRUE(fits_grid(at(5e5f), 1));
    EXPECT_FALSE(fits_grid(at(6e5f), 1));
    EXPECT_TRUE(fits_grid(at(6e5f), 5));
    EXPECT_FALSE(fits_grid(at(-1e30f), 5));
    // A zero-wide layer (point-sized boxes) holds only the origin.
    EXPECT_TRUE(fits_grid({Vector3::Zero(), Vector3::Zero()}, 0));
    // At width zero, a point only 1e-3 from the origin already falls outside.
    EXPECT_FALSE(fits_grid({Vector3::Constant(1e-3f), Vector3::Constant(1e-3f)}, 0));
}

// A region registers in the coarser region that holds its centre, and is
// merged into that region's axes: the two must overlap, however far out the
// cell and whatever the two layers' depths.
TEST(CellKey, EveryRegionOverlapsTheCoarserRegionOfItsCentre) {
    // A fixed seed makes any failing case reproducible.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> anywhere(-kCellLimit, kCellLimit);
    // Draws keys within 4000 cells of the limit, where clamping could pull the host cell away from
    // the region.
    std::uniform_int_distribution<std::int32_t> near_edge(kCellLimit - 4000, kCellLimit);
    for (int fine = -12; fine <= 12; ++fine) {
        for (int coarse = fine + 1; coarse <= fine + 8; ++coarse) {
            const SapLayer child = SapLayer::create(0, static_cast<std::int8_t>(fine));
            const SapLayer parent = SapLayer::create(1, static_cast<std::int8_t>(coarse));
            for (int n = 0; n < 400; ++n) {
                // Even draws come from the whole range; odd draws alternate between the positive
                // and negative edge.
                const std::int32_t k = n % 2 == 0 ? anywhere(rng) : (n % 4 == 1 ? 1 : -1) * near_edge(rng);
                // The y and z keys differ from x, so all three axes are exercised independently.
                const geometry::Aabb region = region_bounds({k, -k, k / 3}, child.region_width);
                const geometry::Aabb host = region_bounds(parent.cell_of(region.center()), parent.region_width);
                ASSERT_TRUE(host.intersects(region)) << "cell " << k << ", depths " << fine << " / " << coarse;
            }
        }
    }
}

}  // namespace
}  // namespace corvane::dynamics
