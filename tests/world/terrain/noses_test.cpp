// The noses under free edges of near-level terrain faces.
#include "geometry/shape/capsule.hpp"
#include "world/terrain/nose_pieces.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>
#include <cmath>
#include <random>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

const std::vector<Point3> kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const std::vector<Point3> kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};

// The nose along the edge from a to b, if there is one.
const TerrainNose* nose_along(const World& w, const Vector3& a, const Vector3& b) {
    for (const TerrainNose& nose : w.terrain.noses()) {
        for (const TerrainEdge& e : nose.edges) {
            const TerrainTriangle& tri = w.terrain.surfaces().triangle(e.triangle);
            const Vector3& p = tri.corners[e.edge];
            const Vector3& q = tri.corners[(e.edge + 1) % 3];
            if (((p - a).norm() < 1e-6f && (q - b).norm() < 1e-6f) ||
                ((p - b).norm() < 1e-6f && (q - a).norm() < 1e-6f)) {
                return &nose;
            }
        }
    }
    return nullptr;
}

TEST(TerrainNoses, ALedgeAloneIsRoundedUnderEveryFreeEdgeFlushWithItsTop) {
    World w(9.81);
    w.add_static_mesh(kTop, 0.5).value();
    // Four free edges; the diagonal between its two triangles is shared.
    ASSERT_EQ(w.terrain.noses().size(), 4u);
    const TerrainNose* lip = nose_along(w, {0, 10, -2}, {0, 10, 2});
    ASSERT_NE(lip, nullptr);
    const dynamics::Collider& c = w.colliders[lip->collider];
    const auto* capsule = c.shape->downcast<geometry::Capsule>();
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->radius, kNoseRadius);
    // Along the lip, its axis the nose radius under the top: its top is the
    // top's plane, and it reaches the radius beyond the lip.
    const Vector3 a = c.position.transform_point(capsule->segment.a);
    const Vector3 b = c.position.transform_point(capsule->segment.b);
    for (const Vector3& end : {a, b}) {
        EXPECT_NEAR(end.x(), 0, 1e-6);
        EXPECT_NEAR(end.y(), 10 - kNoseRadius, 1e-5);
    }
    EXPECT_NEAR(std::abs(a.z() - b.z()), 4, 1e-5);
    EXPECT_EQ(c.friction, 0.5f);
}

TEST(TerrainNoses, AFaceJoiningTheLipTakesItsNoseAwayAndWallsHaveNone) {
    World w(9.81);
    w.add_static_mesh(kTop, 0.5).value();
    const dynamics::ColliderHandle lip = nose_along(w, {0, 10, -2}, {0, 10, 2})->collider;
    w.add_static_mesh(kFace, 0.5).value();
    // The lip is the edge between top and face now, and has no front; the
    // face, a wall, gets none at its free edges.
    EXPECT_EQ(w.terrain.noses().size(), 3u);
    EXPECT_EQ(nose_along(w, {0, 10, -2}, {0, 10, 2}), nullptr);
    EXPECT_FALSE(w.colliders[lip].is_enabled());
    // A step takes it out of the broad phase.
    ASSERT_TRUE(w.step(1.0 / 480).ok());
    EXPECT_EQ(w.colliders[lip].proxy_index, dynamics::kU32Max);

    // A wall alone has one, on its free top edge (a fin's round), which the
    // top made after it takes away: no nose on the lip once it is one.
    World wall(9.81);
    wall.add_static_mesh(kFace, 0.5).value();
    ASSERT_EQ(wall.terrain.noses().size(), 1u);
    EXPECT_TRUE(wall.terrain.noses().front().fin);
    wall.add_static_mesh(kTop, 0.5).value();
    EXPECT_EQ(wall.terrain.noses().size(), 3u);
    EXPECT_EQ(nose_along(wall, {0, 10, -2}, {0, 10, 2}), nullptr);
}

