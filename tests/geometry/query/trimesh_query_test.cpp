// Point queries and ray casts of the triangle mesh, against brute force over
// all its triangles in double precision.
#include "geometry/query/point_query/point_composite_shape.hpp"
#include "geometry/shape/trimesh.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;
using qt::Vec3d;
using Indices = std::vector<TrimeshTriangleIndices>;
// An infinite bound lets a ray reach any distance; as a projection bound it must yield nothing,
// like a bound of zero.
constexpr Real kInf = std::numeric_limits<Real>::infinity();
// The tests pass this as TrimeshFlags and compare flags != 0, so zero means a mesh built without
// pseudo-normals.
constexpr std::uint16_t kPseudoNormals = TrimeshFlags::PSEUDO_NORMALS;

// The cube [0, 1]^3 as twelve outward triangles.
std::vector<Vector3> cube_vertices() {
    std::vector<Vector3> v;
    // Bit 0 of i gives x, bit 1 gives y, bit 2 gives z; for example i = 6 is (0, 1, 1), so vertex
    // indices match corners in binary.
    for (int i = 0; i < 8; ++i) v.emplace_back(Real(i & 1), Real(i >> 1 & 1), Real(i >> 2 & 1));
    return v;
}

Indices cube_indices() {
    // Pairs of triangles form one face each: 0 and 1 are z = 0, and 2 and 3 are z = 1. The winding
    // makes normals point outward; for example {0, 2, 1} gives (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    return {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
}

// With the default flags of zero the closed cube has no pseudo-normals, and the tests below expect
// it to act as a hollow surface.
Trimesh cube(std::uint16_t flags = 0) { return Trimesh(cube_vertices(), cube_indices(), TrimeshFlags{flags}); }

// A bumpy open terrain, n x n quads of two triangles.
Trimesh terrain(int n, std::uint16_t flags = 0) {
    std::vector<Vector3> v;
    // Builds (n + 1)^2 vertices spaced 0.5 apart in x and z, with heights within ±0.3. So
    // terrain(12) spans [0, 6] and terrain(10) spans [0, 5].
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            v.emplace_back(Real(i) * 0.5f, 0.3f * std::sin(Real(i) * 1.3f) * std::cos(Real(j) * 0.7f), Real(j) * 0.5f);
    Indices idx;
    // Row-major index into the grid; for example with n = 10, at(1, 2) = 2 * 11 + 1 = 23.
    const auto at = [n](int i, int j) { return static_cast<std::uint32_t>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Each quad splits along the diagonal from (i, j + 1) to (i + 1, j), giving 2 * n^2
            // triangles in all.
            idx.push_back({at(i, j), at(i, j + 1), at(i + 1, j)});
            idx.push_back({at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    return Trimesh(std::move(v), std::move(idx), TrimeshFlags{flags});
}

double brute_distance(const Trimesh& mesh, const Vec3d& p) {
    // With no triangles the answer stays infinite.
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t t = 0; t < mesh.num_triangles(); ++t) {
        const Triangle tri = mesh.triangle(t);
        // Unsigned distance in double precision, so the mesh's float answer can be checked against
        // it with a small tolerance.
        best = std::min(best, qt::triangle_distance(to_d(tri.a), to_d(tri.b), to_d(tri.c), p));
    }
    return best;
}

// The earliest hit time over all triangles, by the signed-volume test in
// double precision.
std::optional<double> brute_ray_time(const Trimesh& mesh, const Vec3d& o, const Vec3d& d) {
    std::optional<double> best;
    for (std::uint32_t t = 0; t < mesh.num_triangles(); ++t) {
        const Triangle tri = mesh.triangle(t);
        const Vec3d a = to_d(tri.a), b = to_d(tri.b), c = to_d(tri.c);
        // The normal is left unnormalised; it only serves for signs and ratios.
        const Vec3d n = (b - a).cross(c - a);
        const double nd = n.dot(d);
        // A ray parallel to the plane, or a triangle with no area, gives zero here and is skipped.
        if (nd == 0) continue;
        // Time is measured in multiples of d, which is not normalised, so it matches the mesh's
        // own hit time for the same d.
        const double time = n.dot(a - o) / nd;
        // Hits behind the origin are dropped; time zero still counts.
        if (time < 0) continue;
        const Vec3d q = o + d * time;
        // Each value is the signed area opposite one vertex, projected on n. A point inside makes
        // all three non-negative whatever the winding, because n comes from the same triangle.
        const double u = (c - b).cross(q - b).dot(n), v = (a - c).cross(q - c).dot(n), w = (b - a).cross(q - a).dot(n);
        // Zero is allowed, so a ray through an edge or vertex counts as a hit.
        if (u < 0 || v < 0 || w < 0) continue;
        if (!best || time < *best) best = time;
    }
    return best;
}

TEST(TrimeshPointQuery, SingleTriangle) {
    // One triangle in the y = 0 plane; the point above it at height 1 projects straight down onto
    // it.
    const Trimesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}});
    const Vector3 above(0.25f, 1, 0.25f);
    const auto [proj, feature] = mesh.local_point_projection_with_feature(above);
    expect_near(proj.point, {0.25f, 0, 0.25f});
    EXPECT_FALSE(proj.is_inside);
    EXPECT_EQ(feature, FeatureId::face(0));
    // The point is outside, so solid and hollow distances agree.
    EXPECT_FLOAT_EQ(mesh.local_point_distance(above, false), 1);
    EXPECT_FLOAT_EQ(mesh.local_point_distance(above, true), 1);
    EXPECT_FALSE(mesh.local_point_inside(above));
    // Points on the triangle, its corners included, count as inside.
    EXPECT_TRUE(mesh.local_point_inside({0.25f, 0, 0.25f}));
    EXPECT_TRUE(mesh.local_point_inside({0, 0, 0}));
}

