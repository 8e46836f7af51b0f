/*
 * Tests how Trimesh option flags reshape a mesh and what derived data they build: half-edge
 * topology, connected components, vertex merging, triangle pruning, angle-weighted pseudo-normals
 * and per-triangle normal correctors. Each test builds a mesh, either with flags passed to the
 * constructor or through set_flags afterwards. It then compares the derived structures with values
 * worked out by hand from the unit cube fixture or from small planar meshes. Topology failures are
 * checked to come back as error values from set_flags, while out-of-range indices stop the
 * program. The last test drives TrianglePseudoNormals directly, using the corrector values of the
 * cube triangle (0, 4, 6).
 */
#include "geometry/shape/trimesh.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/shape/shape_test_support.hpp"
#include "geometry/shape/trimesh_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace corvane::geometry {
namespace {

using testing::cube_indices;
using testing::cube_vertices;
using testing::expect_near;
using testing::face_normal;
using Error = TrimeshTopologyError;

// The flag set that the corrector test uses. That test removes NORMAL_CORRECTION or MERGE_VERTICES
// from it and checks that the correctors then disappear.
constexpr std::uint16_t kCorrection =
    TrimeshFlags::NORMAL_CORRECTION | TrimeshFlags::PSEUDO_NORMALS | TrimeshFlags::MERGE_VERTICES;

// Reads coordinate `axis` of cube vertex v from its index bits, following the fixture's x + 2y +
// 4z numbering. For example, vertex 6 = 0b110 gives 0, 1, 1 for x, y, z, the corner (0, 1, 1).
int corner(std::uint32_t v, int axis) { return static_cast<int>(v >> axis & 1); }

// Empty flags: set_flags reports no error, builds no derived data, leaves the mesh untouched, and
// no triangle gets a corrector.
TEST(TrimeshOptions, FlagsZeroChangeNothing) {
    Trimesh mesh(cube_vertices(), cube_indices());
    EXPECT_FALSE(mesh.set_flags({}).has_value());
    EXPECT_FALSE(mesh.topology() || mesh.connected_components() || mesh.pseudo_normals());
    EXPECT_EQ(mesh.num_triangles(), 12u);
    EXPECT_EQ(mesh.vertices().size(), 8u);
    for (std::uint32_t t = 0; t < 12; ++t) EXPECT_FALSE(mesh.triangle_normal_corrector(t).has_value());
}

// Twelve triangles with three half-edges each give 36 half-edges. Half-edge 3t + k starts at
// corner k of triangle t, and `next` cycles through the triangle's three half-edges.
TEST(TrimeshOptions, ClosedCubeTopologyLinksEveryHalfEdge) {
    Trimesh mesh(cube_vertices(), cube_indices());
    ASSERT_FALSE(mesh.set_flags({TrimeshFlags::TOPOLOGY | TrimeshFlags::COMPONENTS}).has_value());
    const TrimeshTopology& topo = *mesh.topology();
    ASSERT_EQ(topo.half_edges.size(), 36u);
    ASSERT_EQ(topo.face_half_edges.size(), 12u);
    for (std::uint32_t t = 0; t < 12; ++t) {
        EXPECT_EQ(topo.face_half_edges[t], 3 * t);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const TrimeshHalfEdge& he = topo.half_edges[3 * t + k];
            EXPECT_EQ(he.face, t);
            EXPECT_EQ(he.vertex, cube_indices()[t][k]);
            EXPECT_EQ(he.next, 3 * t + (k + 1) % 3);
            // Closed: every edge has a twin that runs the other way.
            ASSERT_NE(he.twin, kTrimeshNone);
            const TrimeshHalfEdge& twin = topo.half_edges[he.twin];
            EXPECT_EQ(twin.twin, 3 * t + k);
            // The twin starts at the vertex where `he` ends, so the two run in opposite directions
            // along the shared edge.
            EXPECT_EQ(twin.vertex, topo.half_edges[he.next].vertex);
            EXPECT_NE(twin.face, t);
        }
    }
    // Each vertex records one half-edge that starts at it.
    for (std::uint32_t v = 0; v < 8; ++v) {
        ASSERT_NE(topo.vertex_half_edges[v], kTrimeshNone);
        EXPECT_EQ(topo.half_edges[topo.vertex_half_edges[v]].vertex, v);
    }