// A level disc of radius 3 m cut into n slivers round its centre.
std::vector<Point3> disc(int n) {
    std::vector<Point3> points{{0, 10, 0}};
    for (int j = 0; j <= n; ++j) {
        const double turn = 2 * std::numbers::pi * j / n;
        points.push_back({3 * std::cos(turn), 10, 3 * std::sin(turn)});
    }
    return points;
}

using Rounded = std::map<std::pair<std::uint32_t, std::uint8_t>, int>;

// How many noses round each free edge; each corner of their edges, less
// `lift`, lies within `within` of its nose's axis.
Rounded rounded_by_noses(const World& w, const Vector3& lift, Real within) {
    Rounded rounded;
    for (const TerrainNose& nose : w.terrain.noses()) {
        const dynamics::Collider& c = w.colliders[nose.collider];
        EXPECT_TRUE(c.is_enabled());
        const auto* capsule = c.shape->downcast<geometry::Capsule>();
        if (capsule == nullptr) {
            ADD_FAILURE() << "a nose that is not a capsule";
            continue;
        }
        const Vector3 a = c.position.transform_point(capsule->segment.a);
        const Vector3 b = c.position.transform_point(capsule->segment.b);
        const Vector3 along = (b - a).normalized();
        for (const TerrainEdge& e : nose.edges) {
            ++rounded[{e.triangle, e.edge}];
            const TerrainTriangle& tri = w.terrain.surfaces().triangle(e.triangle);
            for (const Vector3& p : {tri.corners[e.edge], tri.corners[(e.edge + 1) % 3]}) {
                const Vector3 up = p - lift - a;
                EXPECT_LE((up - along * up.dot(along)).norm(), within);
            }
        }
    }
    return rounded;
}

// Every free edge of a near-level face is rounded by exactly one nose,
// which runs straight along it within the stray limit, its top flush with
// the face.
void expect_every_free_edge_rounded_once(const World& w) {
    Rounded rounded = rounded_by_noses(w, Vector3(0, kNoseRadius, 0), kNoseStrayLimit + 1e-5f);
    for (std::uint32_t t = 0; t < w.terrain.surfaces().triangle_count(); ++t) {
        const TerrainTriangle& tri = w.terrain.surfaces().triangle(t);
        for (std::uint8_t k = 0; k < 3; ++k) {
            const bool free = tri.neighbours[k] == kNoTriangle && tri.normal != Vector3::Zero() &&
                              std::abs(tri.normal.y()) >= kNoseLevelCosine;
            EXPECT_EQ((rounded[{t, k}]), free ? 1 : 0) << "triangle " << t << " edge " << int(k);
        }
    }
}

