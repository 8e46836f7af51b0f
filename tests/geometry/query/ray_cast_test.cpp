// Ray casts: the box slab and line clipping, the ray-triangle test, and the
// ray slots of the ball, cuboid and triangle.
#include "geometry/query/ray_cast/ray_aabb.hpp"
#include "geometry/query/ray_cast/ray_triangle.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/triangle.hpp"

#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace corvane::geometry {
namespace {

using qt::expect_near;
constexpr Real kInf = std::numeric_limits<Real>::infinity();
const Vector3 kZero = Vector3::Zero();

struct HitCase {
    Vector3 origin, dir;
    Real max_time;
    bool solid;
    std::optional<Real> time;  // none: no hit
    Vector3 normal = Vector3::Zero();
    FeatureId feature;
};

void expect_hits(const Shape& shape, const std::vector<HitCase>& cases) {
    for (const HitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.transpose() << " dir " << c.dir.transpose()
                                        << " max " << c.max_time << " solid " << c.solid);
        const Ray ray{c.origin, c.dir};
        const std::optional<RayHit> hit = shape.local_ray_hit(ray, c.max_time, c.solid);
        ASSERT_EQ(hit.has_value(), c.time.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->time_of_impact, *c.time, 2e-6f);
        expect_near(hit->normal, c.normal);
        EXPECT_EQ(hit->feature, c.feature);
    }
}

TEST(BallRayCast, HitsExitsAndMisses) {
    const Ball ball(1);
    const FeatureId f0 = FeatureId::face(0);
    expect_hits(ball, {
                          {{-3, 0, 0}, {1, 0, 0}, kInf, true, 2, {-1, 0, 0}, f0},
                          {{-3, 0, 0}, {1, 0, 0}, 1.9f, true, std::nullopt, kZero, f0},
                          {{-3, 0, 0}, {1, 0, 0}, 2, true, 2, {-1, 0, 0}, f0},
                          {{3, 0, 0}, {1, 0, 0}, kInf, true, std::nullopt, kZero, f0},
                          {{0.5f, 0, 0}, {1, 0, 0}, kInf, true, 0, {-1, 0, 0}, f0},
                          // The exit, its normal pointing back into the ball.
                          {{0.5f, 0, 0}, {1, 0, 0}, kInf, false, 0.5f, {-1, 0, 0}, f0},
                          {{-3, 0, 0}, {2, 0, 0}, kInf, true, 1, {-1, 0, 0}, f0},
                          {{-3, 2, 0}, {1, 0, 0}, kInf, true, std::nullopt, kZero, f0},
                          {{-3, 1, 0}, {1, 0, 0}, kInf, true, 3, {0, 1, 0}, f0},
                          // Standing still: inside hits at 0, outside never.
                          {{0.2f, 0, 0}, {0, 0, 0}, kInf, true, 0, {-1, 0, 0}, f0},
                          {{2, 0, 0}, {0, 0, 0}, kInf, true, std::nullopt, kZero, f0},
                          // From the exact centre every direction names the exit.
                          {{0, 0, 0}, {0, 0, 2}, kInf, false, 0.5f, {0, 0, -1}, f0},
                          {{0, 0, 0}, {0, 0, 2}, kInf, true, 0, {0, 0, -1}, f0},
                      });
    EXPECT_EQ(ball.local_ray_hit_time({{-3, 0, 0}, {1, 0, 0}}, kInf, true), std::optional<Real>(2));
    EXPECT_TRUE(ball.local_ray_test({{-3, 0, 0}, {1, 0, 0}}, 2));
    EXPECT_FALSE(ball.local_ray_test({{-3, 0, 0}, {1, 0, 0}}, 1.5f));
    // Grazing the surface still hits.
    EXPECT_TRUE(ball.local_ray_test({{-3, 1, 0}, {1, 0, 0}}, kInf));
}

