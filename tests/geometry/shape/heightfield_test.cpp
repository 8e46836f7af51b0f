#include "geometry/shape/heightfield.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/shape/shape_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace corvane::geometry {
namespace {

using testing::about;
using Status = HeightfieldCellStatus;
using HeightMatrix = Heightfield::HeightMatrix;
using StatusMatrix = Heightfield::StatusMatrix;

// 3 rows (z) by 5 columns (x), scale (8, 2, 4): grid lines at x = -4, -2, 0, 2,
// 4 and z = -2, 0, 2, all exact in f32, heights doubled. Each corner of a
// cell is the only lowest one of some cell with a triangle left, and the only
// highest one of another.
constexpr int kRows = 3, kCols = 5;
const Real kHeights[kRows][kCols] = {
    {5, 0, 4, 1, 6},
    {3, 3, 4, 1, 2},
    {1, 5, 1, 6, 3},
};
const Vector3 kScale(8, 2, 4);
// One status per cell (2 rows of cells by 4 columns), covering every bit.
const Status::Bits kStatus[kRows - 1][kCols - 1] = {
    {0, Status::FIRST_REMOVED, Status::FIRST_REMOVED | Status::SECOND_REMOVED,
     Status::MAIN_DIAGONAL | Status::FIRST_REMOVED},
    {Status::MAIN_DIAGONAL, Status::MAIN_DIAGONAL | Status::SECOND_REMOVED, 0x07, 0},
};

Heightfield fixture(HeightfieldFlags::Bits flags = 0) {
    HeightMatrix h(kRows, kCols);
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kCols; ++j) h(i, j) = kHeights[i][j];
    StatusMatrix s(kRows - 1, kCols - 1);
    for (int i = 0; i < kRows - 1; ++i)
        for (int j = 0; j < kCols - 1; ++j) s(i, j) = kStatus[i][j];
    return Heightfield(h, kScale, s, flags);
}

// Grid point (i, j) of the fixture, from the grid lines above.
Vector3 corner(int i, int j) { return {Real(2 * j - 4), 2 * kHeights[i][j], Real(2 * i - 2)}; }

struct Listed {
    std::uint32_t id;
    Triangle tri;
};

// The fixture's triangles of cell (i, j) as the split table gives them, removed
// ones left out, first before second. Ids: i + 2 j, the seconds after all
// eight firsts.
std::vector<Listed> listed_cell(int i, int j) {
    const Status::Bits s = kStatus[i][j];
    const Vector3 p00 = corner(i, j), p10 = corner(i + 1, j), p01 = corner(i, j + 1), p11 = corner(i + 1, j + 1);
    const bool main = s & Status::MAIN_DIAGONAL;
    std::vector<Listed> out;
    const auto id = static_cast<std::uint32_t>(i + 2 * j);
    if (!(s & Status::FIRST_REMOVED)) out.push_back({id, main ? Triangle(p00, p10, p11) : Triangle(p00, p10, p01)});
    if (!(s & Status::SECOND_REMOVED))
        out.push_back({id + 8, main ? Triangle(p00, p11, p01) : Triangle(p10, p11, p01)});
    return out;
}

void expect_same(const Triangle& got, const Triangle& want) {
    EXPECT_EQ(got.a, want.a);
    EXPECT_EQ(got.b, want.b);
    EXPECT_EQ(got.c, want.c);
}

std::vector<Listed> visit(const Heightfield& hf, const Aabb& box) {
    std::vector<Listed> out;
    hf.visit_triangles_in_aabb(box, [&](std::uint32_t id, const Triangle& tri) { out.push_back({id, tri}); });
    return out;
}

void expect_same_list(const std::vector<Listed>& got, const std::vector<Listed>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].id, want[k].id) << "entry " << k;
        expect_same(got[k].tri, want[k].tri);
    }
}