// A rim cut into thousands of short edges (a digitised outline) has as many
// noses as its shape needs: one per free edge made the broad phase hold every
// pair of the thousands that overlap, and the memory and time of a step grew
// with the square of their count (a disc of 20,000 slivers could not step).
// A sheet joined to the top's lip from under it at a sharp fold (a flake, a
// thin roof, the top's copy tilted down about the lip) leaves the lip its
// nose, under the top, whichever came first and however the scene is turned
// about the vertical or mirrored; the plumb face under the lip, not sharp,
// takes it away as before.
TEST(TerrainNoses, ASheetUnderTheLipAtASharpFoldLeavesTheTopItsNose) {
    struct Sheet {
        const char* name;
        double degrees;
        // Wound as the top is (its copy) or as a face joined under it.
        bool copy;
    };
    const std::vector<Sheet> sheets = {{"flake 3", 3, false},  {"flake 10", 10, false}, {"flake 20", 20, false},
                                       {"flake 45", 45, false}, {"copy 3", 3, true},     {"copy 8", 8, true}};
    for (const Sheet& sheet : sheets) {
        const double c = std::cos(sheet.degrees * std::numbers::pi / 180);
        const double s = std::sin(sheet.degrees * std::numbers::pi / 180);
        const auto bx = Real(-3 * c), by = Real(10 - 3 * s);
        const std::vector<Point3> under =
            sheet.copy ? std::vector<Point3>{{bx, by, -2}, {0, 10, -2}, {0, 10, 2}, {bx, by, 2}}
                       : std::vector<Point3>{{0, 10, -2}, {0, 10, 2}, {bx, by, 2}, {bx, by, -2}};
        for (const unsigned seed : {0u, 1u, 2u}) {
            // Turned about the vertical by a seeded angle, mirrored across
            // x = 0 on odd seeds.
            const double turn = seed == 0 ? 0 : 0.7 * seed + 0.3;
            const double mirror = seed % 2 == 1 ? -1 : 1;
            const auto placed = [&](const std::vector<Point3>& mesh) {
                std::vector<Point3> out;
                for (const Point3& p : mesh) {
                    const double x = mirror * p[0];
                    out.push_back({Real(x * std::cos(turn) - p[2] * std::sin(turn)), p[1],
                                   Real(x * std::sin(turn) + p[2] * std::cos(turn))});
                }
                return out;
            };
            const Point3 ends[2] = {placed({{0, 10, -2}})[0], placed({{0, 10, 2}})[0]};
            const Vector3 lip_a{Real(ends[0][0]), Real(ends[0][1]), Real(ends[0][2])};
            const Vector3 lip_b{Real(ends[1][0]), Real(ends[1][1]), Real(ends[1][2])};
            for (const bool top_first : {true, false}) {
                SCOPED_TRACE(::testing::Message() << sheet.name << ", seed " << seed << (top_first ? ", top first" : ", sheet first"));
                World w(9.81);
                w.add_static_mesh(placed(top_first ? kTop : under), 0.5).value();
                w.add_static_mesh(placed(top_first ? under : kTop), 0.5).value();
                const TerrainNose* lip = nose_along(w, lip_a, lip_b);
                ASSERT_NE(lip, nullptr);
                // The top's own edge, its nose flush under it.
                ASSERT_EQ(lip->edges.size(), 1u);
                EXPECT_EQ(w.terrain.surfaces().part_of(lip->edges[0].triangle).first, top_first ? 0u : 1u);
                const dynamics::Collider& nose = w.colliders[lip->collider];
                const auto* capsule = nose.shape->downcast<geometry::Capsule>();
                ASSERT_NE(capsule, nullptr);
                EXPECT_NEAR(nose.position.transform_point(capsule->segment.a).y(), 10 - kNoseRadius, 1e-5);
                // One nose on the lip: the sheet's own edge there has none.
                int on_lip = 0;
                for (const TerrainNose& n : w.terrain.noses()) {
                    for (const TerrainEdge& e : n.edges) {
                        const TerrainTriangle& tri = w.terrain.surfaces().triangle(e.triangle);
                        const Vector3 mid = (tri.corners[e.edge] + tri.corners[(e.edge + 1) % 3]) / 2;
                        on_lip += (mid - (lip_a + lip_b) / 2).norm() < 1e-5f;
                    }
                }
                EXPECT_EQ(on_lip, 1);

                // The plumb face as well: the lip is the top's and the face's,
                // no sharp fold, and has no nose.
                w.add_static_mesh(placed(kFace), 0.5).value();
                EXPECT_EQ(nose_along(w, lip_a, lip_b), nullptr);
            }
        }
    }
}

