// Flat meshes welded edge to edge in one plane are held, from the next
// step, as the few triangles of their union, whatever order, winding, turn
// or place they come in; the union's outline and everything read from the
// meshes as given stay where they were. A union that does not cut as one
// polygon keeps its meshes as they are.
#include "geometry/shape/trimesh.hpp"
#include "world/terrain/joins.hpp"
#include "world/terrain/regions.hpp"
#include "world/terrain/rock.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kG = 9.81;

// A plane in space: its origin and two unit axes square to each other.
struct Frame {
    Point3 origin{0, 0, 0};
    Point3 e1{1, 0, 0};
    Point3 e2{0, 0, 1};
    Point3 at(double u, double v) const {
        return {origin[0] + u * e1[0] + v * e2[0], origin[1] + u * e1[1] + v * e2[1],
                origin[2] + u * e1[2] + v * e2[2]};
    }
};

// A random turn of the level frame (any tilt: tops, faces, roofs), placed
// within 200 m.
Frame turned_frame(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    double q[4] = {u(rng), u(rng), u(rng), u(rng)};
    const double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= ql;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    Frame f;
    f.origin = {200 * u(rng), 200 * u(rng), 200 * u(rng)};
    f.e1 = {m[0][0], m[1][0], m[2][0]};
    f.e2 = {m[0][2], m[1][2], m[2][2]};
    return f;
}

// Cells (i, j) of side `cell` in `frame`, each its own mesh (a square, or
// with `split` two triangles cut along a random diagonal), some wound the
// other way, added in a random order. Returns the meshes' count.
struct Cells {
    std::vector<std::array<int, 2>> at;
    double cell = 0.1;
    Frame frame;
    bool split = false;
    double friction = 0.5;
};

std::size_t add_cells(World& w, const Cells& cells, std::mt19937& rng) {
    std::vector<std::vector<Point3>> meshes;
    std::bernoulli_distribution coin(0.5);
    for (const auto [i, j] : cells.at) {
        const double u0 = i * cells.cell, v0 = j * cells.cell, u1 = u0 + cells.cell, v1 = v0 + cells.cell;
        const std::array<Point3, 4> c{cells.frame.at(u0, v0), cells.frame.at(u1, v0), cells.frame.at(u1, v1),
                                      cells.frame.at(u0, v1)};
        if (!cells.split) {
            meshes.push_back({c[0], c[1], c[2], c[3]});
        } else if (coin(rng)) {
            meshes.push_back({c[0], c[1], c[2]});
            meshes.push_back({c[0], c[2], c[3]});
        } else {
            meshes.push_back({c[0], c[1], c[3]});
            meshes.push_back({c[1], c[2], c[3]});
        }
    }
    for (std::vector<Point3>& mesh : meshes) {
        if (coin(rng)) std::reverse(mesh.begin(), mesh.end());
    }
    std::shuffle(meshes.begin(), meshes.end(), rng);
    for (const std::vector<Point3>& mesh : meshes) w.add_static_mesh(mesh, cells.friction).value();
    return meshes.size();
}

std::vector<std::array<int, 2>> rectangle(int cols, int rows) {
    std::vector<std::array<int, 2>> at;
    for (int i = 0; i < cols; ++i) {
        for (int j = 0; j < rows; ++j) at.push_back({i, j});
    }
    return at;
}

// The terrain's triangles as the engine holds them now.
struct Held {
    // Triangles of the joined cuts, in their own colliders or in held
    // sheets', and how many cuts.
    std::vector<std::array<Vector3, 3>> joined;
    std::size_t cuts = 0;
    // The meshes held as given, by their own colliders or in a held sheet's.
    std::size_t own = 0;
    // The held sheets, and the terrain mesh colliders switched on.
    std::size_t sheets = 0;
    std::size_t colliders = 0;
};

Held held(const World& w) {
    Held h;
    const TerrainJoins& joins = w.terrain.joins();
    std::set<std::uint32_t> cuts, sheets;
    for (std::uint64_t m = 0; m < joins.mesh_count(); ++m) {
        if (joins.joined(m)) {
            cuts.insert(joins.cut_of(m));
        } else {
            ++h.own;
        }
        if (joins.held(m)) sheets.insert(joins.held_of(m));
    }
    h.cuts = cuts.size();
    h.sheets = sheets.size();
    const TerrainSurfaces& surfaces = w.terrain.surfaces();
    for (const auto& [handle, collider] : w.colliders.iter()) {
        const auto* mesh = collider.shape->downcast<geometry::Trimesh>();
        if (collider.parent || !mesh || !collider.is_enabled()) continue;
        ++h.colliders;
        if ((collider.user_data & kJoinedCollider) == 0) continue;
        for (std::uint32_t part = 0; part < mesh->num_triangles(); ++part) {
            const std::uint32_t t = surfaces.triangle_of(collider.user_data, part);
            if (t == kNoTriangle || (t & kJoinedTriangle) == 0) continue;
            const geometry::Triangle tri = mesh->triangle(part);
            h.joined.push_back({collider.position.transform_point(tri.a), collider.position.transform_point(tri.b),
                                collider.position.transform_point(tri.c)});
        }
    }
    return h;
}