TEST(TrimeshPointQuery, WithinIsStrictAndEmptyForZeroOrInfiniteBounds) {
    const Trimesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}});
    const Vector3 above(0.25f, 1, 0.25f);
    EXPECT_TRUE(mesh.local_point_projection_within(above, true, 1.01f).has_value());
    // The bound is strict: a distance of exactly 1 with bound 1 gives no projection.
    EXPECT_FALSE(mesh.local_point_projection_within(above, true, 1).has_value());
    EXPECT_FALSE(mesh.local_point_projection_within(above, true, 0).has_value());
    EXPECT_FALSE(mesh.local_point_projection_within(above, true, kInf).has_value());
    // Rotates 0.5 about x and shifts by 2. The projection found through the pose comes back in
    // world coordinates.
    const Pose pose{qt::about({1, 0, 0}, 0.5f), Vector3(2, 0, 0)};
    const std::optional<PointProjection> posed =
        mesh.point_projection_within(pose, pose.transform_point(above), true, 1.01f);
    ASSERT_TRUE(posed.has_value());
    expect_near(posed->point, pose.transform_point({0.25f, 0, 0.25f}), 1e-5f);
}

TEST(TrimeshPointQuery, ClosedMeshIsASurfaceWithoutPseudoNormals) {
    // Without pseudo-normals the mesh cannot tell sides apart. The centre is therefore outside, at
    // 0.3 from the z = 0 face, and only points on a face count as inside.
    const Trimesh mesh = cube();
    const Vector3 centre(0.5f, 0.5f, 0.3f);
    EXPECT_FALSE(mesh.local_point_inside(centre));
    EXPECT_FALSE(mesh.local_point_projection(centre, true).is_inside);
    EXPECT_NEAR(mesh.local_point_distance(centre, false), 0.3f, 1e-6f);
    EXPECT_NEAR(mesh.local_point_distance(centre, true), 0.3f, 1e-6f);
    EXPECT_TRUE(mesh.local_point_inside({0.5f, 0.5f, 0}));
}