TEST(TerrainNoses, AFinelyCutRimHasTheNosesItsShapeNeeds) {
    std::size_t coarse = 0;
    for (const int n : {1000, 20000}) {
        SCOPED_TRACE(n);
        World w(9.81);
        ASSERT_TRUE(w.add_static_mesh(disc(n), 0.5).ok());
        expect_every_free_edge_rounded_once(w);
        // A chord of a 3 m circle within 5 mm of it is 35 cm: some 55 of
        // them round its 18.85 m, however finely it is cut.
        EXPECT_LE(w.terrain.noses().size(), 60u);
        if (coarse == 0) coarse = w.terrain.noses().size();
        EXPECT_LE(w.terrain.noses().size(), coarse);
        ASSERT_TRUE(w.step(1.0 / 240).ok());
    }
    // A square, one side cut into 10,000 collinear edges: a nose a side.
    std::vector<Point3> square{{-3, 10, -3}};
    for (int j = 0; j <= 10000; ++j) square.push_back({-3 + 6.0 * j / 10000, 10, 3});
    square.push_back({3, 10, -3});
    World w(9.81);
    ASSERT_TRUE(w.add_static_mesh(square, 0.5).ok());
    expect_every_free_edge_rounded_once(w);
    EXPECT_EQ(w.terrain.noses().size(), 4u);
}

// A level outline as measured: its rim, of `n` points round the y axis at
// radius `radius(turn)`, each moved by noise uniform in [-amp, amp] along
// its radius or up, fanned from its centre. Noise along the radius keeps
// the outline star-shaped from the centre.
template <class Radius>
std::vector<Point3> measured_outline(int n, Radius radius, double amp, bool up, std::mt19937& rng) {
    std::uniform_real_distribution<double> noise(-amp, amp);
    std::vector<Point3> rim;
    for (int j = 0; j < n; ++j) {
        const double turn = 2 * std::numbers::pi * j / n;
        const double d = noise(rng);
        const double r = radius(turn) + (up ? 0 : d);
        rim.push_back({r * std::cos(turn), 10 + (up ? d : 0), r * std::sin(turn)});
    }
    std::vector<Point3> points{{0, 10, 0}};
    points.insert(points.end(), rim.begin(), rim.end());
    points.push_back(rim.front());
    return points;
}

double rim_length(const std::vector<Point3>& points) {
    double length = 0;
    for (std::size_t k = 2; k < points.size(); ++k) {
        const Point3& a = points[k - 1];
        const Point3& b = points[k];
        length += std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    }
    return length;
}

// Every free edge of a level outline's rim, however its noise tilts the
// slivers along it, is rounded by one nose, within the stray limit of its
// axis.
void expect_rim_rounded_once(const World& w) {
    Rounded rounded = rounded_by_noses(w, Vector3::Zero(), kNoseRadius + kNoseStrayLimit + 1e-4f);
    const TerrainSurfaces& surfaces = w.terrain.surfaces();
    std::uint32_t free_edges = 0;
    for (std::uint32_t t = 0; t < surfaces.triangle_count(); ++t) {
        for (std::uint8_t k = 0; k < 3; ++k) {
            if (surfaces.triangle(t).neighbours[k] != kNoTriangle) continue;
            ++free_edges;
            ASSERT_EQ((rounded[{t, k}]), 1) << "triangle " << t << " edge " << int(k);
        }
    }
    ASSERT_GT(free_edges, 0u);
}

