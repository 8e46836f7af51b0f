// Terrain meshes joined into surfaces: which triangles share an edge, how
// each surface is oriented and how it folds, and the sides a body remembers
// following surfaces that a new mesh joins.
#include "world/terrain/sides.hpp"
#include "world/terrain/surfaces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Vector3>;

// A fan around the first vertex, as the world builds its meshes.
std::vector<std::array<std::uint32_t, 3>> fan(const Mesh& points) {
    std::vector<std::array<std::uint32_t, 3>> triangles;
    for (std::uint32_t j = 1; j + 1 < points.size(); ++j) triangles.push_back({0, j, j + 1});
    return triangles;
}

Mesh reversed(Mesh m) {
    std::reverse(m.begin() + 1, m.end());
    return m;
}

void add(TerrainSurfaces& s, const Mesh& m) {
    TerrainSurfaces::Addition a = s.plan(m, fan(m));
    (void)s.add(a);
}

// A ledge's top (y = 10, -3 < x < 0) and the rock face under its lip (x = 0):
// the rock lies at x < 0, y < 10.
const Mesh kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const Mesh kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};
// Both as one mesh folded round the lip.
const Mesh kFold{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}, {-3, 10, 2}, {-3, 10, -2}};

// Which way the surface of triangle `t` faces the air: +1 when its normals
// point out of the rock, -1 into it.
int air_side(const TerrainSurfaces& s, std::uint32_t t) {
    const TerrainTriangle& tri = s.triangle(t);
    const Vector3 centre = (tri.corners[0] + tri.corners[1] + tri.corners[2]) / 3;
    // Out of the rock: up from the top, along +x from the face.
    const Vector3 out = centre.y() > 9.999f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
    return tri.normal.dot(out) > 0 ? 1 : -1;
}