double area(const std::vector<std::array<Vector3, 3>>& triangles) {
    double sum = 0;
    for (const auto& t : triangles) sum += double(norm(cross(t[1] - t[0], t[2] - t[0]))) / 2;
    return sum;
}

Vector3 v3(const Point3& p) { return Vector3(Real(p[0]), Real(p[1]), Real(p[2])); }

TEST(TerrainJoins, SeededGridsOfCellsAreHeldAsTheirRectangle) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Cells cells;
        const int cols = std::uniform_int_distribution<int>(1, 12)(rng);
        const int rows = std::uniform_int_distribution<int>(2, 12)(rng);
        cells.at = rectangle(cols, rows);
        cells.cell = std::uniform_real_distribution<double>(0.03, 0.5)(rng);
        cells.frame = turned_frame(rng);
        cells.split = seed % 3 == 0;
        World w(kG);
        const std::size_t meshes = add_cells(w, cells, rng);
        const std::size_t noses = w.terrain.noses().size();
        ASSERT_TRUE(w.join_terrain_meshes().ok());

        for (std::uint64_t m = 0; m < meshes; ++m) EXPECT_TRUE(w.terrain.joins().joined(m)) << m;
        const Held h = held(w);
        EXPECT_EQ(h.own, 0u);
        EXPECT_EQ(h.cuts, 1u);
        // A rectangle, whatever its cells: two triangles on its corners.
        EXPECT_EQ(h.joined.size(), 2u);
        // Corners 200 m out are rounded to 15 um.
        const double expected = cols * rows * cells.cell * cells.cell;
        EXPECT_NEAR(area(h.joined), expected, 1e-4 * expected + 2e-5 * 2 * (cols + rows) * cells.cell);
        const std::array<Point3, 4> corners{cells.frame.at(0, 0), cells.frame.at(cols * cells.cell, 0),
                                            cells.frame.at(cols * cells.cell, rows * cells.cell),
                                            cells.frame.at(0, rows * cells.cell)};
        for (const auto& t : h.joined) {
            for (const Vector3& p : t) {
                const bool on_corner = std::any_of(corners.begin(), corners.end(),
                                                   [&](const Point3& c) { return norm(p - v3(c)) < 2e-4f; });
                EXPECT_TRUE(on_corner) << p.x() << " " << p.y() << " " << p.z();
            }
        }
        // The noses and what a body about to be built meets read the meshes
        // as given.
        EXPECT_EQ(w.terrain.noses().size(), noses);
        const TerrainRock rock(w.colliders);
        const double mid = cells.cell * 0.5;
        const Point3 through = cells.frame.at(mid, mid);
        const Point3 normal{cells.frame.e1[1] * cells.frame.e2[2] - cells.frame.e1[2] * cells.frame.e2[1],
                            cells.frame.e1[2] * cells.frame.e2[0] - cells.frame.e1[0] * cells.frame.e2[2],
                            cells.frame.e1[0] * cells.frame.e2[1] - cells.frame.e1[1] * cells.frame.e2[0]};
        const Vector3 n = v3(normal);
        const std::optional<TerrainPart> crossed =
            rock.part_crossed(v3(through) + n * Real(0.01), v3(through) - n * Real(0.01));
        ASSERT_TRUE(crossed.has_value());
        EXPECT_LT(crossed->mesh, meshes);
    }
}

