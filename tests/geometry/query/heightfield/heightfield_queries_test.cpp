// Ray casts and point queries of the height field, a surface made of its
// grid's triangles.
#include "geometry/expect_stop.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"
#include "geometry/query/heightfield/heightfield_fixtures.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/shape/ball.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using hf::Status;
using qt::expect_near;

// The bumpy grid with holes: cell (1, 1) without triangles, cell (2, 0)
// without its first, cell (0, 2) split along its main diagonal.
hf::GridSpec holed_grid() {
    hf::GridSpec spec = hf::bumpy_grid();
    spec.status.assign(4, std::vector<Status::Bits>(4, 0));
    spec.status[1][1] = Status::FIRST_REMOVED | Status::SECOND_REMOVED;
    spec.status[2][0] = Status::FIRST_REMOVED;
    spec.status[0][2] = Status::MAIN_DIAGONAL;
    return spec;
}

// The earliest time at which the ray meets one of the triangles, in double
// precision, and that triangle.
struct RayReference {
    double time;
    hf::GridTriangle triangle;
};

std::optional<RayReference> cast_all(const std::vector<hf::GridTriangle>& triangles, const hf::Vec3d& origin,
                                     const hf::Vec3d& dir, double max_time) {
    std::optional<RayReference> best;
    // Each triangle's plane is met at time n·(a − origin) / n·dir, with n = (b − a) × (c − a). For
    // a = (0,0,0), b = (0,0,1), c = (1,0,0), n = (0,1,0); from (0.2, 3, 0.2) along (0, −1, 0) that
    // gives −3 / −1 = 3. Triangles are hit from either side because n appears in both the
    // numerator and the denominator.
    for (const hf::GridTriangle& t : triangles) {
        const hf::Vec3d n = (t.b - t.a).cross(t.c - t.a);
        const double denom = n.dot(dir);
        // A ray parallel to the plane, including one lying in it, counts as a miss for that
        // triangle instead of dividing by zero.
        if (denom == 0) continue;
        const double time = n.dot(t.a - origin) / denom;
        if (time < 0 || time > max_time) continue;
        const hf::Vec3d p = origin + dir * time;
        // Each of u, v and w is one edge's cross product dotted with n, so its sign tells which
        // side of that edge p lies on, whichever way n points. All three non-negative means p is
        // inside the triangle or on its border.
        const double u = (t.c - t.b).cross(p - t.b).dot(n), v = (t.a - t.c).cross(p - t.c).dot(n),
                     w = (t.b - t.a).cross(p - t.a).dot(n);
        if (u < 0 || v < 0 || w < 0) continue;
        // The strict comparison keeps the first listed triangle when several share the earliest
        // time.
        if (!best || time < best->time) best = RayReference{time, t};
    }
    return best;
}