TEST(CuboidRayCast, EntryExitAndFaceNumbering) {
    const Cuboid cube({1, 1, 1});
    expect_hits(cube, {
                          {{-3, 0, 0}, {1, 0, 0}, kInf, true, 2, {-1, 0, 0}, FeatureId::face(0)},
                          {{0, -3, 0}, {0, 1, 0}, kInf, true, 2, {0, -1, 0}, FeatureId::face(1)},
                          {{0, 0, -3}, {0, 0, 1}, kInf, true, 2, {0, 0, -1}, FeatureId::face(2)},
                          {{3, 0, 0}, {-1, 0, 0}, kInf, true, 2, {1, 0, 0}, FeatureId::face(3)},
                          {{0, 3, 0}, {0, -1, 0}, kInf, true, 2, {0, 1, 0}, FeatureId::face(4)},
                          {{0, 0, 3}, {0, 0, -1}, kInf, true, 2, {0, 0, 1}, FeatureId::face(5)},
                          // From the centre: the exit face, its normal inward.
                          {{0, 0, 0}, {1, 0, 0}, kInf, false, 1, {-1, 0, 0}, FeatureId::face(3)},
                          {{0, 0, 0}, {1, 0, 0}, kInf, true, 0, kZero, FeatureId::face(3)},
                          {{0, 0, 0}, {0, 0, -4}, kInf, false, 0.25f, {0, 0, 1}, FeatureId::face(2)},
                          {{0, 0, 0}, {1, 0, 0}, 0.5f, false, std::nullopt, kZero, {}},
                          // On the entry face, entering: the hit slot reports the entry at 0.
                          {{-1, 0, 0}, {1, 0, 0}, kInf, false, 0, {-1, 0, 0}, FeatureId::face(0)},
                          // Through an edge: a tie, the normal against the direction.
                          {{-2, -2, 0}, {1, 1, 0}, kInf, true, 1, Vector3(-1, -1, 0).normalized(), FeatureId::face(0)},
                          {{-3, 0, 0}, {1, 0, 0}, 1.5f, true, std::nullopt, kZero, {}},
                          {{-3, 2, 0}, {1, 0, 0}, kInf, true, std::nullopt, kZero, {}},
                          {{-3, 0, 0}, {-1, 0, 0}, kInf, true, std::nullopt, kZero, {}},
                          // A ray that does not move: inside hits at 0 when solid only.
                          {{0.5f, 0, 0}, {0, 0, 0}, kInf, true, 0, kZero, FeatureId::unknown()},
                          {{0.5f, 0, 0}, {0, 0, 0}, kInf, false, std::nullopt, kZero, {}},
                      });
    const Ray on_face{{-1, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(cube.local_ray_hit_time(on_face, kInf, false), std::optional<Real>(2));
    EXPECT_EQ(cube.local_ray_hit_time(on_face, kInf, true), std::optional<Real>(0));
    EXPECT_TRUE(cube.local_ray_test({{0, 0, 0}, {1, 0, 0}}, 0));
    EXPECT_FALSE(cube.local_ray_test({{-3, 0, 0}, {1, 0, 0}}, 1.99f));
}

TEST(RayAabbSlab, TimesOfEntryAndExit) {
    const Aabb box{{-1, -2, -3}, {1, 2, 3}};
    struct Case {
        Vector3 origin, dir;
        Real max_time;
        bool solid;
        std::optional<Real> time;
    };
    const Case cases[] = {
        {{-5, 0, 0}, {2, 0, 0}, kInf, true, 2},
        {{-5, 0, 0}, {2, 0, 0}, kInf, false, 2},
        {{0, 0, 0}, {0, 0, 1}, kInf, true, 0},
        {{0, 0, 0}, {0, 0, 1}, kInf, false, 3},
        {{0, 0, 0}, {0, 0, 1}, 2, false, 2},  // the exit beyond max_time: cut at it
        {{0, 0, 0}, {0, 0, 0}, 7, true, 0},
        {{0, 0, 0}, {0, 0, 0}, 7, false, 7},
        {{5, 0, 0}, {0, 0, 0}, 7, true, std::nullopt},
        {{-5, 0, 0}, {1, 0, 0}, 3.9f, true, std::nullopt},
        {{-5, 0, 0}, {1, 0, 0}, 4, true, 4},
        {{-5, 2, 0}, {1, 0, 0}, kInf, true, 4},  // along the boundary plane y = 2
        {{-5, 2.1f, 0}, {1, 0, 0}, kInf, true, std::nullopt},
        {{-5, -5, 0}, {1, 1, 0}, kInf, true, 4},
        {{5, 5, 5}, {-1, -1, -1}, kInf, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.transpose() << " dir " << c.dir.transpose());
        const std::optional<Real> t = ray_aabb_slab(box, {c.origin, c.dir}, c.max_time, c.solid);
        ASSERT_EQ(t.has_value(), c.time.has_value());
        if (t) {
            EXPECT_NEAR(*t, *c.time, 2e-6f);
        }
    }
}

TEST(ClipAabbLine, SidesNormalsAndTies) {
    const Aabb box{{-1, -1, -1}, {1, 1, 1}};
    struct Case {
        Vector3 origin, dir;
        bool hit;
        Real entry, exit;
        int entry_side, exit_side;
        Vector3 entry_normal, exit_normal;
    };
    const Vector3 diag = Vector3(-1, -1, 0).normalized();
    const Case cases[] = {
        {{-3, 0, 0}, {1, 0, 0}, true, 2, 4, 1, -1, {-1, 0, 0}, {-1, 0, 0}},
        {{3, 0, 0}, {-1, 0, 0}, true, 2, 4, -1, 1, {1, 0, 0}, {1, 0, 0}},
        // A line, so an origin beyond the box still clips (negative times).
        {{3, 0, 0}, {1, 0, 0}, false, 0, 0, 0, 0, kZero, kZero},
        {{0, 0, 0}, {0, 2, 0}, true, -0.5f, 0.5f, 2, -2, {0, -1, 0}, {0, -1, 0}},
        {{0, 0, 5}, {0, 0, -1}, true, 4, 6, -3, 3, {0, 0, 1}, {0, 0, 1}},
        {{-2, -2, 0}, {1, 1, 0}, true, 1, 3, 1, -1, diag, diag},
        {{-3, 5, 0}, {1, 0, 0}, false, 0, 0, 0, 0, kZero, kZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.transpose() << " dir " << c.dir.transpose());
        const std::optional<ClippedLine> line = clip_aabb_line(box, c.origin, c.dir);
        ASSERT_EQ(line.has_value(), c.hit);
        if (!line) continue;
        EXPECT_NEAR(line->entry_time, c.entry, 2e-6f);
        EXPECT_NEAR(line->exit_time, c.exit, 2e-6f);
        EXPECT_EQ(line->entry_side, c.entry_side);
        EXPECT_EQ(line->exit_side, c.exit_side);
        expect_near(line->entry_normal, c.entry_normal);
        expect_near(line->exit_normal, c.exit_normal);
    }
}

TEST(RayTriangleIntersection, SidesEdgesAndMisses) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        Vector3 origin, dir;
        bool hit;
        Real time;
        Vector3 normal;
        std::uint32_t face;
        std::array<Real, 3> bary;
    };
    const Case cases[] = {
        {{0.2f, 0.3f, 1}, {0, 0, -1}, true, 1, {0, 0, 1}, 0, {0.5f, 0.2f, 0.3f}},
        {{0.2f, 0.3f, -1}, {0, 0, 1}, true, 1, {0, 0, -1}, 1, {0.5f, 0.2f, 0.3f}},
        {{0.2f, 0.3f, 2}, {0, 0, -4}, true, 0.5f, {0, 0, 1}, 0, {0.5f, 0.2f, 0.3f}},
        {{0.5f, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}, 0, {0.5f, 0.5f, 0}},  // on edge ab
        {{1, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}, 0, {0, 1, 0}},          // on vertex b
        {{0.6f, 0.6f, 1}, {0, 0, -1}, false, 0, kZero, 0, {}},
        {{0.2f, 0.3f, 1}, {1, 0, 0}, false, 0, kZero, 0, {}},   // parallel
        {{0.2f, 0.3f, 1}, {0, 0, 1}, false, 0, kZero, 0, {}},   // moving away
        {{0.2f, 0.3f, 1}, {0, 0, 0}, false, 0, kZero, 0, {}},   // not moving
        // Starting on it: a hit at 0 from whichever side the ray leaves to.
        {{0.2f, 0.3f, 0}, {0, 0, 1}, true, 0, {0, 0, -1}, 1, {0.5f, 0.2f, 0.3f}},
        {{0.2f, 0.3f, 0}, {0, 0, -1}, true, 0, {0, 0, 1}, 0, {0.5f, 0.2f, 0.3f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << k.origin.transpose() << " dir " << k.dir.transpose());
        const std::optional<TriangleRayHit> hit = ray_triangle_intersection(a, b, c, {k.origin, k.dir});
        ASSERT_EQ(hit.has_value(), k.hit);
        if (!hit) continue;
        EXPECT_NEAR(hit->hit.time_of_impact, k.time, 2e-6f);
        expect_near(hit->hit.normal, k.normal);
        EXPECT_EQ(hit->hit.feature, FeatureId::face(k.face));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit->barycentric[i], k.bary[i], 2e-6f);
    }
    const Triangle tri(a, b, c);
    EXPECT_FALSE(tri.local_ray_hit({{0.2f, 0.3f, 1}, {0, 0, -1}}, 0.9f, false).has_value());
    EXPECT_EQ(tri.local_ray_hit_time({{0.2f, 0.3f, 1}, {0, 0, -1}}, 1, true), std::optional<Real>(1));
    EXPECT_TRUE(tri.local_ray_test({{0.2f, 0.3f, -1}, {0, 0, 1}}, 1));
}