// Cells on a grid whose every vertex a measurement moved by up to 1 to 5 mm
// in the plane: the outline has as many corners as it has vertices, and is
// still held joined, cut into triangles that grow inwards from it (no
// corner carries a fan of them), over the same area.
TEST(TerrainJoins, NoisyOutlinesOfManyCellsAreJoinedWithoutAFan) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Outlines of 200 and of 400 cells' edges.
        const int side = seed % 2 == 0 ? 50 : 100;
        const double cell = 0.05;
        const double amp = std::uniform_real_distribution<double>(0.001, 0.005)(rng);
        const Frame frame = turned_frame(rng);
        std::uniform_real_distribution<double> noise(-amp, amp);
        std::vector<std::vector<std::array<double, 2>>> grid(side + 1, std::vector<std::array<double, 2>>(side + 1));
        for (int i = 0; i <= side; ++i) {
            for (int j = 0; j <= side; ++j) grid[i][j] = {i * cell + noise(rng), j * cell + noise(rng)};
        }
        World w(kG);
        double cells_area = 0;
        for (int i = 0; i < side; ++i) {
            for (int j = 0; j < side; ++j) {
                const std::array<std::array<double, 2>, 4> c{grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]};
                for (int k = 0; k < 4; ++k) {
                    cells_area += (c[k][0] * c[(k + 1) % 4][1] - c[(k + 1) % 4][0] * c[k][1]) / 2;
                }
                std::vector<Point3> mesh;
                for (const auto& p : c) mesh.push_back(frame.at(p[0], p[1]));
                w.add_static_mesh(mesh, 0.5).value();
            }
        }
        ASSERT_TRUE(w.join_terrain_meshes().ok());
        const Held h = held(w);
        ASSERT_EQ(h.cuts, 1u);
        EXPECT_EQ(h.own, 0u);
        EXPECT_NEAR(area(h.joined), cells_area, 1e-4 * cells_area);
        EXPECT_LE(h.joined.size(), std::size_t(4 * side));
        std::map<std::array<Real, 3>, int> meeting;
        for (const auto& t : h.joined) {
            for (const Vector3& p : t) ++meeting[{p.x(), p.y(), p.z()}];
        }
        int most = 0;
        for (const auto& [corner, count] : meeting) most = std::max(most, count);
        EXPECT_LE(most, 24);
    }
}

// Outlines of cells on a grid (x across, y up the page): how many cuts hold
// them, the cells whole or each two triangles, and how many colliders the
// engine holds them in.
struct Shape {
    std::string name;
    std::vector<std::string> rows;
    std::size_t cuts;
    std::size_t cuts_split;
    std::size_t colliders;
};

std::vector<std::array<int, 2>> cells_of(const Shape& s) {
    std::vector<std::array<int, 2>> at;
    for (std::size_t j = 0; j < s.rows.size(); ++j) {
        for (std::size_t i = 0; i < s.rows[j].size(); ++i) {
            if (s.rows[j][i] == '#') at.push_back({int(i), int(j)});
        }
    }
    return at;
}

TEST(TerrainJoins, ShapesWithoutHolesAreJoinedAndTheRestKeptAsGiven) {
    const std::vector<Shape> shapes{
        {"an L", {"#..", "#..", "###"}, 1, 1, 1},
        {"a staircase", {"#...", "##..", "###.", "####"}, 1, 1, 1},
        {"a plus", {".#.", "###", ".#."}, 1, 1, 1},
        {"a comb", {"#.#.#", "#####"}, 1, 1, 1},
        {"a spiral", {"#####", "#...#", "#.#.#", "#.###"}, 1, 1, 1},
        {"two apart", {"##..##", "##..##"}, 2, 2, 2},
        // Held as given, in one collider.
        {"a ring round a hole", {"###", "#.#", "###"}, 0, 0, 1},
        // Each cell alone, or its two triangles joined.
        {"two touching at a corner only", {"#.", ".#"}, 0, 2, 2},
    };
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(shape.name + " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            Cells cells;
            cells.at = cells_of(shape);
            cells.cell = 0.25;
            cells.frame = turned_frame(rng);
            cells.split = seed == 2;
            World w(kG);
            const std::size_t meshes = add_cells(w, cells, rng);
            ASSERT_TRUE(w.join_terrain_meshes().ok());
            const Held h = held(w);
            const std::size_t cuts = cells.split ? shape.cuts_split : shape.cuts;
            EXPECT_EQ(h.cuts, cuts);
            EXPECT_EQ(h.colliders, shape.colliders);
            const double cells_area = double(cells.at.size()) * cells.cell * cells.cell;
            if (cuts == 0) {
                EXPECT_EQ(h.own, meshes);
                continue;
            }
            EXPECT_EQ(h.own, 0u);
            EXPECT_NEAR(area(h.joined), cells_area, 1e-4 * cells_area);
            // The union's corners only: far fewer triangles than cells.
            EXPECT_LE(h.joined.size(), 2 * cells.at.size());
            EXPECT_LT(h.joined.size(), 12u);
        }
    }
}