TEST(HeightfieldRayCast, VerticalRaysHitTheSurfaceFromEitherSide) {
    const hf::GridSpec spec = holed_grid();
    const Heightfield field = spec.build();
    for (const hf::GridTriangle& t : hf::list_triangles(spec)) {
        SCOPED_TRACE(::testing::Message() << "triangle " << t.id);
        // The centroid lies strictly inside its own triangle, so the vertical line through it
        // meets no neighbour at the same time.
        const hf::Vec3d mid = (t.a + t.b + t.c) / 3;
        const hf::Vec3d n = t.normal();
        // From above, down: the front face. From below, up: the back face,
        // numbered after the 32 front faces.
        const std::optional<RayHit> down = field.local_ray_hit(Ray{{Real(mid.x()), 3, Real(mid.z())}, {0, -1, 0}}, 10, true);
        ASSERT_TRUE(down);
        // The direction has unit length, so the time equals the drop from y = 3 to the centroid's
        // height.
        EXPECT_NEAR(down->time_of_impact, 3 - mid.y(), 1e-6f);
        expect_near(down->normal, n.cast<Real>(), 1e-6f);
        EXPECT_EQ(down->feature, FeatureId::face(t.id));
        const std::optional<RayHit> up = field.local_ray_hit(Ray{{Real(mid.x()), -1, Real(mid.z())}, {0, 1, 0}}, 10, false);
        ASSERT_TRUE(up);
        // From y = −1 the time is mid.y + 1; the normal is reversed because the back face is hit.
        EXPECT_NEAR(up->time_of_impact, 1 + mid.y(), 1e-6f);
        expect_near(up->normal, -n.cast<Real>(), 1e-6f);
        EXPECT_EQ(up->feature, FeatureId::face(t.id + 32));
    }

    struct Case {
        const char* what;
        Vector3 origin, dir;
        Real max_time;
        std::optional<Real> time;
    };
    const Case cases[] = {
        {"into the hole of cell (1, 1)", {-0.5f, 3, -0.5f}, {0, -1, 0}, 10, std::nullopt},
        {"beside the grid", {2.5f, 3, 0}, {0, -1, 0}, 10, std::nullopt},
        {"stopping short", {1.5f, 3, -1.5f}, {0, -1, 0}, 2.7f, std::nullopt},
        {"just reaching the flat cell", {1.5f, 3, -1.5f}, {0, -1, 0}, 2.8f, 2.8f},
        {"twice as fast", {1.5f, 3, -1.5f}, {0, -2, 0}, 10, 1.4f},
        {"down the grid's border", {2, 3, -1.5f}, {0, -1, 0}, 10, 2.8f},
        {"level, above everything", {-3, 1, 0}, {1, 0, 0}, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Real> time = field.local_ray_hit_time(Ray{c.origin, c.dir}, c.max_time, true);
        ASSERT_EQ(time.has_value(), c.time.has_value());
        if (time) {
            EXPECT_NEAR(*time, *c.time, 1e-6f);
        }
        // local_ray_test must agree with whether a hit time exists, over every case, whatever the
        // solid flag.
        EXPECT_EQ(field.local_ray_test(Ray{c.origin, c.dir}, c.max_time), c.time.has_value());
    }
}

// Slanted rays from all around, cut at random lengths: the nearest triangle
// hit of the whole grid.
TEST(HeightfieldRayCast, SlantedRaysFindTheNearestTriangle) {
    const hf::GridSpec spec = holed_grid();
    const Heightfield field = spec.build();
    const std::vector<hf::GridTriangle> triangles = hf::list_triangles(spec);
    qt::Random random(77);
    int hits = 0;
    for (int k = 0; k < 400; ++k) {
        const Vector3 origin(random.uniform(-4, 4), random.uniform(-1, 2), random.uniform(-4, 4));
        const Vector3 toward(random.uniform(-2, 2), random.uniform(0, 0.9f), random.uniform(-2, 2));
        const Vector3 dir = (toward - origin) * random.uniform(0.3f, 2);
        // One ray in three is cut to a random length in [0, 1.5]; the rest are unbounded, so both
        // the limit check and the nearest-hit search are compared against cast_all.
        const Real max_time = k % 3 == 0 ? random.uniform(0, 1.5f) : kMaxReal;
        SCOPED_TRACE(::testing::Message() << "ray " << k);
        const std::optional<RayReference> expected =
            cast_all(triangles, qt::to_d(origin), qt::to_d(dir), double(max_time));
        const std::optional<RayHit> hit = field.local_ray_hit(Ray{origin, dir}, max_time, true);
        ASSERT_EQ(hit.has_value(), expected.has_value());
        if (!hit) continue;
        ++hits;
        EXPECT_NEAR(hit->time_of_impact, expected->time, 1e-5);
        // Rays from below hit back faces coded id + 32, so the code modulo 32 maps both sides back
        // to the front id that cast_all reports.
        const std::uint32_t front = hit->feature.code % 32;
        EXPECT_EQ(front, expected->triangle.id);
    }
    // More than 150 of the 400 rays must hit, so the agreement is not carried mostly by misses.
    EXPECT_GT(hits, 150);
}

TEST(HeightfieldRayCast, GridsWithoutCellsAreNeverHit) {
    for (const auto& [rows, cols] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{1, 3}, std::pair{3, 1}}) {
        // With 0 or 1 rows or columns there are no cells and so no triangles. The ray cast reports
        // a miss, while the point query below stops on such grids.
        const Heightfield field(Heightfield::HeightMatrix::Zero(rows, cols), Vector3(2, 1, 2));
        EXPECT_FALSE(field.local_ray_hit(Ray{{0, 1, 0}, {0, -1, 0}}, 10, true));
    }
}

