/*
 * Checks the point-projection routines for segments, triangles, tetrahedra and axis-aligned boxes,
 * and the pose mapping of a projection. Each result pairs a projected point and an inside flag
 * with a location that gives the feature kind, its index or side, and barycentric weights. The
 * tables pin these values for every feature region and for ties. Degenerate input (zero-length
 * segments, collinear triangles, flat tetrahedra) and NaN coordinates get their own cases. Random
 * tests compare projected distances with double-precision references from the shared test support,
 * and for triangles they rebuild each projection from its weights.
 */
#include "geometry/query/point/point_aabb.hpp"
#include "geometry/query/point/point_segment.hpp"
#include "geometry/query/point/point_tetrahedron.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "geometry/query/point/transform_point_projection.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;
// A NaN coordinate fed to the projections, to pin down how each routine passes it on or stops.
constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

TEST(ProjectPointOnSegment, EndsInteriorAndZeroLength) {
    struct Case {
        Vector3 a, b, p;
        Vector3 proj;
        LocationKind kind;
        std::uint32_t index;
        Real w0, w1;
    };
    const Vector3 o(0, 0, 0), x2(2, 0, 0), one(1, 1, 1);
    // The weights are 1 - t and t for the parameter t along ab: (1.5, 0, -3) has t = 0.75, giving
    // 0.25 and 0.75. A parameter of exactly 0 or 1, as for (0, 5, 0) and (2, 1, 0), yields a
    // vertex rather than an edge. A zero-length segment always answers vertex 0.
    const Case cases[] = {
        {o, x2, {1, 1, 0}, {1, 0, 0}, LocationKind::Edge, 0, 0.5f, 0.5f},
        {o, x2, {1.5f, 0, -3}, {1.5f, 0, 0}, LocationKind::Edge, 0, 0.25f, 0.75f},
        {o, x2, {-1, 1, 0}, o, LocationKind::Vertex, 0, 0, 0},
        {o, x2, {0, 5, 0}, o, LocationKind::Vertex, 0, 0, 0},  // exactly at the start's slab
        {o, x2, {3, 0, 0}, x2, LocationKind::Vertex, 1, 0, 0},
        {o, x2, {2, 1, 0}, x2, LocationKind::Vertex, 1, 0, 0},  // exactly at the end's slab
        {one, one, {4, -2, 0}, one, LocationKind::Vertex, 0, 0, 0},
        {one, one, one, one, LocationKind::Vertex, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto [proj, loc] = project_point_on_segment(c.a, c.b, c.p);
        expect_near(proj, c.proj);
        EXPECT_EQ(loc.kind, c.kind);
        EXPECT_EQ(loc.index, c.index);
        // Weights are compared only for edges; the vertex cases leave them unchecked here.
        if (c.kind == LocationKind::Edge) {
            EXPECT_FLOAT_EQ(loc.weights[0], c.w0);
            EXPECT_FLOAT_EQ(loc.weights[1], c.w1);
        }
    }
}

TEST(ProjectPointOnSegment, NanPointPassesExceptOnAZeroLengthSegment) {
    // NaN fails the end tests, so the point falls to the edge case and the NaN passes into the
    // projection.
    const auto [proj, loc] = project_point_on_segment({0, 0, 0}, {1, 0, 0}, {kNaN, 0, 0});
    EXPECT_TRUE(std::isnan(proj.x()));
    EXPECT_EQ(loc.kind, LocationKind::Edge);
    // On a zero-length segment the same point reaches the division guard and stops with that
    // assertion.
    EXPECT_STOPS_WITH(project_point_on_segment({1, 1, 1}, {1, 1, 1}, {kNaN, 0, 0}),
                      "assertion failed: sqnab != 0.0");
}

TEST(ProjectPointOnTriangle, RegionsOfTheUnitRightTriangle) {
    // Edges are numbered 0 for ab, 1 for bc and 2 for ca, as the cases and the rebuild in the
    // random test show.
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        Vector3 p;
        Vector3 proj;
        bool inside;
        LocationKind kind;
        std::uint32_t index;  // vertex or edge index, or side for a face
        std::array<Real, 3> weights;
    };
    // Example: (0.8, 0.6) lies 0.2 times (1, 1) beyond bc's line x + y = 1, so it projects to
    // (0.6, 0.4) = 0.6 b + 0.4 c. Inside the face, (0.25, 0.25) is 0.5 a + 0.25 b + 0.25 c. The
    // side is 0 above the plane, along ab x ac = +z, and 1 below it.
    const Case cases[] = {
        {{-1, -1, 0}, a, false, LocationKind::Vertex, 0, {}},
        {b, b, true, LocationKind::Vertex, 1, {}},
        {{2, -0.5f, 0}, b, false, LocationKind::Vertex, 1, {}},
        {{-0.5f, 2, 0.3f}, c, false, LocationKind::Vertex, 2, {}},
        {{0.5f, -1, 0}, {0.5f, 0, 0}, false, LocationKind::Edge, 0, {0.5f, 0.5f, 0}},
        // Beyond bc: weights measured from b.
        {{0.8f, 0.6f, 0.3f}, {0.6f, 0.4f, 0}, false, LocationKind::Edge, 1, {0.6f, 0.4f, 0}},
        {{-1, 0.3f, 0}, {0, 0.3f, 0}, false, LocationKind::Edge, 2, {0.7f, 0.3f, 0}},
        {{0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, false, LocationKind::Face, 0, {0.5f, 0.25f, 0.25f}},
        {{0.25f, 0.25f, -1}, {0.25f, 0.25f, 0}, false, LocationKind::Face, 1, {0.5f, 0.25f, 0.25f}},
        {{0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, true, LocationKind::Face, 0, {0.5f, 0.25f, 0.25f}},
    };
    // For this non-degenerate triangle, every case expects the same answer whether or not it is
    // taken as solid.
    for (bool solid : {false, true}) {
        for (const Case& cs : cases) {
            SCOPED_TRACE(::testing::Message() << "p = " << cs.p.transpose() << " solid " << solid);
            const auto [proj, loc] = project_point_on_triangle_with_location(a, b, c, cs.p, solid);
            expect_near(proj.point, cs.proj);
            // is_inside holds only for points on the triangle itself, such as vertex b or the
            // in-plane face point.
            EXPECT_EQ(proj.is_inside, cs.inside);
            ASSERT_EQ(loc.kind, cs.kind);
            if (cs.kind == LocationKind::Face) {
                EXPECT_EQ(loc.side, cs.index);
                // Face weights are normalised, so they sum to 1.
                EXPECT_NEAR((loc.weights[0] + loc.weights[1]) + loc.weights[2], 1, 1e-6f);
            } else {
                EXPECT_EQ(loc.index, cs.index);
            }
            // Vertex cases expect all three weights to be zero.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(loc.weights[k], cs.weights[k], 1e-6f);
        }
    }
}

TEST(ProjectPointOnTriangle, FlatTriangles) {
    // Collinear points: every edge line is the same, so the squared
    // distances tie and edge bc takes the point.
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(2, 0, 0), p(0.5f, 1, 0);
    {
        const auto [proj, loc] = project_point_on_triangle_with_location(a, b, c, p, true);
        // Taken as solid, the flat triangle reports the point itself as inside, whatever its
        // distance from the line.
        EXPECT_EQ(loc.kind, LocationKind::Solid);
        EXPECT_EQ(proj.point, p);
        EXPECT_TRUE(proj.is_inside);
    }
    {
        const auto [proj, loc] = project_point_on_triangle_with_location(a, b, c, p, false);
        EXPECT_EQ(loc.kind, LocationKind::Edge);
        EXPECT_EQ(loc.index, 1u);
        expect_near(proj.point, {0.5f, 0, 0});
        // The weights belong to b and c and rebuild the point: 1.5 (1, 0, 0) - 0.5 (2, 0, 0) =
        // (0.5, 0, 0), the foot on the common line, which lies outside bc's span.
        EXPECT_FLOAT_EQ(loc.weights[0], 1.5f);
        EXPECT_FLOAT_EQ(loc.weights[1], -0.5f);
        // is_inside is true even though p is one unit off the triangle's line.
        EXPECT_TRUE(proj.is_inside);
    }
    // Three coincident points: a vertex answers before any division.
    const auto [proj, loc] = project_point_on_triangle_with_location(b, b, b, p, false);
    EXPECT_EQ(loc.kind, LocationKind::Vertex);
    EXPECT_EQ(proj.point, b);
}

TEST(ProjectPointOnTriangle, MatchesTheReferenceDistanceOnRandomInput) {
    qt::Random rng(7);
    for (int i = 0; i < 3000; ++i) {
        const Vector3 a = rng.vector(-2, 2), b = rng.vector(-2, 2), c = rng.vector(-2, 2), p = rng.vector(-4, 4);
        const auto [proj, loc] = project_point_on_triangle_with_location(a, b, c, p, false);
        const double expected = qt::triangle_distance(to_d(a), to_d(b), to_d(c), to_d(p));
        // The tolerance is relative: 1e-4 plus 1e-4 times the reference distance.
        ASSERT_NEAR((to_d(proj.point) - to_d(p)).norm(), expected, 1e-4 * (1 + expected));
        // The weights rebuild the projection.
        Vector3 rebuilt;
        // Edge indices map 0 to (a, b), 1 to (b, c) and 2 to (a, c), with weights[0] belonging to
        // the first end; Solid leaves the point itself.
        switch (loc.kind) {
        case LocationKind::Vertex: rebuilt = loc.index == 0 ? a : (loc.index == 1 ? b : c); break;
        case LocationKind::Edge: {
            const Vector3 e0 = loc.index == 1 ? b : a;
            const Vector3 e1 = loc.index == 0 ? b : c;
            rebuilt = e0 * loc.weights[0] + e1 * loc.weights[1];
            break;
        }
        case LocationKind::Face: rebuilt = a * loc.weights[0] + b * loc.weights[1] + c * loc.weights[2]; break;
        case LocationKind::Solid: rebuilt = p; break;
        }
        expect_near(rebuilt, proj.point, 1e-4f);
    }
}

TEST(TriangleVoronoiRegion, EdgeAndFaceRegions) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    const auto region_of = [&](const Vector3& p) {
        const Vector3 ab = b - a, ac = c - a, bc = c - b, ap = p - a, bp = p - b, cp = p - c;
        // The arguments are the three edges, the offsets of p from each vertex, and the six dot
        // products of edges with those offsets.
        return triangle_voronoi_region(ab, ac, bc, ap, bp, cp, dot(ab, ap), dot(ab, bp), dot(ac, ap), dot(ac, cp),
                                       dot(ac, bp), dot(ab, cp));
    };
    EXPECT_EQ(region_of({0.5f, -1, 0}).kind, TriangleRegion::Kind::EdgeAB);
    EXPECT_EQ(region_of({-1, 0.5f, 0}).kind, TriangleRegion::Kind::EdgeAC);
    EXPECT_EQ(region_of({1, 1, 0}).kind, TriangleRegion::Kind::EdgeBC);
    // (0.25, 0.5) has barycentric weights 0.25 for a, 0.25 for b and 0.5 for c; the side is 0
    // because z = 2 lies along ab x ac.
    const TriangleRegion face = region_of({0.25f, 0.5f, 2});
    ASSERT_EQ(face.kind, TriangleRegion::Kind::Face);
    EXPECT_EQ(face.side, 0u);
    // Unnormalised weights: twice the sub-triangle areas times |n|^2 = 1.
    EXPECT_FLOAT_EQ(face.va, 0.25f);
    EXPECT_FLOAT_EQ(face.vb, 0.25f);
    EXPECT_FLOAT_EQ(face.vc, 0.5f);
    // A NaN height fails the positive-side test, so side 1 is reported.
    EXPECT_EQ(region_of({0.25f, 0.5f, kNaN}).side, 1u);
}

TEST(ProjectPointOnTetrahedron, EveryFeatureOfTheUnitCorner) {
    // Faces are numbered 0 abc, 1 abd, 2 acd and 3 bcd; edges are 0 ab, 1 ac, 2 ad, 3 bc, 4 bd and
    // 5 cd, as the cases show.
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, 1);
    struct Case {
        Vector3 p;
        Vector3 proj;
        bool inside;
        LocationKind kind;
        std::uint32_t index;
        std::array<Real, 3> weights;
    };
    const Real third = 1.0f / 3.0f;
    // Example: (1, 1, 1) is beyond the face x + y + z = 1, and moving back by 2/3 along (1, 1, 1)
    // gives the centroid (1/3, 1/3, 1/3) with equal weights. A point on a face is Solid and
    // inside, but a point on an edge or vertex is reported on that feature with is_inside false.
    const Case cases[] = {
        {{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, true, LocationKind::Solid, 0, {}},
        // On a face, inside its triangle: no face test passes.
        {{0.2f, 0.2f, 0}, {0.2f, 0.2f, 0}, true, LocationKind::Solid, 0, {}},
        {{0.5f, 0, 0}, {0.5f, 0, 0}, false, LocationKind::Edge, 0, {0.5f, 0.5f, 0}},
        {b, b, false, LocationKind::Vertex, 1, {}},
        {{-1, -1, -1}, a, false, LocationKind::Vertex, 0, {}},
        {{2, 0, 0}, b, false, LocationKind::Vertex, 1, {}},
        {{0, 2, 0}, c, false, LocationKind::Vertex, 2, {}},
        {{0, 0, 2}, d, false, LocationKind::Vertex, 3, {}},
        {{0.5f, -1, -1}, {0.5f, 0, 0}, false, LocationKind::Edge, 0, {0.5f, 0.5f, 0}},
        {{-1, 0.25f, -1}, {0, 0.25f, 0}, false, LocationKind::Edge, 1, {0.75f, 0.25f, 0}},
        {{-1, -1, 0.5f}, {0, 0, 0.5f}, false, LocationKind::Edge, 2, {0.5f, 0.5f, 0}},
        {{1, 1, -1}, {0.5f, 0.5f, 0}, false, LocationKind::Edge, 3, {0.5f, 0.5f, 0}},
        {{1, -1, 1}, {0.5f, 0, 0.5f}, false, LocationKind::Edge, 4, {0.5f, 0.5f, 0}},
        {{-1, 1, 1}, {0, 0.5f, 0.5f}, false, LocationKind::Edge, 5, {0.5f, 0.5f, 0}},
        {{0.2f, 0.2f, -1}, {0.2f, 0.2f, 0}, false, LocationKind::Face, 0, {0.6f, 0.2f, 0.2f}},
        {{0.2f, -1, 0.2f}, {0.2f, 0, 0.2f}, false, LocationKind::Face, 1, {0.6f, 0.2f, 0.2f}},
        {{-1, 0.2f, 0.2f}, {0, 0.2f, 0.2f}, false, LocationKind::Face, 2, {0.6f, 0.2f, 0.2f}},
        {{1, 1, 1}, {third, third, third}, false, LocationKind::Face, 3, {third, third, third}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(::testing::Message() << "p = " << cs.p.transpose());
        const auto [proj, loc] = project_point_on_tetrahedron_with_location(a, b, c, d, cs.p);
        expect_near(proj.point, cs.proj);
        EXPECT_EQ(proj.is_inside, cs.inside);
        ASSERT_EQ(loc.kind, cs.kind);
        // index is compared for every kind: the face number for faces, and 0 for solid.
        EXPECT_EQ(loc.index, cs.index);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(loc.weights[k], cs.weights[k], 1e-6f);
    }
}

TEST(ProjectPointOnTetrahedron, FlatTetrahedronNeverReportsAFace) {
    // All four points in the plane z = 0.
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
    qt::Random rng(11);
    for (int i = 0; i < 500; ++i) {
        // Only the absence of a face kind and a finite projection are checked, not the distance.
        const auto [proj, loc] = project_point_on_tetrahedron_with_location(a, b, c, d, rng.vector(-2, 2));
        EXPECT_NE(loc.kind, LocationKind::Face);
        EXPECT_TRUE(std::isfinite(proj.point.x()));
    }
}

TEST(ProjectPointOnTetrahedron, MatchesTheReferenceDistanceOnRandomInput) {
    qt::Random rng(3);
    for (int i = 0; i < 3000; ++i) {
        const Vector3 q[4] = {rng.vector(-2, 2), rng.vector(-2, 2), rng.vector(-2, 2), rng.vector(-2, 2)};
        const Vector3 p = rng.vector(-3, 3);
        const auto [proj, loc] = project_point_on_tetrahedron_with_location(q[0], q[1], q[2], q[3], p);
        const auto qd = [&](int k) { return to_d(q[k]); };
        // Inside when p lies on the same side of every face as the opposite vertex.
        const auto same_side = [&](int i0, int i1, int i2, int opp) {
            const qt::Vec3d n = (qd(i1) - qd(i0)).cross(qd(i2) - qd(i0));
            // A product of zero, meaning p is on a face's plane, counts as the same side, so
            // boundary points are inside.
            return n.dot(to_d(p) - qd(i0)) * n.dot(qd(opp) - qd(i0)) >= 0;
        };
        const bool inside = same_side(0, 1, 2, 3) && same_side(0, 1, 3, 2) && same_side(0, 2, 3, 1) &&
                            same_side(1, 2, 3, 0);
        const double expected =
            inside ? 0.0
                   : std::min({qt::triangle_distance(qd(0), qd(1), qd(2), to_d(p)),
                               qt::triangle_distance(qd(0), qd(1), qd(3), to_d(p)),
                               qt::triangle_distance(qd(0), qd(2), qd(3), to_d(p)),
                               qt::triangle_distance(qd(1), qd(2), qd(3), to_d(p))});
        ASSERT_NEAR((to_d(proj.point) - to_d(p)).norm(), expected, 1e-4 * (1 + expected)) << "case " << i;
        // is_inside holds exactly when the location is Solid.
        EXPECT_EQ(proj.is_inside, loc.kind == LocationKind::Solid);
    }
}

TEST(ProjectPointOnAabb, OutsideInsideAndTies) {
    // Half extents 1, 2 and 3 about the origin.
    const Aabb box{{-1, -2, -3}, {1, 2, 3}};
    struct Case {
        Vector3 p;
        bool solid;
        Vector3 proj, shift;
        bool inside;
    };
    // shift is the projection minus the point: (2, 3, -4) clamps to (1, 2, -3), a shift of (-1,
    // -1, 1). Without solid, an inside point goes to its nearest face: (0.2, -1.9, 0) is 0.1 from
    // y = -2. The origin is 1 from both x faces and farther from the others, and that tie goes to
    // the mins face.
    const Case cases[] = {
        {{2, 0, 0}, false, {1, 0, 0}, {-1, 0, 0}, false},
        {{2, 3, -4}, true, {1, 2, -3}, {-1, -1, 1}, false},
        {{0, 0, 0}, true, {0, 0, 0}, {0, 0, 0}, true},
        // Equally far from both x faces: the mins face; x is also nearest.
        {{0, 0, 0}, false, {-1, 0, 0}, {-1, 0, 0}, true},
        // Equally far from the maxs faces of x and y: the earlier axis.
        {{0.5f, 1.5f, 0}, false, {1, 1.5f, 0}, {0.5f, 0, 0}, true},
        {{0.2f, -1.9f, 0}, false, {0.2f, -2, 0}, {0, -0.1f, 0}, true},
        {{0.1f, 0.2f, 2.95f}, false, {0.1f, 0.2f, 3}, {0, 0, 0.05f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p = " << c.p.transpose());
        const AabbProjection r = project_point_on_aabb(box, c.p, c.solid);
        expect_near(r.projection.point, c.proj);
        expect_near(r.shift, c.shift);
        // is_inside is true for every point inside the box, solid or not.
        EXPECT_EQ(r.projection.is_inside, c.inside);
    }
}

TEST(ProjectPointOnAabb, BoundaryPointsAndNan) {
    const Aabb box{{-1, -2, -3}, {1, 2, 3}};
    // The point is 0 from the maxs x face and 2 from the mins face, so the maxs face is taken and
    // the point stays where it is.
    const AabbProjection on_face = project_point_on_aabb(box, {1, 0, 0}, false);
    EXPECT_EQ(on_face.projection.point, Vector3(1, 0, 0));
    EXPECT_TRUE(on_face.projection.is_inside);
    EXPECT_EQ(on_face.shift, Vector3::Zero());
    EXPECT_TRUE(std::signbit(on_face.shift.x()));  // -0.0 on the chosen maxs face

    // The NaN x passes through the clamp while y is clamped from 5 to 2; the shift is exactly 0 on
    // x, not NaN, as the equality below requires.
    const AabbProjection nan = project_point_on_aabb(box, {kNaN, 5, 0}, true);
    EXPECT_TRUE(std::isnan(nan.projection.point.x()));
    EXPECT_EQ(nan.projection.point.y(), 2);
    EXPECT_EQ(nan.shift, Vector3(0, -3, 0));
    EXPECT_FALSE(nan.projection.is_inside);
}

TEST(TransformPointProjection, MovesThePointKeepsTheFlag) {
    const Pose pose{qt::about({0, 0, 1}, kHalfPi), {1, 2, 3}};
    // A quarter turn about z sends (1, 0, 0) to (0, 1, 0), and adding (1, 2, 3) gives (1, 3, 3);
    // the flag is carried over unchanged.
    const PointProjection moved = transform_point_projection({{1, 0, 0}, true}, pose);
    expect_near(moved.point, {1, 3, 3});
    EXPECT_TRUE(moved.is_inside);
}

}  // namespace
}  // namespace corvane::geometry