// A cell of another friction, or one folded off the plane (a corner 2 mm
// up), breaks off: inside the union it leaves a hole (nothing is joined),
// on its outline a notch (the rest is joined round it, and every corner it
// shares with the rest is a corner of the cut, so the edges it is welded
// along stay edges). A cell of the same friction stays in the sheet: the
// engine holds it and the rest (cut or not) in one collider.
TEST(TerrainJoins, AMeshThatDoesNotBelongLeavesAHoleOrANotch) {
    struct Case {
        const char* name;
        std::array<int, 2> odd;
        bool other_friction;
        std::size_t cuts;
        std::size_t colliders;
    };
    constexpr int kSide = 5;
    constexpr double kCell = 0.2;
    for (const Case& c : {Case{"another friction inside", {2, 2}, true, 0, 2},
                          Case{"another friction at the rim", {0, 2}, true, 1, 2},
                          Case{"a raised corner inside", {2, 2}, false, 0, 1},
                          Case{"a raised corner at the rim", {4, 4}, false, 1, 1}}) {
        SCOPED_TRACE(c.name);
        World w(kG);
        const auto odd = [&](int i, int j) { return i == c.odd[0] && j == c.odd[1]; };
        for (int i = 0; i < kSide; ++i) {
            for (int j = 0; j < kSide; ++j) {
                const double x = i * kCell, z = j * kCell;
                const double lift = odd(i, j) && !c.other_friction ? 0.002 : 0;
                w.add_static_mesh({{x, 10, z}, {x, 10, z + kCell}, {x + kCell, 10 + lift, z + kCell}, {x + kCell, 10, z}},
                                  odd(i, j) && c.other_friction ? 0.8 : 0.5)
                    .value();
            }
        }
        ASSERT_TRUE(w.join_terrain_meshes().ok());
        const Held h = held(w);
        EXPECT_EQ(h.cuts, c.cuts);
        EXPECT_EQ(h.colliders, c.colliders);
        if (c.cuts == 0) {
            EXPECT_EQ(h.own, std::size_t(kSide * kSide));
            continue;
        }
        EXPECT_EQ(h.own, 1u);
        EXPECT_NEAR(area(h.joined), (kSide * kSide - 1) * kCell * kCell, 1e-4);
        for (int a = c.odd[0]; a <= c.odd[0] + 1; ++a) {
            for (int b = c.odd[1]; b <= c.odd[1] + 1; ++b) {
                bool shared = false;
                for (int i = a - 1; i <= a; ++i) {
                    for (int j = b - 1; j <= b; ++j) {
                        shared = shared || (i >= 0 && j >= 0 && i < kSide && j < kSide && !odd(i, j));
                    }
                }
                if (!shared) continue;
                const Vector3 corner(Real(a * kCell), 10, Real(b * kCell));
                bool found = false;
                for (const auto& t : h.joined) {
                    for (const Vector3& p : t) found = found || norm(p - corner) < 1e-5f;
                }
                EXPECT_TRUE(found) << a << " " << b;
            }
        }
    }
}

// The triangles of the joined cuts the engine holds now, as the contact
// hook reads them.
std::vector<TerrainTriangle> cut_triangles(const World& w) {
    std::vector<TerrainTriangle> triangles;
    for (const auto& [handle, collider] : w.colliders.iter()) {
        if (collider.parent || !collider.is_enabled() || (collider.user_data & kJoinedCollider) == 0) continue;
        const TerrainSurfaces& surfaces = w.terrain.surfaces();
        for (std::uint32_t part = 0;; ++part) {
            const std::uint32_t t = surfaces.triangle_of(collider.user_data, part);
            if (t == kNoTriangle) break;
            triangles.push_back(surfaces.triangle(t));
        }
    }
    return triangles;
}

// A rock face hung under one edge of a ledge of cells, as cells too: the
// ledge is joined, the face too, and the lip keeps every corner the two
// share, each of its edges across from the face's triangle as before.
TEST(TerrainJoins, ALedgeKeepsTheCornersOfTheFaceWeldedToItsLip) {
    World w(kG);
    constexpr double kCell = 0.2;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double x = i * kCell, z = j * kCell;
            w.add_static_mesh({{x, 10, z}, {x, 10, z + kCell}, {x + kCell, 10, z + kCell}, {x + kCell, 10, z}}, 0.5).value();
        }
    }
    // The face under the lip at x = 0, its cells a metre high.
    for (int j = 0; j < 4; ++j) {
        const double z = j * kCell;
        w.add_static_mesh({{0, 10, z}, {0, 9, z}, {0, 9, z + kCell}, {0, 10, z + kCell}}, 0.5).value();
    }
    const std::size_t noses = w.terrain.noses().size();
    ASSERT_TRUE(w.join_terrain_meshes().ok());
    EXPECT_EQ(held(w).cuts, 2u);
    EXPECT_EQ(held(w).own, 0u);
    EXPECT_EQ(w.terrain.noses().size(), noses);
    std::size_t lip_edges = 0;
    for (const TerrainTriangle& tri : cut_triangles(w)) {
        if (!(std::abs(tri.normal.y()) > 0.99f)) continue;
        for (int e = 0; e < 3; ++e) {
            const Vector3& p = tri.corners[e];
            const Vector3& q = tri.corners[(e + 1) % 3];
            if (p.x() != 0 || q.x() != 0) continue;
            // Across the lip: a triangle of the face, a convex fold.
            ++lip_edges;
            EXPECT_NEAR(std::abs(double(p.z() - q.z())), kCell, 1e-6);
            ASSERT_NE(tri.neighbours[e], kNoTriangle);
            EXPECT_EQ(tri.neighbours[e] & kJoinedTriangle, 0u);
            // Seen from the air above the top, whichever side the surface calls front.
            EXPECT_EQ(fold_seen(tri, e, tri.normal.y() > 0 ? 1 : -1), Fold::Convex);
            EXPECT_LT(std::abs(w.terrain.surfaces().triangle(tri.neighbours[e]).normal.x()), 1.01f);
        }
    }
    EXPECT_EQ(lip_edges, 4u);
}

