// The ends of the noses' edges (nose_ends.hpp), kept as noses come and go
// rather than gathered at each fitting: after any run of adds and fittings
// they are exactly the ends of the noses there are, each under its place.
#include "square_top.hpp"
#include "world/terrain/nose_ends.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Point3>;

// Squares of a 6 m top cut k x k, a face under one lip, and a far square.
std::vector<Mesh> meshes(int k) {
    std::vector<Mesh> out = test::square_top(k);
    out.push_back({{3, 10, -3}, {3, 0, -3}, {3, 0, 3}, {3, 10, 3}});
    out.push_back({{20, 10, 0}, {21, 10, 0}, {21, 10, 1}, {20, 10, 1}});
    return out;
}

void expect_ends_of_noses(const World& w) {
    const Terrain& terrain = w.terrain;
    std::vector<NoseEnds::Entry> expected;
    for (std::size_t i = 0; i < terrain.noses().size(); ++i) {
        for (const TerrainEdge& e : terrain.noses()[i].edges) {
            const TerrainTriangle& tri = terrain.surfaces().triangle(e.triangle);
            expected.emplace_back(key_of(tri.corners[e.edge]), std::uint32_t(i));
            expected.emplace_back(key_of(tri.corners[(e.edge + 1) % 3]), std::uint32_t(i));
        }
    }
    std::vector<NoseEnds::Entry> kept = terrain.nose_ends().entries();
    std::sort(expected.begin(), expected.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected);
    // Each is found at its point.
    for (const auto& [key, place] : expected) {
        const Vector3 p(std::bit_cast<Real>(key[0]), std::bit_cast<Real>(key[1]), std::bit_cast<Real>(key[2]));
        const auto at = terrain.nose_ends().at(p);
        EXPECT_TRUE(std::any_of(at.begin(), at.end(), [&](const NoseEnds::Entry& e) { return e.second == place; }));
    }
}

TEST(NoseEnds, AreTheEndsOfTheNosesThereAreAfterEveryAddAndFitting) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::vector<Mesh> all = meshes(4);
        std::shuffle(all.begin(), all.end(), std::mt19937(seed));
        World w(9.81);
        for (std::size_t i = 0; i < all.size(); ++i) {
            w.add_static_mesh(all[i], 0.5).value();
            expect_ends_of_noses(w);
            // Fitted now and then, between adds, as steps do.
            if (i % 5 == 4) {
                w.step(1.0 / 240).value();
                expect_ends_of_noses(w);
            }
        }
        w.step(1.0 / 240).value();
        expect_ends_of_noses(w);
    }
}

}  // namespace
}  // namespace corvane::world