// Outlines as a measuring or digitising device gives them: circles, wavy
// rims and star polygons with noise of 0.5 to 10 mm along the radius or out
// of the plane, cut into 1,000 to 10,000 points. Their noses follow the
// rim's length at a nose's detail, not its count of points: each rounds 30
// cm of rim or more, where one per edge made the broad phase hold every
// pair of the thousands that overlap (a disc of 10,000 noisy points stepped
// in 3.6 ms where the exact one takes 0.03 ms).
TEST(TerrainNoses, AMeasuredOutlineHasTheNosesItsLengthNeedsWhateverItsNoise) {
    std::mt19937 rng(64);
    const auto circle = [](double) { return 5.0; };
    const auto wavy = [](double turn) { return 4.0 + 0.5 * std::sin(5 * turn); };
    std::uniform_real_distribution<double> spike(3.0, 5.0);
    std::vector<double> star_radii;
    for (int k = 0; k < 12; ++k) star_radii.push_back(spike(rng));
    // A star polygon of 12 points, its sides straight between them.
    const auto star = [&](double turn) {
        const double sector = 2 * std::numbers::pi / 12;
        const int k = int(turn / sector) % 12;
        const double t = turn / sector - k;
        const double r0 = star_radii[std::size_t(k)], r1 = star_radii[std::size_t((k + 1) % 12)];
        const double a0 = k * sector, a1 = (k + 1) * sector;
        // Where the ray at `turn` meets the straight side between the two.
        const Vector3 p0(Real(r0 * std::cos(a0)), 0, Real(r0 * std::sin(a0)));
        const Vector3 p1(Real(r1 * std::cos(a1)), 0, Real(r1 * std::sin(a1)));
        const Vector3 p = p0 + (p1 - p0) * Real(t);
        const double c = std::cos(turn), s = std::sin(turn);
        const double ax = p1.x() - p0.x(), az = p1.z() - p0.z();
        const double r = (double(p0.x()) * az - double(p0.z()) * ax) / (c * az - s * ax);
        return std::isfinite(r) && r > 0 ? r : double(p.norm());
    };
    for (const int n : {1000, 10000}) {
        for (const double amp : {0.0005, 0.002, 0.01}) {
            for (const bool up : {false, true}) {
                for (int shape = 0; shape < 3; ++shape) {
                    const std::vector<Point3> outline = shape == 0   ? measured_outline(n, circle, amp, up, rng)
                                                        : shape == 1 ? measured_outline(n, wavy, amp, up, rng)
                                                                     : measured_outline(n, star, amp, up, rng);
                    SCOPED_TRACE(testing::Message() << n << " points, noise " << amp << (up ? " up" : " along")
                                                    << ", shape " << shape);
                    World w(9.81);
                    ASSERT_TRUE(w.add_static_mesh(outline, 0.5).ok());
                    expect_rim_rounded_once(w);
                    EXPECT_LE(double(w.terrain.noses().size()), rim_length(outline) / 0.3 + 12);
                }
            }
        }
    }
}

// A face under part of a long nose's run takes that nose away; the run's
// other edges, still free, are rounded again by noses of their own.
TEST(TerrainNoses, AFaceUnderPartOfARunLeavesTheRestOfItRounded) {
    std::vector<Point3> top{{-3, 10, -2}};
    for (int j = 0; j <= 40; ++j) top.push_back({0, 10, -2 + 4.0 * j / 40});
    top.push_back({-3, 10, 2});
    // A face whose top edge is the top's lip from z = -1 to z = 1.
    std::vector<Point3> face{{0, 0, 0}};
    for (int j = 30; j >= 10; --j) face.push_back({0, 10, -2 + 4.0 * j / 40});
    World w(9.81);
    ASSERT_TRUE(w.add_static_mesh(top, 0.5).ok());
    // The back, the two sides and the lip.
    ASSERT_EQ(w.terrain.noses().size(), 4u);
    ASSERT_TRUE(w.add_static_mesh(face, 0.5).ok());
    expect_every_free_edge_rounded_once(w);
    // The back, the two sides, and the lip on either side of the face.
    EXPECT_EQ(w.terrain.noses().size(), 5u);
    for (const TerrainNose& nose : w.terrain.noses()) EXPECT_EQ(nose.friction, 0.5f);
}