// Points all around the grid, above, below and beside it: the nearest point
// of the surface, as over every triangle in double precision.
TEST(HeightfieldPointQuery, TheNearestPointOfTheSurface) {
    const hf::GridSpec spec = holed_grid();
    const Heightfield field = spec.build();
    const std::vector<hf::GridTriangle> triangles = hf::list_triangles(spec);
    qt::Random random(5);
    for (int k = 0; k < 400; ++k) {
        const Vector3 p(random.uniform(-4, 4), random.uniform(-1.5f, 2.5f), random.uniform(-4, 4));
        SCOPED_TRACE(::testing::Message() << "point " << p.transpose());
        double nearest = std::numeric_limits<double>::infinity();
        for (const hf::GridTriangle& t : triangles) nearest = std::min(nearest, qt::triangle_distance(t.a, t.b, t.c, qt::to_d(p)));

        // Even with solid true, the distance matches the unsigned distance to the nearest
        // triangle, since the surface encloses no volume.
        EXPECT_NEAR(field.local_point_distance(p, true), nearest, 1e-5);
        const PointProjection proj = field.local_point_projection(p, false);
        EXPECT_NEAR(norm(proj.point - p), nearest, 1e-5);
        EXPECT_FALSE(proj.is_inside);

        const auto [on_feature, feature] = field.local_point_projection_with_feature(p);
        // The reported feature must be a face whose code is one of the listed front ids. The check
        // only requires that this triangle reaches the minimum distance, so ties between triangles
        // pass.
        ASSERT_EQ(feature.kind, FeatureId::Kind::Face);
        const auto named = std::find_if(triangles.begin(), triangles.end(),
                                        [&](const hf::GridTriangle& t) { return t.id == feature.code; });
        ASSERT_NE(named, triangles.end());
        EXPECT_NEAR(qt::triangle_distance(named->a, named->b, named->c, qt::to_d(p)), nearest, 1e-5);
        expect_near(on_feature.point, proj.point, 1e-6f);

        const Real bound = random.uniform(0, 2);
        // A projection is returned within the bound exactly when the nearest distance is at most
        // the bound, with equality included.
        EXPECT_EQ(field.local_point_projection_within(p, false, bound).has_value(), nearest <= bound);
    }
}

// A height field is a surface: a point counts as inside only on it. A ball
// meets it when its centre comes within its radius, in either order.
TEST(HeightfieldPointQuery, OnTheSurfaceAndBallsAgainstIt) {
    const hf::GridSpec spec = holed_grid();
    const Heightfield field = spec.build();
    const DefaultQueryDispatcher dispatcher;
    const Ball ball(0.25f);
    // The flat cell, at height 0.2.
    EXPECT_TRUE(field.local_point_inside({1.5f, 0.2f, -1.5f}));
    EXPECT_FALSE(field.local_point_inside({1.5f, 0.1f, -1.5f}));
    EXPECT_FALSE(field.local_point_inside({1.5f, 0.3f, -1.5f}));
    // The point 0.1 below the flat cell is not inside, yet its distance is 0.1 and not negative.
    EXPECT_NEAR(field.local_point_distance({1.5f, 0.1f, -1.5f}, false), 0.1f, 1e-6f);

    struct Case {
        Real y;
        bool meets;
    };
    // The ball's radius is 0.25 and the surface is at 0.2. Centres at 0.44 and −0.04 are 0.24 away
    // and meet it; centres at 0.46 and −0.06 are 0.26 away and do not, above or below alike.
    for (const Case c : {Case{0.44f, true}, Case{0.46f, false}, Case{-0.04f, true}, Case{-0.06f, false}}) {
        SCOPED_TRACE(::testing::Message() << "ball at height " << c.y);
        const Pose ball_in_field = Pose::from_translation({1.5f, c.y, -1.5f});
        EXPECT_EQ(dispatcher.intersection_test(ball_in_field, field, ball).value(), c.meets);
        // The inverse pose puts the ball first, and the answer must not depend on the order.
        EXPECT_EQ(dispatcher.intersection_test(ball_in_field.inverse(), ball, field).value(), c.meets);
    }
}

TEST(HeightfieldPointQuery, AGridWithoutTrianglesStops) {
    const hf::GridSpec spec = hf::flat_grid(1);
    hf::GridSpec removed = spec;
    removed.status = {{Status::FIRST_REMOVED | Status::SECOND_REMOVED}};
    // Three grids without triangles: one cell with both triangles removed, a 0 × 3 matrix, and a 1
    // × 3 matrix with no cells.
    const Heightfield fields[] = {
        removed.build(),
        Heightfield(Heightfield::HeightMatrix(0, 3), Vector3(2, 1, 2)),
        Heightfield(Heightfield::HeightMatrix::Zero(1, 3), Vector3(2, 1, 2)),
    };
    for (const Heightfield& field : fields) {
        EXPECT_STOPS_WITH((void)field.local_point_projection({0, 1, 0}, true),
                          "Heightfield point query: the grid has no triangle");
    }
}

}  // namespace
}  // namespace corvane::geometry