// Random rays against the ball and the cuboid: the hit point is on the
// boundary, the normal of unit length, the time agrees with a double-precision
// closed form, and the posed slots agree with the local ones.
TEST(ConvexRayCast, RandomRaysAgreeWithClosedForms) {
    const Ball ball(1.3f);
    const Cuboid cuboid({0.6f, 1.1f, 0.9f});
    qt::Random rng(11);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const Vector3 o = rng.vector(-3, 3);
        const Vector3 d = rng.vector(-1, 1);
        const Pose pose = rng.pose(2);
        for (bool solid : {true, false}) {
            // Ball: |o + t d| = r in double precision.
            const qt::Vec3d od = o.cast<double>(), dd = d.cast<double>();
            const double a = dd.squaredNorm(), b = od.dot(dd), c = od.squaredNorm() - 1.3 * 1.3;
            const double disc = b * b - a * c;
            std::optional<double> expected;
            if (disc >= 0) {
                const double t0 = (-b - std::sqrt(disc)) / a, t1 = (-b + std::sqrt(disc)) / a;
                if (t0 > 0) {
                    expected = t0;
                } else if (t1 >= 0) {
                    expected = solid ? 0.0 : t1;
                }
            }
            const std::optional<RayHit> hit = ball.local_ray_hit({o, d}, kInf, solid);
            ASSERT_EQ(hit.has_value(), expected.has_value());
            if (hit) {
                EXPECT_NEAR(hit->time_of_impact, *expected, 1e-4);
                EXPECT_NEAR(norm(hit->normal), 1, 1e-5f);
            }

            const std::optional<RayHit> box_hit = cuboid.local_ray_hit({o, d}, kInf, solid);
            const std::optional<Real> box_time = cuboid.local_ray_hit_time({o, d}, kInf, solid);
            ASSERT_EQ(box_hit.has_value(), box_time.has_value());
            if (box_hit) {
                ++hits;
                EXPECT_NEAR(box_hit->time_of_impact, *box_time, 1e-5f);
                const Vector3 p = o + d * box_hit->time_of_impact;
                const bool inside_start = cuboid.local_point_inside(o);
                if (!(solid && inside_start)) {
                    EXPECT_NEAR(cuboid.local_point_distance(p, true), 0, 1e-5f);
                    EXPECT_NEAR(norm(box_hit->normal), 1, 1e-5f);
                    // The outward normal of an entry face, the inward one of an exit face.
                    EXPECT_LT(dot(box_hit->normal, d), 0);
                }
            }
            // Posed slots: the world ray gives the local answer, normal turned.
            const Ray world{pose.transform_point(o), pose.transform_vector(d)};
            const std::optional<RayHit> posed = cuboid.ray_hit(pose, world, kInf, solid);
            ASSERT_EQ(posed.has_value(), box_hit.has_value());
            if (posed) {
                EXPECT_NEAR(posed->time_of_impact, box_hit->time_of_impact, 1e-4f);
                expect_near(posed->normal, pose.transform_vector(box_hit->normal), 1e-4f);
            }
            EXPECT_EQ(ball.ray_test(pose, world, kInf), ball.local_ray_test({o, d}, kInf));
        }
    }
    EXPECT_GT(hits, 500);
}

}  // namespace
}  // namespace corvane::geometry