// Meshes added after a join join it at the next step; a union that stops
// cutting as one polygon (cells closing a ring round a hole) is held as its
// meshes are given, in one collider, the same rock.
TEST(TerrainJoins, LaterMeshesJoinOrUndoTheCutAtTheNextStep) {
    World w(kG);
    constexpr double kCell = 0.25;
    const auto add_row = [&](int j, std::initializer_list<int> columns) {
        for (const int i : columns) {
            const double x = i * kCell, z = j * kCell;
            w.add_static_mesh({{x, 10, z}, {x, 10, z + kCell}, {x + kCell, 10, z + kCell}, {x + kCell, 10, z}}, 0.5)
                .value();
        }
    };
    add_row(0, {0, 1, 2});
    add_row(1, {0, 2});
    w.add_rope({0.1, 10.5, 0.1}, {0.1, 11.5, 0.1}, 1, 0.065, 0.1, 50, 5).value();
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    EXPECT_EQ(held(w).cuts, 1u);
    EXPECT_NEAR(area(held(w).joined), 5 * kCell * kCell, 1e-5);

    add_row(1, {1});
    EXPECT_EQ(held(w).cuts, 1u) << "until the next step";
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    EXPECT_EQ(held(w).cuts, 1u);
    EXPECT_EQ(held(w).own, 0u);
    EXPECT_NEAR(area(held(w).joined), 6 * kCell * kCell, 1e-5);
    EXPECT_EQ(held(w).joined.size(), 2u);

    // Rows 2 and 3 with a gap in the middle: a hole at (1, 2).
    add_row(2, {0, 2});
    add_row(3, {0, 1, 2});
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    EXPECT_EQ(held(w).cuts, 0u);
    EXPECT_EQ(held(w).own, 11u);
    EXPECT_EQ(held(w).colliders, 1u);
    for (std::uint64_t m = 0; m < 11; ++m) {
        EXPECT_FALSE(w.terrain.joins().joined(m));
        EXPECT_TRUE(w.terrain.joins().held(m));
    }
    // What a body about to be built meets is the cells, each once.
    const TerrainRock rock(w.colliders);
    const std::optional<TerrainPart> crossed = rock.part_crossed({0.6f, 10.1f, 0.1f}, {0.6f, 9.9f, 0.1f});
    ASSERT_TRUE(crossed.has_value());
    EXPECT_EQ(crossed->mesh, 2u);
    EXPECT_FALSE(rock.part_crossed({0.375f, 10.1f, 0.625f}, {0.375f, 9.9f, 0.625f}).has_value()) << "the hole";

    // Filling the hole joins them all again.
    add_row(2, {1});
    ASSERT_TRUE(w.step(1.0 / 240).ok());
    EXPECT_EQ(held(w).cuts, 1u);
    EXPECT_EQ(held(w).own, 0u);
    EXPECT_EQ(held(w).sheets, 0u);
    EXPECT_EQ(held(w).colliders, 1u);
    EXPECT_EQ(held(w).joined.size(), 2u);
}