// The brute-force visit: every cell whose open span meets the box, columns
// outer, skipped when all four scaled corner heights lie above or below it.
std::vector<Listed> brute_force_visit(const Aabb& box) {
    std::vector<Listed> out;
    for (int j = 0; j < kCols - 1; ++j) {
        if (!(box.mins.x() < Real(2 * j - 2) && box.maxs.x() > Real(2 * j - 4))) continue;
        for (int i = 0; i < kRows - 1; ++i) {
            if (!(box.mins.z() < Real(2 * i) && box.maxs.z() > Real(2 * i - 2))) continue;
            const Real ys[] = {corner(i, j).y(), corner(i + 1, j).y(), corner(i, j + 1).y(),
                               corner(i + 1, j + 1).y()};
            bool all_above = true, all_below = true;
            for (Real y : ys) {
                all_above = all_above && box.maxs.y() < y;
                all_below = all_below && box.mins.y() > y;
            }
            if (all_above || all_below) continue;
            for (const Listed& l : listed_cell(i, j)) out.push_back(l);
        }
    }
    return out;
}

TEST(Heightfield, UnitGridCellAndIds) {
    // 3 x 3 heights over x and z from -1 to 1.
    HeightMatrix h(3, 3);
    h << 0.5f, 0.25f, 0, 1, 2, 3, 4, 5, 6;
    const Heightfield hf(h, Vector3(2, 1, 2));
    EXPECT_EQ(hf.triangle_count(), 8u);
    EXPECT_EQ(hf.cell_count_x(), 2u);
    EXPECT_EQ(hf.cell_count_z(), 2u);
    EXPECT_EQ(hf.cell_width_x(), std::make_pair(Real(0.5), std::uint64_t(2)));
    EXPECT_EQ(hf.cell_width_z(), std::make_pair(Real(0.5), std::uint64_t(2)));
    // Column-major storage: (1, 0) is the second stored value.
    EXPECT_EQ(hf.heights().data()[1], 1.0f);

    const auto [first, second] = hf.triangles_at_cell(0, 0);
    ASSERT_TRUE(first && second);
    expect_same(*first, Triangle({-1, 0.5f, -1}, {-1, 1, 0}, {0, 0.25f, -1}));
    expect_same(*second, Triangle({-1, 1, 0}, {0, 2, 0}, {0, 0.25f, -1}));
    EXPECT_EQ(hf.triangle_id(0, 0, true), 0u);
    EXPECT_EQ(hf.triangle_id(0, 0, false), 4u);
    EXPECT_EQ(hf.triangle_id(1, 1, true), 3u);
    EXPECT_EQ(hf.triangle_id(1, 1, false), 7u);
}

TEST(Heightfield, TrianglesAndIdsMatchTheGridListing) {
    const Heightfield hf = fixture();
    EXPECT_EQ(hf.triangle_count(), 16u);
    std::set<std::uint32_t> ids;
    for (int i = 0; i < kRows - 1; ++i) {
        for (int j = 0; j < kCols - 1; ++j) {
            SCOPED_TRACE(::testing::Message() << "cell " << i << ", " << j);
            const std::uint32_t first_id = hf.triangle_id(i, j, true), second_id = hf.triangle_id(i, j, false);
            EXPECT_EQ(first_id, static_cast<std::uint32_t>(i + 2 * j));
            EXPECT_EQ(second_id, first_id + 8);
            ids.insert(first_id);
            ids.insert(second_id);

            const auto [first, second] = hf.triangles_at_cell(i, j);
            std::vector<Listed> got;
            if (first) got.push_back({first_id, *first});
            if (second) got.push_back({second_id, *second});
            expect_same_list(got, listed_cell(i, j));
        }
    }
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_EQ(*ids.rbegin(), 15u);

    // Cells beyond the grid are absent, however far out.
    for (auto [i, j] : {std::pair<std::uint64_t, std::uint64_t>{2, 0}, {0, 4}, {UINT64_MAX, 0}, {0, UINT64_MAX}}) {
        const auto [first, second] = hf.triangles_at_cell(i, j);
        EXPECT_FALSE(first || second) << i << ", " << j;
    }
}