TEST(TrimeshPointQuery, PseudoNormalsTellInsideFromOutside) {
    const Trimesh mesh = cube(kPseudoNormals);
    struct Case {
        Vector3 point;
        bool inside;
        Real hollow_distance;
    };
    // Inside points get a negative hollow distance of the gap to the nearest face. The edge case
    // is sqrt(0.1^2 + 0.1^2) = sqrt(0.02), and the corner case is sqrt(3 * 0.2^2) = sqrt(0.12).
    const Case cases[] = {
        {{0.5f, 0.5f, 0.3f}, true, -0.3f},   // nearest a face
        {{0.1f, 0.2f, 0.5f}, true, -0.1f},
        {{0.5f, 0.5f, -0.2f}, false, 0.2f},  // beyond a face
        {{-0.1f, -0.1f, 0.5f}, false, std::sqrt(0.02f)},  // beyond an edge
        {{1.2f, 1.2f, 1.2f}, false, std::sqrt(0.12f)},    // beyond a corner
        {{2, 0.5f, 0.5f}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point.transpose());
        EXPECT_EQ(mesh.local_point_inside(c.point), c.inside);
        EXPECT_NEAR(mesh.local_point_distance(c.point, false), c.hollow_distance, 1e-6f);
        // A solid query reports zero for points inside.
        EXPECT_NEAR(mesh.local_point_distance(c.point, true), c.inside ? 0 : c.hollow_distance, 1e-6f);
        const PointProjection solid = mesh.local_point_projection(c.point, true);
        EXPECT_EQ(solid.is_inside, c.inside);
        // Projecting an inside point onto the solid leaves it where it is.
        if (c.inside) expect_near(solid.point, c.point);
    }
}

// A collinear triangle has no area, so no inside: it must not make points
// near it inside, nor their hollow distance negative.
TEST(TrimeshPointQuery, FlatTriangleHasNoInside) {
    // Runs once without flags and once with pseudo-normals.
    for (std::uint16_t flags : {std::uint16_t(0), kPseudoNormals}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        // The cube with a flat triangle standing off its +x face.
        const Vector3 a(2, 0, 0), b(3, 1, 1), c(4, 2, 2);
        std::vector<Vector3> v = cube_vertices();
        v.insert(v.end(), {a, b, c});
        Indices idx = cube_indices();
        idx.push_back({8, 9, 10});
        const Trimesh mesh(v, idx, TrimeshFlags{flags});
        const Vector3 near_flat(2.8f, 1.5f, 0.5f);
        // The nearest part of the flat triangle is the segment from a to c, so that segment gives
        // the expected distance.
        const double expected = qt::segment_distance(to_d(a), to_d(c), to_d(near_flat));
        EXPECT_FALSE(mesh.local_point_inside(near_flat));
        EXPECT_NEAR(mesh.local_point_distance(near_flat, false), expected, 1e-6);
        EXPECT_NEAR(mesh.local_point_distance(near_flat, true), expected, 1e-6);
        const PointProjection p = mesh.local_point_projection(near_flat, true);
        EXPECT_NEAR(norm(p.point - near_flat), expected, 1e-6);
        EXPECT_FALSE(p.is_inside);
        // Points on the segment itself lie on the mesh.
        EXPECT_TRUE(mesh.local_point_inside({2.5f, 0.5f, 0.5f}));
        // The cube still answers for points inside it.
        EXPECT_EQ(mesh.local_point_inside({0.6f, 0.5f, 0.5f}), flags != 0);

        // A flat triangle along a cube edge ties with the two faces there.
        std::vector<Vector3> w = cube_vertices();
        // Vertex 8 is the midpoint of the edge from corner 0 to corner 1. Triangle {0, 8, 1} lies
        // flat along that edge and is put first, shifting the cube's triangle ids by one.
        w.push_back({0.5f, 0, 0});
        Indices jdx = cube_indices();
        jdx.insert(jdx.begin(), {0, 8, 1});
        const Trimesh edged(w, jdx, TrimeshFlags{flags});
        const Vector3 outside(0.5f, -0.1f, -0.1f);
        EXPECT_FALSE(edged.local_point_inside(outside));
        // The point (0.5, -0.1, -0.1) is nearest the edge y = z = 0, so the distance is
        // sqrt(0.02).
        EXPECT_NEAR(edged.local_point_distance(outside, false), std::sqrt(0.02f), 1e-6f);
        const Vector3 inside(0.5f, 0.05f, 0.1f);
        // The point lies 0.05 inside the y = 0 face. Only pseudo-normals make it inside, even with
        // the flat triangle lying on the edge nearby.
        EXPECT_EQ(edged.local_point_inside(inside), flags != 0);
    }
    // A mesh made only of flat triangles is a set of segments.
    const Trimesh segments({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}}, {{0, 1, 2}, {3, 3, 3}},
                           TrimeshFlags{kPseudoNormals});
    // Triangle {3, 3, 3} collapses to the origin. The point (1, 1, 0) lies 1 from the segment [0,
    // 2] on x, and (-3, 4, 0) lies 5 from the origin even for a solid query.
    EXPECT_NEAR(segments.local_point_distance({1, 1, 0}, false), 1, 1e-6f);
    EXPECT_FALSE(segments.local_point_inside({1, 1, 0}));
    EXPECT_TRUE(segments.local_point_inside({1.5f, 0, 0}));
    EXPECT_NEAR(segments.local_point_distance({-3, 4, 0}, true), 5, 1e-6f);
}