// A rope dropped on a ledge given as cells (turned about the vertical, some
// wound the other way, split into triangles or not, in any order) lands and
// rests as on the same ledge given as one polygon, over its middle and
// over its rim.
TEST(TerrainJoins, ARopeDroppedOnCellsRestsAsOnThePolygon) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const double turn = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
        Cells cells;
        cells.at = rectangle(24, 24);
        cells.cell = 0.125;
        cells.frame.origin = {-1.5 * std::cos(turn) + 1.5 * std::sin(turn), 10, -1.5 * std::cos(turn) - 1.5 * std::sin(turn)};
        cells.frame.e1 = {std::cos(turn), 0, -std::sin(turn)};
        cells.frame.e2 = {std::sin(turn), 0, std::cos(turn)};
        cells.split = seed % 2 == 0;
        World on_cells(kG), on_polygon(kG);
        add_cells(on_cells, cells, rng);
        on_polygon.add_static_mesh({cells.frame.at(0, 0), cells.frame.at(0, 3), cells.frame.at(3, 3), cells.frame.at(3, 0)}, 0.5)
            .value();
        // Over the middle, or from the middle out over the rim.
        const bool over_rim = seed > 2;
        const Point3 from = cells.frame.at(over_rim ? 1.5 : 0.5, 1.4);
        const Point3 to = cells.frame.at(over_rim ? 3.9 : 2.9, 1.6);
        for (World* w : {&on_cells, &on_polygon}) {
            const Point3 a{from[0], 10.2, from[2]};
            const Point3 b{to[0], 10.2, to[2]};
            w->add_rope(a, b, 2.4, 0.065, 0.1, 50, 5).value();
            for (int i = 0; i < 360; ++i) ASSERT_TRUE(w->step(1.0 / 240).ok());
        }
        EXPECT_EQ(held(on_cells).cuts, 1u);
        const std::vector<Point3> p = on_cells.get_rope_positions(), q = on_polygon.get_rope_positions();
        ASSERT_EQ(p.size(), q.size());
        for (std::size_t k = 0; k < p.size(); ++k) {
            SCOPED_TRACE(k);
            if (q[k][1] > 9.99) {
                // Lying on the top: where it lies on the polygon.
                EXPECT_NEAR(p[k][0], q[k][0], 0.01);
                EXPECT_NEAR(p[k][1], q[k][1], 0.01);
                EXPECT_NEAR(p[k][2], q[k][2], 0.01);
                continue;
            }
            // Hanging over the rim, still swinging: below the top only
            // beyond the rim, never in the rock.
            EXPECT_TRUE(over_rim);
            const double along = (p[k][0] - cells.frame.origin[0]) * cells.frame.e1[0] +
                                 (p[k][2] - cells.frame.origin[2]) * cells.frame.e1[2];
            if (p[k][1] < 9.99) {
                EXPECT_GT(along, 3.0);
            }
        }
    }
}

}  // namespace
}  // namespace corvane::world