TEST(Heightfield, VisitMatchesBruteForce) {
    const Heightfield hf = fixture();
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<Real> x(-6, 6), z(-3.5f, 3.5f), y(-2, 14), extent(0, 5);
    for (int n = 0; n < 3000; ++n) {
        const Vector3 mins(x(rng), y(rng), z(rng));
        const Aabb box{mins, mins + Vector3(extent(rng), extent(rng), extent(rng) * 0.5f)};
        SCOPED_TRACE(box.debug_format());
        expect_same_list(visit(hf, box), brute_force_visit(box));
    }
}

TEST(Heightfield, VisitAtTheGridBorderAndInHeight) {
    const Heightfield hf = fixture();
    struct Case {
        const char* what;
        Aabb box;
        bool visits_all;
    };
    const Case cases[] = {
        {"whole grid", {{-4, 0, -2}, {4, 12, 2}}, true},
        {"far larger than the grid", {{-100, -100, -100}, {100, 100, 100}}, true},
        {"touches the +x border", {{4, 0, -2}, {5, 12, 2}}, false},
        {"touches the -x border", {{-5, 0, -2}, {-4, 12, 2}}, false},
        {"touches the +z border", {{-4, 0, 2}, {4, 12, 3}}, false},
        {"touches the -z border", {{-4, 0, -3}, {4, 12, -2}}, false},
        {"above every corner", {{-4, 12.5f, -2}, {4, 20, 2}}, false},
        {"below every corner", {{-4, -5, -2}, {4, -0.5f, 2}}, false},
    };
    std::vector<Listed> all;
    for (int j = 0; j < kCols - 1; ++j)
        for (int i = 0; i < kRows - 1; ++i)
            for (const Listed& l : listed_cell(i, j)) all.push_back(l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_same_list(visit(hf, c.box), c.visits_all ? all : std::vector<Listed>{});
    }

    // A thin slab at y = 11 meets only the cells with a corner of height 6
    // (12 scaled): (0, 4) in cell (0, 3), and (2, 3) in cells (1, 2) and
    // (1, 3), of which (1, 2) has both triangles removed.
    std::vector<Listed> slab = listed_cell(0, 3);
    for (const Listed& l : listed_cell(1, 3)) slab.push_back(l);
    expect_same_list(visit(hf, {{-4, 11, -2}, {4, 11, 2}}), slab);
}

TEST(Heightfield, StatusBitsRemoveAndSplit) {
    HeightMatrix h(2, 2);
    h << 1, 2, 3, 4;  // heights (0, 0) 1, (0, 1) 2, (1, 0) 3, (1, 1) 4
    const Vector3 p00(-0.5f, 1, -0.5f), p01(0.5f, 2, -0.5f), p10(-0.5f, 3, 0.5f), p11(0.5f, 4, 0.5f);
    const Triangle anti1(p00, p10, p01), anti2(p10, p11, p01);  // split p(1, 0) to p(0, 1)
    const Triangle main1(p00, p10, p11), main2(p00, p11, p01);  // split p(0, 0) to p(1, 1)
    struct Case {
        Status::Bits status;
        std::vector<Listed> expected;
    };
    const Case cases[] = {
        {0x00, {{0, anti1}, {1, anti2}}},
        {0x01, {{0, main1}, {1, main2}}},
        {0x02, {{1, anti2}}},
        {0x03, {{1, main2}}},
        {0x04, {{0, anti1}}},
        {0x05, {{0, main1}}},
        {0x06, {}},
        {0x07, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << int(c.status));
        const Heightfield hf(h, Vector3(1, 1, 1), StatusMatrix::Constant(1, 1, c.status), 0);
        expect_same_list(visit(hf, {{-1, 0, -1}, {1, 5, 1}}), c.expected);
        const auto [first, second] = hf.triangles_at_cell(0, 0);
        std::vector<Listed> got;
        if (first) got.push_back({0, *first});
        if (second) got.push_back({1, *second});
        expect_same_list(got, c.expected);
    }
}