// A top and the flake under its lip given as one polygon folded at the lip
// have the lip's nose as the two sheets do; the fold between two faces a
// nose's width wide is rock's edge, not the noise of an outline.
TEST(TerrainNoses, ATopAndItsFlakeAsOneFoldedPolygonHaveTheLipsNose) {
    for (const double degrees : {10.0, 20.0, 40.0}) {
        SCOPED_TRACE(degrees);
        const double c = std::cos(degrees * std::numbers::pi / 180);
        const double s = std::sin(degrees * std::numbers::pi / 180);
        const auto bx = Real(-3 * c), by = Real(10 - 3 * s);
        World w(9.81);
        w.add_static_mesh({{0, 10, -2}, {bx, by, -2}, {bx, by, 2}, {0, 10, 2}, {-3, 10, 2}, {-3, 10, -2}}, 0.5).value();
        ASSERT_TRUE(w.step(1.0 / 240).ok());
        EXPECT_NE(nose_along(w, {0, 10, -2}, {0, 10, 2}), nullptr);
    }
}

// The noses are those of the set of meshes: a measured star split into six
// fans from its middle and a grid of cells a millimetre off level, added in
// shuffled orders, each mesh wound either way, have the same noses, bit for
// bit, as in the order given.
TEST(TerrainNoses, TheSameMeshesInAnyOrderAndWindingHaveTheSameNoses) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-0.004, 0.004);
    std::vector<std::vector<Point3>> star;
    {
        const int n = 1200;
        std::vector<Point3> rim;
        for (int j = 0; j < n; ++j) {
            const double turn = 2 * std::numbers::pi * j / n;
            const double r = 2 + 0.4 * std::cos(11 * turn) + noise(rng);
            rim.push_back({r * std::cos(turn), 10 + noise(rng), r * std::sin(turn)});
        }
        for (int q = 0; q < 6; ++q) {
            std::vector<Point3> fan{{0, 10, 0}};
            for (int j = q * n / 6; j <= (q + 1) * n / 6; ++j) fan.push_back(rim[j % n]);
            star.push_back(fan);
        }
    }
    std::vector<std::vector<Point3>> grid;
    {
        double y[6][6];
        for (auto& row : y) {
            for (double& h : row) h = 10 + noise(rng) / 4;
        }
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                grid.push_back({{i * 0.05, y[i][j], j * 0.05},
                                {i * 0.05, y[i][j + 1], (j + 1) * 0.05},
                                {(i + 1) * 0.05, y[i + 1][j + 1], (j + 1) * 0.05},
                                {(i + 1) * 0.05, y[i + 1][j], j * 0.05}});
            }
        }
    }
    using Axis = std::array<float, 6>;
    const auto noses_of = [](std::vector<std::vector<Point3>> meshes, const std::vector<std::size_t>& order,
                             std::uint32_t turned) {
        World w(9.81);
        for (const std::size_t k : order) {
            if ((turned >> k) & 1u) std::reverse(meshes[k].begin() + 1, meshes[k].end());
            EXPECT_TRUE(w.add_static_mesh(meshes[k], 0.5).ok());
        }
        EXPECT_TRUE(w.step(1.0 / 240).ok());
        std::vector<Axis> axes;
        for (const TerrainNose& nose : w.terrain.noses()) {
            const dynamics::Collider& c = w.colliders[nose.collider];
            const auto* capsule = c.shape->downcast<geometry::Capsule>();
            Vector3 a = c.position.transform_point(capsule->segment.a);
            Vector3 b = c.position.transform_point(capsule->segment.b);
            if (std::tuple(b.x(), b.y(), b.z()) < std::tuple(a.x(), a.y(), a.z())) std::swap(a, b);
            axes.push_back({a.x(), a.y(), a.z(), b.x(), b.y(), b.z()});
        }
        std::sort(axes.begin(), axes.end());
        return axes;
    };
    for (const auto* meshes : {&star, &grid}) {
        std::vector<std::size_t> order(meshes->size());
        std::iota(order.begin(), order.end(), 0);
        const std::vector<Axis> given = noses_of(*meshes, order, 0);
        ASSERT_FALSE(given.empty());
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(trial);
            std::shuffle(order.begin(), order.end(), rng);
            EXPECT_EQ(noses_of(*meshes, order, std::uint32_t(rng())), given);
        }
    }
}

}  // namespace
}  // namespace corvane::world