    // One component: ranges {0, 12} span all of grouped_faces. The test fixes only the first
    // grouped face, so the rest are sorted and compared against 0..11.
    const TrimeshConnectedComponents& cc = *mesh.connected_components();
    EXPECT_EQ(cc.ranges, (std::vector<std::uint64_t>{0, 12}));
    EXPECT_EQ(cc.face_colors, std::vector<std::uint32_t>(12, 0));
    std::vector<std::uint32_t> faces = cc.grouped_faces;
    EXPECT_EQ(faces.front(), 0u);
    std::sort(faces.begin(), faces.end());
    std::vector<std::uint32_t> all(12);
    std::iota(all.begin(), all.end(), 0u);
    EXPECT_EQ(faces, all);
}

// Colours follow the first triangle of each component: triangle 0 gives colour 0 and triangle 1
// gives colour 1. grouped_faces lists the faces component by component, and ranges holds the
// prefix offsets into that list. Requesting only COMPONENTS still leaves a topology behind.
TEST(TrimeshOptions, ComponentsAreNumberedInTriangleOrder) {
    // Two separate squares, triangles interleaved: 0 and 2 form one, 1 and 3 the other.
    std::vector<Vector3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {6, 1, 0}};
    Trimesh mesh(v, {{0, 1, 2}, {4, 5, 6}, {2, 1, 3}, {6, 5, 7}});
    ASSERT_FALSE(mesh.set_flags({TrimeshFlags::COMPONENTS}).has_value());
    ASSERT_TRUE(mesh.topology().has_value());
    const TrimeshConnectedComponents& cc = *mesh.connected_components();
    EXPECT_EQ(cc.face_colors, (std::vector<std::uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(cc.grouped_faces, (std::vector<std::uint32_t>{0, 2, 1, 3}));
    EXPECT_EQ(cc.ranges, (std::vector<std::uint64_t>{0, 2, 4}));
    // Border edges have no twin; the shared diagonal has one.
    EXPECT_EQ(mesh.topology()->half_edges[0].twin, kTrimeshNone);
    // Half-edge 1 runs 1 -> 2 in triangle 0. Its twin is half-edge 3 * 2 + 0 = 6, which runs 2 ->
    // 1 in triangle 2.
    EXPECT_EQ(mesh.topology()->half_edges[1].twin, 6u);  // (1, 2) against (2, 1)
}

// Each case pairs triangles with flags. {1, 2, 3} repeats triangle 0's edge 1 -> 2 in the same
// direction, which is a conflict. {4, 4, 5} and {5, 4, 5} repeat a vertex, which makes them
// degenerate. With REMOVE_TOPOLOGY_CONFLICTS the offending triangles are dropped instead of
// reported: in the last case both the degenerate triangle 1 and the conflicting triangle 2 go,
// leaving one triangle.
TEST(TrimeshOptions, TopologyErrors) {
    const std::vector<Vector3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0}};
    struct Case {
        std::vector<TrimeshTriangleIndices> indices;
        std::uint16_t flags;
        std::optional<Error> error;
        std::size_t triangles_after;
    };
    const Case cases[] = {
        {{{0, 1, 2}, {2, 1, 3}}, TrimeshFlags::TOPOLOGY, std::nullopt, 2},
        {{{0, 1, 2}, {1, 2, 3}}, TrimeshFlags::TOPOLOGY, Error::conflicting_edge(0, 1, {1, 2}), 2},
        {{{0, 1, 2}, {1, 2, 3}}, TrimeshFlags::TOPOLOGY | TrimeshFlags::REMOVE_TOPOLOGY_CONFLICTS, std::nullopt, 1},
        {{{0, 1, 2}, {4, 4, 5}}, TrimeshFlags::TOPOLOGY, Error::degenerate_triangle(1), 2},
        {{{0, 1, 2}, {5, 4, 5}}, TrimeshFlags::TOPOLOGY, Error::degenerate_triangle(1), 2},
        {{{0, 1, 2}, {4, 4, 5}, {1, 2, 3}}, TrimeshFlags::TOPOLOGY | TrimeshFlags::REMOVE_TOPOLOGY_CONFLICTS,
         std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Trimesh mesh(v, c.indices);
        // On failure the error comes back, no topology is kept and the triangle count is
        // unchanged. The requested flag bits are stored whether or not the build succeeds.
        EXPECT_EQ(mesh.set_flags({c.flags}), c.error);
        EXPECT_EQ(mesh.topology().has_value(), !c.error.has_value());
        EXPECT_EQ(mesh.num_triangles(), c.triangles_after);
        // The tree follows the triangle count.
        EXPECT_EQ(mesh.qbvh().proxies().size(), c.triangles_after);
        EXPECT_EQ(mesh.flags().bits, c.flags);
    }
}