TEST(Heightfield, CellLookupsClampAndSaturate) {
    constexpr Real nan = std::numeric_limits<Real>::quiet_NaN();
    constexpr Real inf = std::numeric_limits<Real>::infinity();
    struct Case {
        Real u, width;
        std::uint64_t count, floor, ceil;
    };
    const Case cases[] = {
        {-0.5f, 0.25f, 4, 0, 0},
        {-0.3f, 0.25f, 4, 0, 1},
        {0.0f, 0.25f, 4, 2, 2},     // on a grid line: the cell that starts there
        {0.1f, 0.25f, 4, 2, 3},
        {0.5f, 0.25f, 4, 3, 4},     // the last cell; the end one past it
        {3.0f, 0.25f, 4, 3, 4},     // beyond the grid: clamped
        {-7.0f, 0.25f, 4, 0, 0},    // before the grid
        {nan, 0.25f, 4, 0, 0},
        {-inf, 0.25f, 4, 0, 0},
        {inf, 0.25f, 4, 3, 4},
        {0.2f, inf, 0, 0, 0},       // one row: width 1 / 0
        // No rows: the count wraps, and a huge cell saturates at the top.
        {1.0f, 1.0f / 18446744073709551616.0f, UINT64_MAX, UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "u " << c.u << " width " << c.width << " count " << c.count);
        EXPECT_EQ(Heightfield::cell_at_floor(c.u, c.width, c.count), c.floor);
        EXPECT_EQ(Heightfield::cell_at_ceil(c.u, c.width, c.count), c.ceil);
    }
}

TEST(Heightfield, GridsWithoutCellsNeverReadOutside) {
    const Aabb middle{{-0.2f, -1, -0.2f}, {0.2f, 1, 0.2f}};
    // One row or one column: a grid without cells, nothing to visit.
    for (const HeightMatrix& h : {HeightMatrix(HeightMatrix::Zero(1, 4)), HeightMatrix(HeightMatrix::Zero(4, 1))}) {
        const Heightfield hf(h, Vector3(1, 1, 1));
        EXPECT_EQ(hf.triangle_count(), 0u);
        EXPECT_TRUE(visit(hf, middle).empty());
        const auto [first, second] = hf.triangles_at_cell(0, 0);
        EXPECT_FALSE(first || second);
    }
    // No rows or no columns: the wrapped cell count admits the lookup, and the
    // status matrix, which has no entries, stops it.
    for (const HeightMatrix& h : {HeightMatrix(0, 3), HeightMatrix(3, 0), HeightMatrix(0, 0)}) {
        SCOPED_TRACE(::testing::Message() << h.rows() << " x " << h.cols());
        const Heightfield hf(h, Vector3(1, 1, 1));
        EXPECT_STOPS_WITH(hf.triangles_at_cell(0, 0), "Matrix index out of bounds.");
        EXPECT_STOPS_WITH(visit(hf, middle), "Matrix index out of bounds.");
        EXPECT_TRUE(visit(hf, {{0.5f, 0, 0}, {1, 1, 1}}).empty());  // past the border: no lookup
        EXPECT_EQ(hf.local_aabb().mins.y(), 0.0f);
    }
    // A status matrix that misses a cell stops its lookup.
    const Heightfield short_status(HeightMatrix::Zero(3, 3), Vector3(1, 1, 1), StatusMatrix::Zero(2, 1), 0);
    EXPECT_TRUE(short_status.triangles_at_cell(1, 0).first.has_value());
    EXPECT_STOPS_WITH(short_status.triangles_at_cell(0, 1), "Matrix index out of bounds.");
    EXPECT_STOPS_WITH(visit(short_status, middle), "Matrix index out of bounds.");
}