TEST(TrimeshPointQuery, DistanceMatchesBruteForceOverAllTriangles) {
    // The sample box [-1, 7]^3 surrounds the terrain's [0, 6] extent, so points fall above, below
    // and beside it.
    const Trimesh open = terrain(12);
    qt::Random rng(5);
    for (int i = 0; i < 400; ++i) {
        const Vector3 p = rng.vector(-1, 7);
        SCOPED_TRACE(testing::Message() << "point " << p.transpose());
        const double expected = brute_distance(open, to_d(p));
        EXPECT_NEAR(open.local_point_distance(p, false), expected, 2e-5);
        const auto [proj, feature] = open.local_point_projection_with_feature(p);
        EXPECT_NEAR(norm(proj.point - p), expected, 2e-5);
        // The feature names a triangle that holds the projection.
        ASSERT_EQ(feature.kind, FeatureId::Kind::Face);
        const Triangle tri = open.triangle(feature.code);
        EXPECT_NEAR(qt::triangle_distance(to_d(tri.a), to_d(tri.b), to_d(tri.c), to_d(proj.point)), 0, 2e-5);
    }
    const Trimesh closed = cube(kPseudoNormals);
    for (int i = 0; i < 400; ++i) {
        const Vector3 p = rng.vector(-0.5f, 1.5f);
        SCOPED_TRACE(testing::Message() << "point " << p.transpose());
        // Strict bounds: points on the surface count as outside for the expected answer.
        const bool inside = (p.array() > 0).all() && (p.array() < 1).all();
        const double expected = brute_distance(closed, to_d(p));
        // With pseudo-normals the hollow distance is negative inside the cube.
        EXPECT_NEAR(closed.local_point_distance(p, false), inside ? -expected : expected, 2e-5);
        // Points within 1e-5 of a face are skipped for the side test, where rounding can put them
        // on either side.
        if (expected > 1e-5) {
            EXPECT_EQ(closed.local_point_inside(p), inside);
        }
    }
}

TEST(TrimeshPointQuery, EmptyTreeSearchStops) {
    const Trimesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // A NaN coordinate fails every box comparison, so the tree search finds no triangle. The plain
    // projection stops with the message, and the bounded one returns nothing.
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    EXPECT_STOPS_WITH(mesh.local_point_projection({nan, 0, 0}, false),
                      "Trimesh point query: the search found no triangle");
    EXPECT_FALSE(mesh.local_point_projection_within({nan, 0, 0}, false, 10).has_value());
}