namespace corvane::world {
namespace {

// Every join ends, where the union cuts and where it does not. Fifteen
// triangles of a grid of 5 cm split on its diagonals, corners moved a few
// millimetres on a tilted plane: their outline touches itself (two corners
// 4 um apart), and the ear cut's last pass, cutting a sliver through the
// corner on its side, found the sliver's own tip there and cut again without
// end, 124 m out and beyond. The same triangles at every distance, then
// seeded grids of such cells up to 10 km out: the first step returns, and a
// union that cannot be cut keeps its meshes.
TEST(TerrainJoins, EveryJoinEndsWhereverTheCellsLie) {
    const std::vector<std::array<Point3, 3>> pinched{
        {{{-1.141295, -4.023073, 0.36226}, {-1.164227, -3.983043, 0.372475}, {-1.183469, -3.983054, 0.32932}}},
        {{{-1.167928, -3.94301, 0.425851}, {-1.145021, -3.983057, 0.415647}, {-1.164222, -3.98304, 0.372473}}},
        {{{-1.206362, -3.942996, 0.339518}, {-1.187136, -3.942997, 0.38268}, {-1.164255, -3.983062, 0.372488}}},
        {{{-1.183447, -3.983038, 0.32931}, {-1.206362, -3.942996, 0.339518}, {-1.164255, -3.983062, 0.372488}}},
        {{{-1.210098, -3.902988, 0.392909}, {-1.190874, -3.90299, 0.436072}, {-1.167921, -3.943005, 0.425848}}},
        {{{-1.187173, -3.943022, 0.382697}, {-1.21005, -3.902955, 0.392888}, {-1.229292, -3.902965, 0.349732}}},
        {{{-1.187173, -3.943022, 0.382697}, {-1.229292, -3.902965, 0.349732}, {-1.206375, -3.943005, 0.339524}}},
        {{{-1.167927, -3.943009, 0.42585}, {-1.190853, -3.902975, 0.436063}, {-1.171597, -3.902955, 0.479212}}},
        {{{-1.171597, -3.902955, 0.479212}, {-1.148714, -3.943018, 0.469018}, {-1.167927, -3.943009, 0.42585}}},
        {{{-1.252191, -3.862912, 0.359933}, {-1.229278, -3.902955, 0.349726}, {-1.248496, -3.902949, 0.30656}}},
        {{{-1.141322, -4.023092, 0.362272}, {-1.164225, -3.983041, 0.372474}, {-1.145015, -3.983053, 0.415644}}},
        {{{-1.213794, -3.862951, 0.446282}, {-1.233002, -3.862938, 0.403112}, {-1.210096, -3.902986, 0.392908}}},
        {{{-1.210096, -3.902986, 0.392908}, {-1.190871, -3.902988, 0.436071}, {-1.213794, -3.862951, 0.446282}}},
        {{{-1.210074, -3.902971, 0.392898}, {-1.232992, -3.862932, 0.403107}, {-1.252212, -3.862927, 0.359942}}},
        {{{-1.210074, -3.902971, 0.392898}, {-1.252212, -3.862927, 0.359942}, {-1.229299, -3.902969, 0.349735}}}};
    for (const double below : {-16.0, 120.0, 1120.0, 2120.0, 7120.0}) {
        SCOPED_TRACE(::testing::Message() << "pinched cells " << below + 4 << " m below the origin");
        World w(kG);
        for (const auto& t : pinched) {
            std::vector<Point3> mesh(t.begin(), t.end());
            for (Point3& p : mesh) p[1] -= below;
            w.add_static_mesh(mesh, 0.5).value();
        }
        ASSERT_TRUE(w.step(1.0 / 240)) << "the step was refused";
    }

    std::mt19937 rng(73);
    for (int trial = 0; trial < 12; ++trial) {
        std::uniform_real_distribution<double> u(0, 1);
        Frame f = turned_frame(rng);
        const double far = trial < 4 ? 200 : trial < 8 ? 2000 : 10000;
        for (double& c : f.origin) c *= far / 200;
        const int cols = 2 + int(u(rng) * 10), rows = 2 + int(u(rng) * 10);
        const double cell = 0.01 + 0.09 * u(rng), jitter = 0.001 + 0.004 * u(rng);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << cols << " x " << rows << " cells of "
                                          << cell << " m moved up to " << jitter << " m, " << far << " m out");
        // Every vertex moved in the plane, the same for every cell that meets there.
        std::map<std::array<int, 2>, std::array<double, 2>> moved;
        const auto vertex = [&](int i, int j) {
            auto [it, added] = moved.try_emplace({i, j});
            if (added) it->second = {jitter * (2 * u(rng) - 1), jitter * (2 * u(rng) - 1)};
            return f.at(i * cell + it->second[0], j * cell + it->second[1]);
        };
        std::vector<std::vector<Point3>> meshes;
        for (const auto [i, j] : rectangle(cols, rows)) {
            const Point3 a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
            if (u(rng) < 0.5) {
                meshes.push_back({a, b, c});
                meshes.push_back({a, c, d});
            } else {
                meshes.push_back({a, b, d});
                meshes.push_back({b, c, d});
            }
        }
        std::shuffle(meshes.begin(), meshes.end(), rng);
        World w(kG);
        for (std::vector<Point3>& mesh : meshes) {
            if (u(rng) < 0.5) std::reverse(mesh.begin(), mesh.end());
            w.add_static_mesh(mesh, 0.5).value();
        }
        ASSERT_TRUE(w.step(1.0 / 240)) << "the step was refused";
        const Held h = held(w);
        EXPECT_TRUE(h.cuts > 0 || h.own == meshes.size()) << "a union left uncut keeps every mesh's own collider";
    }
}

}  // namespace
}  // namespace corvane::world