TEST(Heightfield, ShapeSlots) {
    const Heightfield hf = fixture();
    const Aabb box = hf.local_aabb();
    EXPECT_EQ(box.mins, Vector3(-4, 0, -2));
    EXPECT_EQ(box.maxs, Vector3(4, 12, 2));
    // Negative scales flip the corners into order.
    const Heightfield flipped(hf.heights(), Vector3(-8, -2, 4));
    EXPECT_EQ(flipped.local_aabb().mins, Vector3(-4, -12, -2));
    EXPECT_EQ(flipped.local_aabb().maxs, Vector3(4, 0, 2));

    const Pose pose{about({0, 1, 0}, kHalfPi), Vector3(1, 2, 3)};
    testing::expect_near(hf.posed_aabb(pose).mins, Vector3(-1, 2, -1), 1e-5f);
    testing::expect_near(hf.posed_aabb(pose).maxs, Vector3(3, 14, 7), 1e-5f);
    const BoundingSphere sphere = hf.local_bounding_sphere();
    EXPECT_EQ(sphere.center, Vector3(0, 6, 0));
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(16.0f + 36.0f + 4.0f));

    const Shape& shape = hf;
    EXPECT_EQ(shape.shape_type(), ShapeType::Heightfield);
    EXPECT_EQ(shape.downcast<Heightfield>(), &hf);
    EXPECT_EQ(shape.downcast<Triangle>(), nullptr);
    EXPECT_FALSE(shape.is_convex());
    EXPECT_EQ(shape.as_support_map(), nullptr);
    EXPECT_EQ(shape.as_composite_shape(), nullptr);
    EXPECT_EQ(shape.as_feature_support_map().map, nullptr);
    EXPECT_TRUE(shape.mass_properties(1000).is_zero());

    const auto copy = shape.clone_shape();
    const Heightfield* hf2 = copy->downcast<Heightfield>();
    ASSERT_NE(hf2, nullptr);
    EXPECT_EQ(hf2->heights(), hf.heights());
    EXPECT_EQ(hf2->cell_status(), hf.cell_status());
    expect_same_list(visit(*hf2, box), visit(hf, box));
}

// Every present triangle of the height field with its id, by brute force.
std::vector<Listed> all_triangles(const Heightfield& hf) {
    std::vector<Listed> out;
    for (std::uint64_t j = 0; j < hf.cell_count_x(); ++j) {
        for (std::uint64_t i = 0; i < hf.cell_count_z(); ++i) {
            const auto [first, second] = hf.triangles_at_cell(i, j);
            if (first) out.push_back({hf.triangle_id(i, j, true), *first});
            if (second) out.push_back({hf.triangle_id(i, j, false), *second});
        }
    }
    return out;
}

Vector3 unit_normal(const Triangle& t) { return cross(t.b - t.a, t.c - t.a).normalized(); }

// The pseudo-normal of edge (p, q) of `tri` (opposite vertex o) on a grid of
// square cells: halfway to the normal of the triangle that shares the edge,
// or, where none does, leaning 45 degrees toward the open side.
Vector3 expected_edge_normal(const std::vector<Listed>& all, std::uint32_t id, const Triangle& tri, const Vector3& p,
                             const Vector3& q, const Vector3& o) {
    const Vector3 n = unit_normal(tri);
    for (const Listed& other : all) {
        if (other.id == id) continue;
        const Vector3 v[] = {other.tri.a, other.tri.b, other.tri.c};
        int shared = 0;
        for (const Vector3& w : v) shared += (w == p || w == q) ? 1 : 0;
        if (shared == 2) return (n + unit_normal(other.tri)).normalized();
    }
    const Vector3 t = q - p;
    Vector3 d(t.z(), 0, -t.x());
    if (d.dot(o - p) > 0) d = -d;
    const Vector3 m = (d - d.dot(n) * n).normalized();
    return (n + m).normalized();
}