TEST(TerrainSurfaces, ATopAndTheFaceUnderItsLipAreOneSurfaceFoldedConvexOnTheAirSide) {
    struct Case {
        std::string name;
        std::vector<Mesh> meshes;
    };
    const std::vector<Case> cases = {
        {"two meshes", {kTop, kFace}},
        {"the top wound the other way", {reversed(kTop), kFace}},
        {"the face wound the other way", {kTop, reversed(kFace)}},
        {"the face first", {kFace, kTop}},
        {"one folded mesh", {kFold}},
        {"one folded mesh wound the other way", {reversed(kFold)}},
        // A millimetre is one point: a face whose lip is half a millimetre off.
        {"a face half a millimetre off", {kTop, {{0, 10.0005f, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10.0005f, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainSurfaces s;
        for (const Mesh& m : c.meshes) add(s, m);
        ASSERT_EQ(s.triangle_count(), 4u);
        const int air = air_side(s, 0);
        int lips = 0;
        for (std::uint32_t t = 0; t < 4; ++t) {
            const TerrainTriangle& tri = s.triangle(t);
            EXPECT_EQ(tri.surface, s.triangle(0).surface);
            EXPECT_EQ(air_side(s, t), air) << "triangle " << t;
            for (int k = 0; k < 3; ++k) {
                if (tri.neighbours[k] == kNoTriangle) continue;
                const TerrainTriangle& other = s.triangle(tri.neighbours[k]);
                // The fold seen from the front is the same from both sides of
                // an edge; the lip is convex from the air, the diagonals flat.
                if (tri.normal.dot(other.normal) > 0.5f) {
                    EXPECT_EQ(tri.folds[k], Fold::Flat);
                    continue;
                }
                ++lips;
                EXPECT_EQ(tri.folds[k], air > 0 ? Fold::Convex : Fold::Concave);
            }
        }
        // The lip is shared by one triangle of the top and one of the face.
        EXPECT_EQ(lips, 2);
    }
}

TEST(TerrainSurfaces, EdgesFartherApartThanAMillimetreOrMetByAThirdTriangleStayFree) {
    struct Case {
        std::string name;
        std::vector<Mesh> meshes;
        // Joined edges, counted once from each side.
        int joined_edge_ends;
    };
    const Mesh fin{{0, 10, -2}, {0, 12, -2}, {0, 12, 2}, {0, 10, 2}};
    const std::vector<Case> cases = {
        {"a face two millimetres off", {kTop, {{0.002f, 10, -2}, {0.002f, 0, -2}, {0.002f, 0, 2}, {0.002f, 10, 2}}}, 2 + 2},
        // Three faces on one edge: the two round the widest wedge meet
        // there (the fin and the face, round the air beyond the lip), the
        // third does not.
        {"a fin on the lip", {kTop, kFace, fin}, 2 + 2 + 2 + 2},
        // Degenerate triangles join nothing.
        {"a sliver of no area", {kTop, {{0, 10, -2}, {0, 10, 0}, {0, 10, 2}}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainSurfaces s;
        for (const Mesh& m : c.meshes) add(s, m);
        int ends = 0;
        for (std::uint32_t t = 0; t < s.triangle_count(); ++t) {
            for (const std::uint32_t n : s.triangle(t).neighbours) ends += n != kNoTriangle;
        }
        EXPECT_EQ(ends, c.joined_edge_ends);
    }
}

// A mesh laid over rock already there, across an edge the two share: the
// copy and the original would join there flat, and a lip they share would
// count as the middle of a face. The plan names the first such triangle and
// what it lies on; meshes that meet edge to edge, at any fold, are no copies.
TEST(TerrainSurfaces, AMeshLyingOnRockAlreadyThereIsNamedByItsPlan) {
    struct Case {
        std::string name;
        std::vector<Mesh> before;
        Mesh added;
        // The part of the added mesh, and the triangle it lies on; none when
        // it lies on nothing.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> overlap;
    };
    const Mesh beside{{0, 10, -2}, {3, 10, -2}, {3, 10, 2}, {0, 10, 2}};
    const Mesh shifted{kTop[1], kTop[2], kTop[3], kTop[0]};
    Mesh twice_round = kTop;
    twice_round.insert(twice_round.end(), {kTop[1], kTop[2]});
    const std::vector<Case> cases = {
        {"the top again", {kTop}, kTop, std::pair{0u, 0u}},
        {"the top the other way round", {kTop}, reversed(kTop), std::pair{0u, 1u}},
        {"the top from another corner", {kTop}, shifted, std::pair{0u, 0u}},
        {"the face again after the top", {kTop, kFace}, kFace, std::pair{0u, 2u}},
        // Its own triangles: parts numbered on from the terrain's triangles.
        {"a polygon round more than once", {}, twice_round, std::pair{2u, 1u}},
        {"a square beside the top", {kTop}, beside, std::nullopt},
        {"the face under the lip", {kTop}, kFace, std::nullopt},
        {"the folded mesh", {}, kFold, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainSurfaces s;
        for (const Mesh& m : c.before) add(s, m);
        const TerrainSurfaces::Addition a = s.plan(c.added, fan(c.added));
        ASSERT_EQ(a.overlap.has_value(), c.overlap.has_value());
        if (c.overlap) {
            EXPECT_EQ(a.overlap->part, c.overlap->first);
            EXPECT_EQ(a.overlap->other, c.overlap->second);
        }
    }
}

// A mesh's own vertices are one point only within rounding: a rim cut into
// edges of a fifth of a millimetre keeps every edge (the millimetre that
// joins two meshes collapsed them), and the first rim point computed again
// at a full turn still closes the fan.
TEST(TerrainSurfaces, AFinelyCutOutlineKeepsEveryEdgeAndClosesOnItsFirstPoint) {
    for (const int n : {1000, 100000}) {
        SCOPED_TRACE(n);
        Mesh disc{{0, 10, 0}};
        for (int j = 0; j <= n; ++j) {
            const double turn = 2 * std::numbers::pi * j / n;
            disc.emplace_back(Real(3 * std::cos(turn)), 10, Real(3 * std::sin(turn)));
        }
        TerrainSurfaces s;
        add(s, disc);
        ASSERT_EQ(s.triangle_count(), std::size_t(n));
        for (std::uint32_t t = 0; t < s.triangle_count(); ++t) {
            const TerrainTriangle& tri = s.triangle(t);
            // Its two sides from the centre are shared, its rim edge is free.
            EXPECT_NE(tri.neighbours[0], kNoTriangle);
            EXPECT_EQ(tri.neighbours[1], kNoTriangle);
            EXPECT_NE(tri.neighbours[2], kNoTriangle);
        }
    }
}

TEST(TerrainSurfaces, AMeshJoiningTwoSurfacesTurnsTheSmallerOneAndTheSidesRememberedOnItFollow) {
    TerrainSurfaces s;
    TerrainSides sides;
    // Two ledges' tops 1 m apart, wound opposite ways, then the strip between.
    const Mesh left{{-3, 10, -2}, {-1, 10, -2}, {-1, 10, 2}, {-3, 10, 2}};
    const Mesh right = reversed({{0, 10, -2}, {3, 10, -2}, {3, 10, 2}, {1.5f, 10, 3}, {0, 10, 2}});
    const Mesh strip{{-1, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-1, 10, 2}};
    add(s, left);
    add(s, right);
    const std::uint32_t left_surface = s.triangle(0).surface;
    const std::uint32_t right_surface = s.triangle(2).surface;
    ASSERT_NE(left_surface, right_surface);
    ASSERT_GT(s.members(right_surface).size(), s.members(left_surface).size());
    const bool left_up = s.triangle(0).normal.y() > 0;
    ASSERT_NE(left_up, s.triangle(2).normal.y() > 0);

    // A body above each, and one remembered above both with the same side
    // number, which the join makes contradictory.
    const auto up_side = [&](std::uint32_t t) { return s.triangle(t).normal.y() > 0 ? 1 : -1; };
    const dynamics::ColliderHandle a{10, 0}, b{11, 0}, both{12, 0};
    sides.remember({a, left_surface}, {1, 0}, up_side(0));
    sides.remember({b, right_surface}, {2, 0}, up_side(2));
    sides.remember({both, left_surface}, {3, 0}, up_side(0));
    sides.remember({both, right_surface}, {3, 0}, -up_side(2));

    TerrainSurfaces::Addition addition = s.plan(strip, fan(strip));
    sides.follow(s.add(addition));

    // One surface, the larger one's: the left ledge turned to face as it does.
    const std::uint32_t joined = s.triangle(0).surface;
    EXPECT_EQ(joined, right_surface);
    for (std::uint32_t t = 0; t < s.triangle_count(); ++t) {
        EXPECT_EQ(s.triangle(t).surface, joined);
        EXPECT_EQ(up_side(t), up_side(2)) << t;
    }
    EXPECT_TRUE(s.members(left_surface).empty());
    // Both bodies are still above; the contradiction is forgotten.
    ASSERT_NE(sides.find({a, joined}), nullptr);
    EXPECT_EQ(sides.find({a, joined})->side, up_side(0));
    EXPECT_EQ(sides.find({b, joined})->side, up_side(2));
    EXPECT_EQ(sides.find({both, joined}), nullptr);
    EXPECT_EQ(sides.find({a, left_surface}), nullptr);
}

// A lip met by three sheets joins the two that bound the rock from the air,
// whatever order they come in, and however the scene is turned or mirrored:
// a face at 60 degrees under the top lies inside the rock, so the top and
// the plumb face meet there; a fin standing on the lip closes the air beyond
// it with the face under it, leaving the top's lip free.
TEST(TerrainSurfaces, AnEdgeMetByThreeSheetsJoinsThePairRoundTheWidestWedgeInEveryOrder) {
    const Mesh sixty{{0, 10, -2}, {-5.7735027f, 0, -2}, {-5.7735027f, 0, 2}, {0, 10, 2}};
    const Mesh fin{{0, 10, -2}, {0, 12, -2}, {0, 12, 2}, {0, 10, 2}};
    struct Case {
        std::string name;
        std::array<Mesh, 3> meshes;
        // The two meshes joined at the lip, and the one left free there.
        int joined1, joined2, free;
        // The fold they make: the top's lip, or the fin standing on in the
        // face's plane.
        bool flat;
    };
    const std::vector<Case> cases = {
        {"a face at 60 degrees under the top", {kTop, kFace, sixty}, 0, 1, 2, false},
        {"a fin on the lip", {kTop, kFace, fin}, 1, 2, 0, true},
        {"a fin, the top wound the other way", {reversed(kTop), kFace, fin}, 1, 2, 0, true},
    };
    // A turn about a seeded axis, after a mirror in x on odd seeds.
    struct Turn {
        std::array<std::array<double, 3>, 3> m;
        Vector3 operator()(const Vector3& v) const {
            Vector3 out;
            for (int r = 0; r < 3; ++r) out[r] = Real(m[r][0] * v.x() + m[r][1] * v.y() + m[r][2] * v.z());
            return out;
        }
    };
    const auto turn_of = [](unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(-1, 1);
        double x = unit(random), y = unit(random), z = unit(random);
        const double length = std::sqrt(x * x + y * y + z * z);
        x /= length, y /= length, z /= length;
        const double angle = std::numbers::pi * unit(random);
        const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
        Turn turn{{{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                    {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                    {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}}};
        if (seed % 2 == 1) {
            for (auto& row : turn.m) row[0] = -row[0];
        }
        return turn;
    };
    for (const Case& c : cases) {
        for (const unsigned seed : {0u, 1u, 2u, 3u}) {
            const Turn turn = seed == 0 ? Turn{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}} : turn_of(seed);
            const Vector3 lip0 = turn(Vector3(0, 10, -2)), lip1 = turn(Vector3(0, 10, 2));
            std::array<int, 3> order{0, 1, 2};
            do {
                SCOPED_TRACE(c.name + ", seed " + std::to_string(seed) + ", order " + std::to_string(order[0]) +
                             std::to_string(order[1]) + std::to_string(order[2]));
                TerrainSurfaces s;
                for (const int i : order) {
                    Mesh m;
                    for (const Vector3& p : c.meshes[i]) m.push_back(turn(p));
                    add(s, m);
                }
                // Each mesh's triangle on the lip, and its edge there.
                std::array<std::pair<std::uint32_t, std::uint8_t>, 3> on_lip{};
                int found = 0;
                for (std::uint32_t t = 0; t < s.triangle_count(); ++t) {
                    const TerrainTriangle& tri = s.triangle(t);
                    for (std::uint8_t k = 0; k < 3; ++k) {
                        const Vector3& a = tri.corners[k];
                        const Vector3& b = tri.corners[(k + 1) % 3];
                        const auto near = [](const Vector3& p, const Vector3& q) { return (p - q).norm() < 1e-3f; };
                        if ((near(a, lip0) && near(b, lip1)) || (near(a, lip1) && near(b, lip0))) {
                            on_lip[order[s.part_of(t).first]] = {t, k};
                            ++found;
                        }
                    }
                }
                ASSERT_EQ(found, 3);
                const auto [t1, k1] = on_lip[c.joined1];
                const auto [t2, k2] = on_lip[c.joined2];
                const auto [t3, k3] = on_lip[c.free];
                EXPECT_EQ(s.triangle(t1).neighbours[k1], t2);
                EXPECT_EQ(s.triangle(t2).neighbours[k2], t1);
                EXPECT_EQ(s.triangle(t3).neighbours[k3], kNoTriangle);
                EXPECT_EQ(s.triangle(t3).folds[k3], Fold::Flat);
                // Nor is it one surface with them, whoever it met first.
                EXPECT_NE(s.triangle(t3).surface, s.triangle(t1).surface);
                EXPECT_EQ(s.triangle(t2).surface, s.triangle(t1).surface);
                // Convex seen from the air (up from the top, or beyond the lip
                // from the face), concave from the rock.
                const Vector3 air = turn(Vector3(1, 0, 0));
                const Fold expected = c.flat ? Fold::Flat
                                      : s.triangle(on_lip[1].first).normal.dot(air) > 0 ? Fold::Convex
                                                                                         : Fold::Concave;
                EXPECT_EQ(s.triangle(t1).folds[k1], expected);
                EXPECT_EQ(s.triangle(t2).folds[k2], expected);
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

// Planning a mesh that moves a join changes nothing until it is added.
TEST(TerrainSurfaces, APlanThatMovesAJoinChangesNothingUntilAdded) {
    const Mesh sixty{{0, 10, -2}, {-5.7735027f, 0, -2}, {-5.7735027f, 0, 2}, {0, 10, 2}};
    TerrainSurfaces s;
    add(s, sixty);
    add(s, kTop);
    std::vector<TerrainTriangle> before;
    for (std::uint32_t t = 0; t < s.triangle_count(); ++t) before.push_back(s.triangle(t));
    {
        const TerrainSurfaces::Addition dropped = s.plan(kFace, fan(kFace));
        EXPECT_FALSE(dropped.unjoins.empty());
    }
    ASSERT_EQ(s.triangle_count(), before.size());
    for (std::uint32_t t = 0; t < s.triangle_count(); ++t) {
        EXPECT_EQ(s.triangle(t).neighbours, before[t].neighbours) << t;
        EXPECT_EQ(s.triangle(t).folds, before[t].folds) << t;
    }
    // Added after all, the face takes the top's lip from the 60-degree face
    // (triangles 0 and 1; the top's are 2 and 3, the face's 4 and 5).
    add(s, kFace);
    int sixty_joins = 0, top_to_face = 0;
    for (std::uint32_t t = 0; t < 4; ++t) {
        for (const std::uint32_t n : s.triangle(t).neighbours) {
            if (n == kNoTriangle) continue;
            sixty_joins += t < 2 && n >= 2;
            top_to_face += t >= 2 && n >= 4;
        }
    }
    EXPECT_EQ(sixty_joins, 0);
    EXPECT_EQ(top_to_face, 1);
}

}  // namespace
}  // namespace corvane::world