namespace corvane::world {
namespace {

// Cells as a measuring device lays them: every vertex off the plane by up
// to the flatness tolerance, or cells welded with a slit, gaps or overlaps
// within the weld. Those within the tolerances are joined as their square;
// vertices further off, or a slit wider than the weld, are not.
TEST(TerrainJoins, CellsWithinTheTolerancesAreJoined) {
    struct Case {
        const char* name;
        double off_plane;  // each vertex out of the plane, up to, m
        double apart;      // each cell shrunk (or, below 0, grown) on each side, m
        double slit;       // the cells of the right half moved away, m
        std::size_t cuts;
    };
    constexpr int kSide = 4;
    constexpr double kCell = 0.05;
    for (const Case& c : {Case{"flat within 0.09 mm", 0.09e-3, 0, 0, 1}, Case{"a slit of 0.8 mm", 0, 0, 0.8e-3, 1},
                          Case{"gaps of 0.05 mm", 0, 0.025e-3, 0, 1}, Case{"overlaps of 0.1 mm", 0, -0.05e-3, 0, 1},
                          Case{"0.3 mm off the plane", 0.3e-3, 0, 0, 0}, Case{"a slit of 1.5 mm", 0, 0, 1.5e-3, 2}}) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
            std::mt19937 rng(seed);
            Frame frame;
            if (seed > 1) frame = turned_frame(rng);
            const Point3 n{frame.e1[1] * frame.e2[2] - frame.e1[2] * frame.e2[1],
                           frame.e1[2] * frame.e2[0] - frame.e1[0] * frame.e2[2],
                           frame.e1[0] * frame.e2[1] - frame.e1[1] * frame.e2[0]};
            std::uniform_real_distribution<double> off(-c.off_plane, c.off_plane);
            std::vector<std::vector<double>> height(kSide + 1, std::vector<double>(kSide + 1));
            for (auto& row : height) {
                for (double& h : row) h = off(rng);
            }
            std::vector<std::vector<Point3>> meshes;
            for (int i = 0; i < kSide; ++i) {
                for (int j = 0; j < kSide; ++j) {
                    const double shift = i >= kSide / 2 ? c.slit : 0;
                    std::vector<Point3> mesh;
                    for (const auto [a, b] : {std::array{i, j}, std::array{i + 1, j}, std::array{i + 1, j + 1},
                                              std::array{i, j + 1}}) {
                        const double u = a * kCell + shift + (a == i ? c.apart : -c.apart);
                        const double v = b * kCell + (b == j ? c.apart : -c.apart);
                        Point3 p = frame.at(u, v);
                        for (int k = 0; k < 3; ++k) p[k] += height[a][b] * n[k];
                        mesh.push_back(p);
                    }
                    meshes.push_back(mesh);
                }
            }
            std::shuffle(meshes.begin(), meshes.end(), rng);
            World w(kG);
            for (const std::vector<Point3>& mesh : meshes) w.add_static_mesh(mesh, 0.5).value();
            ASSERT_TRUE(w.join_terrain_meshes().ok());
            const Held h = held(w);
            // Welded cells are one sheet: one collider, cut or not.
            EXPECT_EQ(h.colliders, c.slit > 1e-3 ? 2u : 1u);
            if (c.cuts == 0) {
                // Only cells that happen to lie within the tolerance together.
                EXPECT_GT(h.own, 0u);
                continue;
            }
            EXPECT_EQ(h.cuts, c.cuts);
            EXPECT_EQ(h.own, 0u);
            const double square = kSide * kSide * kCell * kCell;
            EXPECT_NEAR(area(h.joined), square, 0.01 * square);
        }
    }
}

// The joins are a function of the meshes, not of the order they came in:
// the same cells (whole or split, some wound the other way) added in two
// orders are held in the same triangles, whichever way the first faces.
TEST(TerrainJoins, TheOrderOfAddingLeavesTheSameJoins) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Cells cells;
        cells.at = cells_of({"", {"####.", "###..", "#####", "..##."}, 0, 0, 0});
        cells.cell = 0.1;
        cells.frame = turned_frame(rng);
        std::vector<std::vector<Point3>> meshes;
        for (const auto [i, j] : cells.at) {
            const double u0 = i * cells.cell, v0 = j * cells.cell, u1 = u0 + cells.cell, v1 = v0 + cells.cell;
            const std::array<Point3, 4> c{cells.frame.at(u0, v0), cells.frame.at(u1, v0), cells.frame.at(u1, v1),
                                          cells.frame.at(u0, v1)};
            if (seed % 2 == 0) {
                meshes.push_back({c[0], c[1], c[2], c[3]});
            } else {
                meshes.push_back({c[0], c[1], c[2]});
                meshes.push_back({c[0], c[2], c[3]});
            }
        }
        std::bernoulli_distribution coin(0.5);
        for (std::vector<Point3>& mesh : meshes) {
            if (coin(rng)) std::reverse(mesh.begin(), mesh.end());
        }
        std::vector<std::vector<std::array<Vector3, 3>>> seen;
        for (std::uint32_t order = 0; order < 2; ++order) {
            std::mt19937 shuffle(seed * 7 + order);
            std::shuffle(meshes.begin(), meshes.end(), shuffle);
            World w(kG);
            for (const std::vector<Point3>& mesh : meshes) w.add_static_mesh(mesh, 0.5).value();
            ASSERT_TRUE(w.join_terrain_meshes().ok());
            std::vector<std::array<Vector3, 3>> triangles = held(w).joined;
            for (auto& t : triangles) {
                std::sort(t.begin(), t.end(), [](const Vector3& a, const Vector3& b) {
                    return std::tuple(a.x(), a.y(), a.z()) < std::tuple(b.x(), b.y(), b.z());
                });
            }
            std::sort(triangles.begin(), triangles.end(), [](const auto& a, const auto& b) {
                return std::tuple(a[0].x(), a[0].y(), a[0].z(), a[1].x(), a[1].y(), a[1].z(), a[2].x(), a[2].y(),
                                  a[2].z()) < std::tuple(b[0].x(), b[0].y(), b[0].z(), b[1].x(), b[1].y(), b[1].z(),
                                                         b[2].x(), b[2].y(), b[2].z());
            });
            seen.push_back(std::move(triangles));
        }
        ASSERT_FALSE(seen[0].empty());
        EXPECT_EQ(seen[0], seen[1]);
    }
}

}  // namespace
}  // namespace corvane::world