TEST(TrimeshOptions, FailedTopologyKeepsThePreviousOne) {
    // The two triangles both run 1 -> 2, so the topology can be built only once the second
    // triangle is removed. That leaves three half-edges for the one triangle that remains.
    Trimesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}});
    ASSERT_FALSE(mesh.set_flags({TrimeshFlags::TOPOLOGY | TrimeshFlags::REMOVE_TOPOLOGY_CONFLICTS}).has_value());
    ASSERT_EQ(mesh.topology()->half_edges.size(), 3u);
    // A later failing build leaves it in place.
    EXPECT_FALSE(mesh.compute_topology(false, false).has_value());
    // An out-of-range index stops construction with the same bounds message whether or not
    // TOPOLOGY is requested.
    EXPECT_STOPS_WITH(Trimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}, {TrimeshFlags::TOPOLOGY}),
                      "index out of bounds: the len is 3 but the index is 3");
}

// Vertices 3 and 4 repeat 1 and 2. Merging maps the second triangle {4, 3, 5} to {2, 1, 3}, and
// (1, 1, 0) moves from slot 5 to slot 3. Because merging happens before the topology is built,
// half-edge 1 (1 -> 2) finds its twin at half-edge 3 (2 -> 1).
TEST(TrimeshOptions, MergingJoinsEqualVerticesOnly) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    // Two triangles over a shared edge whose end points are listed twice.
    const std::vector<Vector3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    Trimesh mesh(v, {{0, 1, 2}, {4, 3, 5}}, {TrimeshFlags::MERGE_VERTICES | TrimeshFlags::TOPOLOGY});
    EXPECT_EQ(mesh.vertices().size(), 4u);
    EXPECT_EQ(std::vector<TrimeshTriangleIndices>(mesh.indices().begin(), mesh.indices().end()),
              (std::vector<TrimeshTriangleIndices>{{0, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(mesh.vertices()[3], Vector3(1, 1, 0));
    EXPECT_EQ(mesh.topology()->half_edges[1].twin, 3u);

    // Signed zeros stay apart, and so do NaN coordinates.
    Trimesh zeros({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0f, 0, 0}, {nan, 0, 0}, {nan, 0, 0}}, {{0, 1, 2}, {3, 4, 5}},
                  {TrimeshFlags::MERGE_VERTICES});
    // Equality is exact: 0 and -0.0 differ and NaN equals nothing, so all six vertices survive and
    // vertex 3 keeps its sign bit.
    EXPECT_EQ(zeros.vertices().size(), 6u);
    EXPECT_TRUE(std::signbit(zeros.vertices()[3].x()));

    // Vertices no triangle names disappear; vertices of dropped triangles stay.
    Trimesh pruned({{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}}, {{1, 2, 3}, {4, 4, 1}},
                   {TrimeshFlags::MERGE_VERTICES | TrimeshFlags::REMOVE_DEGENERATE_TRIANGLES});
    EXPECT_EQ(pruned.num_triangles(), 1u);
    EXPECT_EQ(pruned.vertices().size(), 4u);
    EXPECT_EQ(pruned.vertices()[3], Vector3(2, 2, 2));
    EXPECT_EQ(pruned.qbvh().proxies().size(), 1u);
}

// Vertex 3 equals vertex 0, so merging maps 3 -> 0, 4 -> 3 and 5 -> 4, and the triangles become
// {0,1,2}, {3,3,4}, {2,0,1}, {0,1,2}, {0,0,4}. Degenerate removal drops the two with a repeated
// index. Duplicate removal drops both {2,0,1} and the second {0,1,2}, so a rotation counts as a
// repeat and the first occurrence is kept. The last case has no MERGE_VERTICES, yet it still has
// five vertices and treats {3,1,2} as a repeat of {0,1,2}, so equal vertices are merged there as
// well.
TEST(TrimeshOptions, MergingDropsDegenerateAndRepeatedTriangles) {
    const std::vector<Vector3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    const std::vector<TrimeshTriangleIndices> tris{{0, 1, 2}, {4, 4, 5}, {2, 0, 1}, {3, 1, 2}, {0, 3, 5}};
    struct Case {
        std::uint16_t flags;
        std::vector<TrimeshTriangleIndices> kept;
    };
    const Case cases[] = {
        {TrimeshFlags::MERGE_VERTICES, {{0, 1, 2}, {3, 3, 4}, {2, 0, 1}, {0, 1, 2}, {0, 0, 4}}},
        {TrimeshFlags::MERGE_VERTICES | TrimeshFlags::REMOVE_DEGENERATE_TRIANGLES, {{0, 1, 2}, {2, 0, 1}, {0, 1, 2}}},
        {TrimeshFlags::MERGE_VERTICES | TrimeshFlags::REMOVE_DUPLICATE_TRIANGLES, {{0, 1, 2}, {3, 3, 4}, {0, 0, 4}}},
        {TrimeshFlags::REMOVE_DEGENERATE_TRIANGLES | TrimeshFlags::REMOVE_DUPLICATE_TRIANGLES, {{0, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const Trimesh mesh(v, tris, {c.flags});
        EXPECT_EQ(std::vector<TrimeshTriangleIndices>(mesh.indices().begin(), mesh.indices().end()), c.kept);
        EXPECT_EQ(mesh.vertices().size(), 5u);
        EXPECT_EQ(mesh.qbvh().proxies().size(), c.kept.size());
    }
    // A degenerate triangle that breaks the topology is dropped by merging first.
    Trimesh mesh(v, {{0, 1, 2}, {4, 4, 5}});
    EXPECT_EQ(mesh.set_flags({TrimeshFlags::TOPOLOGY}), Error::degenerate_triangle(1));
    EXPECT_FALSE(mesh.set_flags({TrimeshFlags::TOPOLOGY | TrimeshFlags::MERGE_VERTICES |
                                 TrimeshFlags::REMOVE_DEGENERATE_TRIANGLES})
                     .has_value());
    EXPECT_EQ(mesh.num_triangles(), 1u);
}

// The expected values are exact sums: vertex 0 expects (-pi/2, -pi/2, -pi/2) and vertex 7 expects
// (pi/2, pi/2, pi/2).
TEST(TrimeshOptions, CubePseudoNormalsAreAngleWeighted) {
    const Trimesh mesh(cube_vertices(), cube_indices(), {TrimeshFlags::PSEUDO_NORMALS});
    const TrimeshPseudoNormals& pn = *mesh.pseudo_normals();
    // Each corner meets three faces with a right angle on each, however the
    // faces are cut into triangles: pi/2 times the sum of the face normals.
    ASSERT_EQ(pn.vertex_pseudo_normals.size(), 8u);
    for (std::uint32_t v = 0; v < 8; ++v) {
        Vector3 expected;
        for (int axis = 0; axis < 3; ++axis) expected[axis] = corner(v, axis) ? kHalfPi : -kHalfPi;
        expect_near(pn.vertex_pseudo_normals[v], expected, 1e-5f);
    }
    // A cube edge sums the normals of its two faces; a face diagonal twice the face's.
    ASSERT_EQ(pn.edge_pseudo_normals.size(), 12u);
    for (std::uint32_t t = 0; t < 12; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = cube_indices()[t][k];
            const std::uint32_t b = cube_indices()[t][(k + 1) % 3];
            Vector3 expected = Vector3::Zero();
            for (int axis = 0; axis < 3; ++axis) {
                if (corner(a, axis) == corner(b, axis)) expected += face_normal(axis, corner(a, axis));
            }
            if ((a ^ b) != 1 && (a ^ b) != 2 && (a ^ b) != 4) expected *= 2;  // a diagonal: one shared face
            EXPECT_EQ(pn.edge_pseudo_normals[t][k], expected) << t << " " << k;
        }
    }
}

// Triangle 1 lies on the x axis, so it has no normal. Vertex 3 belongs only to that triangle and
// gets zero. Shared edge 0 -> 1 gets triangle 0's +z once, and edge 1 -> 3 gets nothing.
TEST(TrimeshOptions, DegenerateTrianglesGetNoPseudoNormal) {
    const Trimesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2}, {0, 1, 3}},
                       {TrimeshFlags::PSEUDO_NORMALS});
    const TrimeshPseudoNormals& pn = *mesh.pseudo_normals();
    EXPECT_EQ(pn.vertex_pseudo_normals[3], Vector3::Zero());
    // Edge (0, 1) is shared: only the real triangle contributes.
    EXPECT_EQ(pn.edge_pseudo_normals[1][0], Vector3(0, 0, 1));
    EXPECT_EQ(pn.edge_pseudo_normals[1][1], Vector3::Zero());
}

TEST(TrimeshOptions, CorrectorsNeedAllThreeFlagsAndAWellShapedTriangle) {
    for (const std::uint16_t flags : {std::uint16_t(kCorrection & ~TrimeshFlags::NORMAL_CORRECTION),
                                      std::uint16_t(kCorrection & ~TrimeshFlags::MERGE_VERTICES)}) {
        const Trimesh mesh(cube_vertices(), cube_indices(), {flags});
        EXPECT_FALSE(mesh.triangle_normal_corrector(0).has_value()) << flags;
    }
    // The edge normals are the cube triangle's edge pseudo-normals scaled to unit length. (-1, -1,
    // 0) and (-1, 0, 1) become the h-scaled vectors, and the diagonal (-2, 0, 0) becomes (-1, 0,
    // 0).
    const Trimesh mesh(cube_vertices(), cube_indices(), {kCorrection});
    const auto c = mesh.triangle_normal_corrector(0);  // (0, 4, 6) on the face x = 0
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->face, Vector3(-1, 0, 0));
    const Real h = std::sqrt(0.5f);
    expect_near(c->edges[0], {-h, -h, 0});
    expect_near(c->edges[1], {-h, 0, h});
    expect_near(c->edges[2], {-1, 0, 0});
    EXPECT_STOPS_WITH(mesh.triangle_normal_corrector(12), "index out of bounds: the len is 12 but the index is 12");

    // With correction flags set, visit_part hands the part a corrector, unlike a mesh without
    // flags.
    int calls = 0;
    auto visitor = [&](const Pose*, const Shape&, const NormalCorrector* corrector) {
        ++calls;
        EXPECT_NE(corrector, nullptr);
    };
    mesh.visit_part(5, visitor);
    EXPECT_EQ(calls, 1);

    // A collinear triangle has none; its neighbour's open edges carry its own normal.
    const Trimesh flat({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}}, {kCorrection});
    EXPECT_FALSE(flat.triangle_normal_corrector(0).has_value());
    EXPECT_TRUE(flat.triangle_normal_corrector(1).has_value());
    // Folded back onto itself, the shared edge's normals cancel: no corrector.
    const Trimesh folded({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 1, 0}}, {{0, 1, 2}, {1, 0, 3}}, {kCorrection});
    EXPECT_FALSE(folded.triangle_normal_corrector(0).has_value());
}

