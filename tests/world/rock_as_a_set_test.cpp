// The rock is the set of its meshes: the same meshes added in any order,
// each wound either way round its first vertex, step to the same bits; and
// a face given in strips is rounded along its top edge as the whole face.
#include "engine_digests.hpp"
#include "geometry/shape/capsule.hpp"
#include "world/terrain/noses.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Point3>;

// Rock and what hangs on it: a rope laid from `start` to `end` with a
// climber on its last link.
struct SetScene {
    std::string name;
    std::vector<Mesh> rock;
    Point3 start;
    Point3 end;
    double length;
    double link;
};

// The same polygon wound the other way round its first vertex.
Mesh wound_back(Mesh m) {
    std::reverse(m.begin() + 1, m.end());
    return m;
}

// A second of steps; a quarter under the address sanitizer, which runs
// some twenty times slower (the arrangements part within the first steps).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSteps = 60;
#else
constexpr int kSteps = 240;
#endif

std::uint64_t digest(const SetScene& s, const std::vector<Mesh>& rock) {
    World w(9.81);
    for (const Mesh& m : rock) w.add_static_mesh(m, 0.5).value();
    const auto rope = w.add_rope(s.start, s.end, s.length, 0.065, s.link, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
    return test::digest_of_world_steps(w, kSteps);
}

// A ledge's top with a plumb face under its lip, a rope laid on the top
// and pulled over the lip; a groove of two faces meeting along a plumb line,
// a rope hanging into it midway between them (the climber at its end faces
// the nearer face: here both are as near); a flake from the lip back under
// the top.
const std::vector<SetScene> kScenes{
    {"a lip",
     {{{-5, 10, -3}, {-5, 10, 3}, {0, 10, 3}, {0, 10, -3}}, {{0, 10, -3}, {0, 10, 3}, {0, 4, 3}, {0, 4, -3}}},
     {-3, 10.0055, 0},
     {1.5, 10.0055, 0},
     4.5,
     0.25},
    {"a groove",
     {{{0, 10, 0}, {0, 0, 0}, {-2, 0, 2}, {-2, 10, 2}}, {{0, 10, 0}, {-2, 10, -2}, {-2, 0, -2}, {0, 0, 0}}},
     {-0.3, 9.5, 0},
     {-0.3, 6.5, 0},
     3,
     0.25},
    {"a flake",
     {{{-5, 10, -3}, {-5, 10, 3}, {0, 10, 3}, {0, 10, -3}}, {{0, 10, -3}, {0, 10, 3}, {-3, 9.4, 3}, {-3, 9.4, -3}}},
     {-3, 10.0055, 0},
     {1.5, 10.0055, 0},
     4.5,
     0.25},
};

TEST(RockAsASet, TheSameMeshesInAnyOrderAndWindingStepToTheSameBits) {
    for (const SetScene& s : kScenes) {
        SCOPED_TRACE(s.name);
        const std::uint64_t as_listed = digest(s, s.rock);
        ASSERT_NE(as_listed, 0u);
        std::vector<Mesh> reversed(s.rock.rbegin(), s.rock.rend());
        std::vector<Mesh> wound;
        for (const Mesh& m : s.rock) wound.push_back(wound_back(m));
        std::vector<Mesh> both(wound.rbegin(), wound.rend());
        EXPECT_EQ(digest(s, reversed), as_listed) << "added in the other order";
        EXPECT_EQ(digest(s, wound), as_listed) << "each wound the other way";
        EXPECT_EQ(digest(s, both), as_listed) << "the other order, each wound the other way";
    }
}

// The rounds along the free top edge of a plumb face (x = 0, y from 0 to
// 10, z from -2 to 2) after the first step, each as the ends of its axis.
std::vector<std::array<Vector3, 2>> top_rounds(const std::vector<Mesh>& face) {
    World w(9.81);
    for (const Mesh& m : face) w.add_static_mesh(m, 0.5).value();
    w.step(1.0 / 240).value();
    std::vector<std::array<Vector3, 2>> rounds;
    for (const TerrainNose& nose : w.terrain.noses()) {
        const dynamics::Collider& c = w.colliders[nose.collider];
        const auto* capsule = c.shape->downcast<geometry::Capsule>();
        std::array<Vector3, 2> ends{c.position.transform_point(capsule->segment.a),
                                    c.position.transform_point(capsule->segment.b)};
        if (lexicographically_less(ends[1], ends[0])) std::swap(ends[0], ends[1]);
        rounds.push_back(ends);
    }
    return rounds;
}

// Cut into strips side by side, each strip's top edge was rounded alone and
// held 15 cm short of the next strip as of another sheet: a gap of 30 cm in
// the round at every cut, where a rope pulled over the top met the sheet's
// knife edge.
TEST(RockAsASet, AFaceInStripsIsRoundedAlongItsTopAsTheWholeFace) {
    const Mesh whole{{0, 0, -2}, {0, 10, -2}, {0, 10, 2}, {0, 0, 2}};
    const auto expected = top_rounds({whole});
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_NEAR(expected[0][0].z(), -2, 1e-5);
    EXPECT_NEAR(expected[0][1].z(), 2, 1e-5);
    for (const int strips : {2, 3, 5}) {
        SCOPED_TRACE(::testing::Message() << strips << " strips");
        std::vector<Mesh> face;
        for (int k = 0; k < strips; ++k) {
            const double z0 = -2 + 4.0 * k / strips, z1 = -2 + 4.0 * (k + 1) / strips;
            face.push_back({{0, 0, z0}, {0, 10, z0}, {0, 10, z1}, {0, 0, z1}});
        }
        EXPECT_EQ(top_rounds(face), expected);
    }
}

// A rope hung down a groove close in to its top corner, where the rounds
// along the faces' top edges end short of the corner: planned with the
// first face alone, that face's round ran on into the corner until the next
// step fitted it again, and the rope, built before that step, was refused
// as through it (or, laid through a gap the fitting closed, thrown out of it
// with energy it never had).
TEST(RockAsASet, ABodyBuiltBeforeTheFirstStepMeetsTheRockAsFitted) {
    const Mesh left{{0, 10, 0}, {0, 0, 0}, {-2, 0, 2}, {-2, 10, 2}};
    const Mesh right{{0, 10, 0}, {-2, 10, -2}, {-2, 0, -2}, {0, 0, 0}};
    for (const bool left_first : {true, false}) {
        SCOPED_TRACE(left_first ? "left face first" : "right face first");
        World w(9.81);
        w.add_static_mesh(left_first ? left : right, 0.5).value();
        w.add_static_mesh(left_first ? right : left, 0.5).value();
        const auto rope = w.add_rope({-0.05, 10.3, 0}, {-0.05, 8, 0}, 2.3, 0.065, 0.1, 50, 5);
        ASSERT_TRUE(rope.ok()) << rope.refusal().message;
        for (int k = 0; k < 60; ++k) ASSERT_TRUE(w.step(1.0 / 240).ok());
    }
}

}  // namespace
}  // namespace corvane::world