TEST(TrimeshRayCast, SidesAndFeatures) {
    const Trimesh mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // With a unit direction the time equals the distance, here 1.
    const std::optional<RayHit> from_above = mesh.local_ray_hit({{0.2f, 0.3f, 1}, {0, 0, -1}}, kInf, true);
    ASSERT_TRUE(from_above.has_value());
    EXPECT_FLOAT_EQ(from_above->time_of_impact, 1);
    expect_near(from_above->normal, {0, 0, 1});
    EXPECT_EQ(from_above->feature, FeatureId::face(0));
    const std::optional<RayHit> from_below = mesh.local_ray_hit({{0.2f, 0.3f, -1}, {0, 0, 1}}, kInf, true);
    ASSERT_TRUE(from_below.has_value());
    expect_near(from_below->normal, {0, 0, -1});
    // Hitting from behind reports face code 1, that is triangle 0 plus the triangle count of 1.
    EXPECT_EQ(from_below->feature, FeatureId::face(1));
    EXPECT_FALSE(mesh.local_ray_test({{0.2f, 0.3f, 1}, {0, 0, -1}}, 0.99f));
    // The bound is inclusive: bound 1 reaches a hit at time 1, and 0.99 does not.
    EXPECT_TRUE(mesh.local_ray_test({{0.2f, 0.3f, 1}, {0, 0, -1}}, 1));

    // From inside a closed mesh, solid or not: the first wall on the way.
    const Trimesh box = cube();
    for (bool solid : {true, false}) {
        // From the centre the ray meets the top at z = 1 after 0.5. The normal faces the ray, and
        // the code is offset by 12 because this is the back side.
        const std::optional<RayHit> hit = box.local_ray_hit({{0.5f, 0.5f, 0.5f}, {0, 0, 1}}, kInf, solid);
        ASSERT_TRUE(hit.has_value());
        EXPECT_FLOAT_EQ(hit->time_of_impact, 0.5f);
        expect_near(hit->normal, {0, 0, -1});
        // Triangles 2 and 3 are the top; met from below they are back faces.
        ASSERT_EQ(hit->feature.kind, FeatureId::Kind::Face);
        EXPECT_TRUE(hit->feature.code == 2 + 12 || hit->feature.code == 3 + 12);
    }
}

TEST(TrimeshRayCast, RandomRaysMatchBruteForce) {
    const Trimesh mesh = terrain(10);
    qt::Random rng(9);
    int hits = 0;
    for (int i = 0; i < 600; ++i) {
        const Vector3 o = rng.vector(-1, 6);
        // Every other ray aims at a point of the terrain's box.
        const Vector3 target(rng.uniform(0, 5), 0, rng.uniform(0, 5));
        // Even rays take a random direction; odd rays aim at the terrain so that enough of them
        // hit. Neither direction is normalised.
        const Vector3 d = i % 2 == 0 ? rng.vector(-1, 1) : Vector3(target - o);
        const Pose pose = rng.pose(3);
        SCOPED_TRACE(testing::Message() << "origin " << o.transpose() << " dir " << d.transpose());
        const std::optional<double> expected = brute_ray_time(mesh, to_d(o), to_d(d));
        const std::optional<Real> time = mesh.local_ray_hit_time({o, d}, kInf, true);
        ASSERT_EQ(time.has_value(), expected.has_value());
        if (!time) continue;
        ++hits;
        // The tolerance grows with the time for long rays.
        EXPECT_NEAR(*time, *expected, 1e-4 * std::max(1.0, *expected));
        const std::optional<RayHit> hit = mesh.local_ray_hit({o, d}, kInf, true);
        ASSERT_TRUE(hit.has_value());
        EXPECT_NEAR(norm(hit->normal), 1, 1e-5f);
        // The normal returned opposes the ray's direction.
        EXPECT_LE(dot(hit->normal, d), 0);
        // The feature's triangle is hit at that time.
        const std::uint32_t tri_id = hit->feature.code % mesh.num_triangles();
        const Triangle tri = mesh.triangle(tri_id);
        const Vector3 q = o + d * hit->time_of_impact;
        EXPECT_NEAR(qt::triangle_distance(to_d(tri.a), to_d(tri.b), to_d(tri.c), to_d(q)), 0, 1e-4);
        // A bound just below the hit loses it.
        EXPECT_FALSE(mesh.local_ray_test({o, d}, *time * 0.999f - 1e-6f));
        const std::optional<RayHit> posed =
            mesh.ray_hit(pose, {pose.transform_point(o), pose.transform_vector(d)}, kInf, false);
        ASSERT_TRUE(posed.has_value());
        EXPECT_NEAR(posed->time_of_impact, *time, 1e-3f * std::max(Real(1), *time));
    }
    // At least 100 of the 600 rays must hit, so the comparisons above are not vacuous.
    EXPECT_GT(hits, 100);
}

}  // namespace
}  // namespace corvane::geometry