TEST(HeightfieldPseudoNormals, AbsentWithoutEdgeNormals) {
    const Heightfield hf = fixture();
    for (std::uint32_t id = 0; id < 20; ++id) EXPECT_FALSE(hf.triangle(id).has_value()) << id;
}

TEST(HeightfieldPseudoNormals, FlatGridInnerEdgesKeepTheFaceNormalBordersLeanOut) {
    const Heightfield hf(HeightMatrix::Zero(3, 3), Vector3(2, 1, 2), HeightfieldFlags::EDGE_NORMALS);
    const Real r = std::sqrt(0.5f);
    const Vector3 up(0, 1, 0);
    struct Case {
        std::uint32_t id;
        Vector3 edges[3];
    };
    // Cells split along p(i+1, j) to p(i, j+1); ids 0 to 3 are the first
    // triangles of cells (0, 0), (1, 0), (0, 1), (1, 1), ids 4 to 7 the seconds.
    const Case cases[] = {
        {0, {{-r, r, 0}, up, {0, r, -r}}},  // -x border, diagonal, -z border
        {1, {{-r, r, 0}, up, up}},
        {3, {up, up, up}},                 // the inner corner cell's first
        {4, {up, up, up}},
        {6, {up, {r, r, 0}, up}},          // +z side inner, +x border
        {7, {{0, r, r}, {r, r, 0}, up}},   // +z border, +x border, diagonal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id);
        const auto normals = hf.triangle(c.id);
        ASSERT_TRUE(normals.has_value());
        EXPECT_EQ(normals->face, up);
        for (int e = 0; e < 3; ++e) testing::expect_near(normals->edges[e], c.edges[e]);
    }
}

TEST(HeightfieldPseudoNormals, MatchTheNeighboursFoundByBruteForce) {
    // Square cells, varied heights, both diagonals and removed triangles.
    const Heightfield hf = fixture(HeightfieldFlags::EDGE_NORMALS);
    const std::vector<Listed> all = all_triangles(hf);
    std::set<std::uint32_t> present;
    for (const Listed& l : all) present.insert(l.id);
    for (std::uint32_t id = 0; id < 16; ++id) {
        SCOPED_TRACE(::testing::Message() << "id " << id);
        const auto normals = hf.triangle(id);
        ASSERT_EQ(normals.has_value(), present.count(id) == 1);
        if (!normals) continue;
        const Triangle& tri =
            std::find_if(all.begin(), all.end(), [&](const Listed& l) { return l.id == id; })->tri;
        testing::expect_near(normals->face, unit_normal(tri));
        const Vector3 v[] = {tri.a, tri.b, tri.c};
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(::testing::Message() << "edge " << e);
            testing::expect_near(normals->edges[e],
                                 expected_edge_normal(all, id, tri, v[e], v[(e + 1) % 3], v[(e + 2) % 3]), 1e-5f);
        }
    }
}

TEST(HeightfieldPseudoNormals, StopsOnOneRowAndOnIdsBeyondTheGrid) {
    const Heightfield one_row(HeightMatrix::Zero(1, 3), Vector3(1, 1, 1), HeightfieldFlags::EDGE_NORMALS);
    EXPECT_STOPS_WITH(one_row.triangle(0), "attempt to divide by zero");
    EXPECT_FALSE(Heightfield(HeightMatrix::Zero(1, 3), Vector3(1, 1, 1)).triangle(0).has_value());

    const Heightfield hf = fixture(HeightfieldFlags::EDGE_NORMALS);
    EXPECT_STOPS_WITH(hf.triangle(16), "Matrix index out of bounds.");
    const Heightfield no_rows(HeightMatrix(0, 3), Vector3(1, 1, 1), HeightfieldFlags::EDGE_NORMALS);
    EXPECT_STOPS_WITH(no_rows.triangle(0), "Matrix index out of bounds.");
}

}  // namespace
}  // namespace corvane::geometry