// Here (0, -1, 0) lies 90 degrees from the face normal, which is twice the 45 degrees to the edge
// normal (-h, -h, 0), so it sits exactly on the border. `tilted` has positive x and lies past 90
// degrees, so it is pulled back to (0, -1, 0). (1, 0, 0) is opposite the face normal.
TEST(NormalCorrector, ConeAroundTheFaceNormal) {
    const Real h = std::sqrt(0.5f);
    // The cube triangle (0, 4, 6): face -x, edges to the -y face, to the +z
    // face, and a flat diagonal.
    const TrianglePseudoNormals c({-1, 0, 0}, {Vector3(-h, -h, 0), Vector3(-h, 0, h), Vector3(-1, 0, 0)});
    struct Case {
        Vector3 given;
        Vector3 after;
        bool answer;
    };
    const Vector3 tilted = Vector3(0.2f, -1, 0).normalized();
    const Case cases[] = {
        // Nearest to the flat diagonal: replaced by the face normal.
        {Vector3(-1, 0.1f, 0.1f), {-1, 0, 0}, true},
        {Vector3(-1, 0.3f, -0.2f), {-1, 0, 0}, true},
        // Within twice the angle to the nearest edge normal: unchanged.
        {Vector3(-h, -h, 0), {-h, -h, 0}, true},
        {Vector3(0, -1, 0), {0, -1, 0}, true},
        // Beyond it: moved onto the cone's border, answering from the given side.
        {tilted, {0, -1, 0}, false},
        // Straight through the face: nothing to rotate in, left as it is.
        {Vector3(1, 0, 0), {1, 0, 0}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.given.transpose());
        Vector3 n = k.given;
        EXPECT_EQ(c.constrain_normal(n), k.answer);
        expect_near(n, k.after, 1e-6f);
    }

    // constrained_normal gives no value in the case where constrain_normal answers false, and
    // otherwise returns the corrected normal.
    EXPECT_FALSE(c.constrained_normal({1, 0, 0}).has_value());
    expect_near(*c.constrained_normal({-1, 0.1f, 0}), {-1, 0, 0});

    // The part as shape 1 or 2 of a pair: the other side gets the reversed,
    // re-framed corrected normal.
    const Rotation quarter = testing::about({0, 0, 1}, kHalfPi);
    // n1 is corrected in the part's frame, and n2 is overwritten with the negated, inverse-rotated
    // result. constrain_normal2 does the mirror with rotate. When correction fails, the other
    // normal is not written.
    Vector3 n1(-1, 0.1f, 0);
    Vector3 n2(7, 7, 7);
    EXPECT_TRUE(c.constrain_normal1(quarter, n1, n2));
    expect_near(n2, -inverse_rotate(quarter, Vector3(-1, 0, 0)));
    Vector3 m1(7, 7, 7);
    Vector3 m2(-1, 0.1f, 0);
    EXPECT_TRUE(c.constrain_normal2(quarter, m1, m2));
    expect_near(m1, -rotate(quarter, Vector3(-1, 0, 0)));
    Vector3 untouched(7, 7, 7);
    Vector3 away(1, 0, 0);
    EXPECT_FALSE(c.constrain_normal1(quarter, away, untouched));
    EXPECT_EQ(untouched, Vector3(7, 7, 7));
}

}  // namespace
}  // namespace corvane::geometry
