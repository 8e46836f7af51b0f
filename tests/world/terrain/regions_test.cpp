// Where a body's axis lies against a triangle of a terrain surface: which
// triangle speaks for it, whether it has crossed, and the way back out.
#include "world/terrain/regions.hpp"
#include "world/terrain/surfaces.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using Mesh = std::vector<Vector3>;

void add(TerrainSurfaces& s, const Mesh& m) {
    std::vector<std::array<std::uint32_t, 3>> triangles;
    for (std::uint32_t j = 1; j + 1 < m.size(); ++j) triangles.push_back({0, j, j + 1});
    TerrainSurfaces::Addition a = s.plan(m, triangles);
    (void)s.add(a);
}

// A ledge's top (y = 10, -3 < x < 0), and the rock face under its lip.
const Mesh kTop{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
const Mesh kFace{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};

// The triangle of `s` under (x, z) on the top, or on the face at (y, z).
std::uint32_t triangle_at(const TerrainSurfaces& s, const Vector3& p) {
    for (std::uint32_t t = 0; t < s.triangle_count(); ++t) {
        const TerrainTriangle& tri = s.triangle(t);
        const TriangleReading r = read_triangle(s, t, 0, p, p);
        if (r.claimed && std::abs(r.height_in) < 1e-3f && tri.normal != Vector3::Zero()) return t;
    }
    return kNoTriangle;
}

// The side of the surface the air is on: where the top's normal points up.
int air(const TerrainSurfaces& s) { return s.triangle(0).normal.y() > 0 ? 1 : -1; }

Vector3 xy(double x, double y) { return Vector3(Real(x), Real(10 + y), 0); }

struct Reading {
    std::string name;
    // The axis, in metres from the lip (x, y - 10), in the plane z = 0.
    Vector3 a, b;
    // The triangle under this point reads it.
    Vector3 under;
    bool ledge_alone;
    Verdict verdict;
};

TEST(TerrainRegions, AFaceSpeaksForWhatItIsTheNearestFaceOfAndSaysWhetherItCrossed) {
    const std::vector<Reading> cases = {
        {"lying on the top", xy(-0.5, 0.006), xy(-0.4, 0.006), xy(-0.45, 0), false, Verdict::OnItsSide},
        {"through the top", xy(-0.5, 0.01), xy(-0.4, -0.01), xy(-0.45, 0), false, Verdict::Crossed},
        {"hanging beside the face", xy(0.006, -0.5), xy(0.006, -0.4), xy(0, -0.45), false, Verdict::OnItsSide},
        // Inside the rock, nearer the face than the top: the top does not
        // speak for it, the face does.
        {"behind the face, read by the top", xy(-0.02, -0.2), xy(-0.02, -0.1), xy(-0.45, 0), false,
         Verdict::Unclaimed},
        {"behind the face, read by the face", xy(-0.02, -0.2), xy(-0.02, -0.1), xy(0, -0.45), false,
         Verdict::Crossed},
        // Cutting the lip: both faces speak for part of it.
        {"cutting the lip, read by the top", xy(-0.08, 0.004), xy(0.004, -0.08), xy(-0.45, 0), false,
         Verdict::Crossed},
        {"cutting the lip, read by the face", xy(-0.08, 0.004), xy(0.004, -0.08), xy(0, -0.45), false,
         Verdict::Crossed},
        // Over the lip of a ledge over air: meeting the top's plane beyond
        // the lip, the part over the ledge tells the side.
        {"draped over a free lip", xy(-0.01, 0.05), xy(0.03, -0.05), xy(-0.45, 0), true, Verdict::OnItsSide},
        {"round a free lip", xy(-0.01, -0.05), xy(0.03, 0.05), xy(-0.45, 0), true, Verdict::TurnedRound},
        {"through a ledge over air", xy(-0.05, 0.05), xy(-0.03, -0.05), xy(-0.45, 0), true, Verdict::Crossed},
        {"under a free lip", xy(-0.05, -0.03), xy(0.05, -0.03), xy(-0.45, 0), true, Verdict::Crossed},
    };
    for (const Reading& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainSurfaces s;
        add(s, kTop);
        if (!c.ledge_alone) add(s, kFace);
        const std::uint32_t t = triangle_at(s, c.under);
        ASSERT_NE(t, kNoTriangle);
        EXPECT_EQ(verdict_of(read_triangle(s, t, air(s), c.a, c.b)), c.verdict);
    }
}

TEST(TerrainRegions, ABodyTellsItsSideOnlyWhereItLiesClearOfTheFaceAndOfItsFreeEdges) {
    TerrainSurfaces s;
    add(s, kTop);
    const std::uint32_t top = triangle_at(s, xy(-0.45, 0));
    const Real radius = 0.0055f;
    EXPECT_EQ(side_told(s, top, xy(-0.5, 0.006), xy(-0.4, 0.006), radius), air(s));
    EXPECT_EQ(side_told(s, top, xy(-0.5, -0.006), xy(-0.4, -0.006), radius), -air(s));
    EXPECT_EQ(side_told(s, top, xy(-0.5, 0.01), xy(-0.4, -0.01), radius), 0);
    // Hanging over the lip with its end just under it: not told.
    EXPECT_EQ(side_told(s, top, xy(0.07, -0.08), xy(-0.004, -0.015), radius), 0);
}

TEST(TerrainRegions, TheWayOutIsAlongTheFaceOrSquareToTheAxisRoundTheEdgeItCuts) {
    TerrainSurfaces s;
    add(s, kTop);
    add(s, kFace);
    const int side = air(s);
    const std::uint32_t top = triangle_at(s, xy(-0.45, 0));

    // Through the top: straight up, from its deepest point.
    const Vector3 a = xy(-0.5, 0.01), b = xy(-0.4, -0.01);
    const TriangleReading through = read_triangle(s, top, side, a, b);
    const Escape up = escape_through_face(s, top, side, a, b, through);
    EXPECT_NEAR(up.normal.y(), 1.0f, 1e-6f);
    EXPECT_NEAR(up.deepest_depth, 0.01f, 1e-4f);
    EXPECT_NEAR(up.deepest.x(), -0.4f, 1e-4f);

    // Cutting the lip at 45 degrees: out along the corner's diagonal, by
    // the axis's distance inside the corner.
    const Vector3 c = xy(-0.08, 0.004), d = xy(0.004, -0.08);
    const TriangleReading cut = read_triangle(s, top, side, c, d);
    ASSERT_GE(cut.corner_edge, 0);
    const std::optional<Escape> round = escape_round_corner(s, top, side, c, d, cut.corner_edge);
    ASSERT_TRUE(round.has_value());
    EXPECT_NEAR(round->normal.x(), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(round->normal.y(), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(round->deepest_depth, 0.076f * std::sqrt(0.5f), 1e-4f);
}

}  // namespace
}  // namespace corvane::world
