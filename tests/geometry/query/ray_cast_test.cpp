// Ray casts: the box slab and line clipping, the ray-triangle test, and the
// ray slots of the ball, cuboid and triangle.
#include "geometry/query/ray_cast/clip_aabb_line.hpp"
#include "geometry/query/ray_cast/ray_aabb.hpp"
#include "geometry/query/ray_cast/ray_triangle.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/triangle.hpp"

#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace corvane::geometry {
namespace {

using qt::expect_near;
// Passed as max_time so the time of impact is not capped.
constexpr Real kInf = std::numeric_limits<Real>::infinity();
// Fills the normal of miss rows, where it is never compared, and of rows whose expected normal
// really is zero.
const Vector3 kZero = Vector3::Zero();

// One ray query and its expected answer; when time is empty no hit is expected and normal and
// feature are ignored, because expect_hits skips them.
struct HitCase {
    Vector3 origin, dir;
    Real max_time;
    bool solid;
    std::optional<Real> time;  // none: no hit
    Vector3 normal = Vector3::Zero();
    FeatureId feature;
};

// Runs local_ray_hit for each row and compares hit presence, time, normal and feature; times are
// in units of the direction vector, so doubling dir halves the expected time.
void expect_hits(const Shape& shape, const std::vector<HitCase>& cases) {
    for (const HitCase& c : cases) {
        // Tags any failure with the row's ray, so the failing case can be told apart in the
        // output.
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.transpose() << " dir " << c.dir.transpose()
                                        << " max " << c.max_time << " solid " << c.solid);
        const Ray ray{c.origin, c.dir};
        const std::optional<RayHit> hit = shape.local_ray_hit(ray, c.max_time, c.solid);
        // ASSERT returns from the helper on a presence mismatch, so the rows after it are skipped
        // and the dereferences below never read an empty optional.
        ASSERT_EQ(hit.has_value(), c.time.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->time_of_impact, *c.time, 2e-6f);
        expect_near(hit->normal, c.normal);
        EXPECT_EQ(hit->feature, c.feature);
    }
}

// Unit ball at the origin: from (-3,0,0) along +x, |−3+t| = 1 gives t = 2. A max_time of 2 still
// hits and 1.9 misses, so the bound is inclusive. The row starting at y = 1 grazes at x = 0, so t
// = 3 with normal +y.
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
    // The time-only slot gives the same time as the full hit.
    EXPECT_EQ(ball.local_ray_hit_time({{-3, 0, 0}, {1, 0, 0}}, kInf, true), std::optional<Real>(2));
    // The entry at exactly t = 2 counts for max_time 2, while 1.5 stops short of it.
    EXPECT_TRUE(ball.local_ray_test({{-3, 0, 0}, {1, 0, 0}}, 2));
    EXPECT_FALSE(ball.local_ray_test({{-3, 0, 0}, {1, 0, 0}}, 1.5f));
    // Grazing the surface still hits.
    EXPECT_TRUE(ball.local_ray_test({{-3, 1, 0}, {1, 0, 0}}, kInf));
}

// Unit cube: the rows fix the face numbering, faces 0 to 2 facing −x, −y, −z and 3 to 5 facing +x,
// +y, +z. From the centre with dir (0,0,−4), the −z face at z = −1 is reached at t = 0.25.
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
    // The origin lies on the −x face, moving in.
    const Ray on_face{{-1, 0, 0}, {1, 0, 0}};
    // Unlike local_ray_hit on the same ray, which the table expects to report the entry at 0, the
    // non-solid time slot reports the exit through x = 1 at t = 2.
    EXPECT_EQ(cube.local_ray_hit_time(on_face, kInf, false), std::optional<Real>(2));
    EXPECT_EQ(cube.local_ray_hit_time(on_face, kInf, true), std::optional<Real>(0));
    // A start inside passes even with max_time 0.
    EXPECT_TRUE(cube.local_ray_test({{0, 0, 0}, {1, 0, 0}}, 0));
    // The entry is at t = 2, so 1.99 falls just short.
    EXPECT_FALSE(cube.local_ray_test({{-3, 0, 0}, {1, 0, 0}}, 1.99f));
}

// Box half extents 1, 2, 3: from the centre along +z the exit is at z = 3, t = 3. With a zero
// direction, a solid start inside gives 0 and a non-solid one gives max_time, here 7.
TEST(RayAabbSlab, TimesOfEntryAndExit) {
    const Aabb box{{-1, -2, -3}, {1, 2, 3}};
    struct Case {
        Vector3 origin, dir;
        Real max_time;
        bool solid;
        std::optional<Real> time;
    };
    // The entry time is the latest of the per-axis entries: from (5,5,5) with dir (−1,−1,−1), x
    // enters at 4, y at 3 and z at 2, so 4.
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
    // Presence is asserted first, so the time is compared only for rows that hit.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.transpose() << " dir " << c.dir.transpose());
        const std::optional<Real> t = ray_aabb_slab(box, {c.origin, c.dir}, c.max_time, c.solid);
        ASSERT_EQ(t.has_value(), c.time.has_value());
        if (t) {
            EXPECT_NEAR(*t, *c.time, 2e-6f);
        }
    }
}

// Clips a line, not a ray, so times may be negative: from the origin with dir (0,2,0) the line
// crosses y = ±1 at −0.5 and 0.5. By the rows, entry_side is the axis number 1 to 3 signed like
// the direction's component on that axis, and exit_side is its negation.
TEST(ClipAabbLine, SidesNormalsAndTies) {
    const Aabb box{{-1, -1, -1}, {1, 1, 1}};
    struct Case {
        Vector3 origin, dir;
        bool hit;
        Real entry, exit;
        int entry_side, exit_side;
        Vector3 entry_normal, exit_normal;
    };
    // Expected when the line passes exactly through the edge x = y = −1: the two tied axes give a
    // diagonal normal.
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
    // In every row both normals point against the direction on the crossed axis, outward at the
    // entry and inward at the exit.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.transpose() << " dir " << c.dir.transpose());
        // Only the box and the line's origin and direction are passed; no time bound takes part.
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

// Triangle in the plane z = 0. Face 0 is the +z side and face 1 the −z side, and in every hit row
// the normal opposes the direction. Barycentric weights are on a, b, c: the point (0.2, 0.3) gives
// (1 − 0.2 − 0.3, 0.2, 0.3) = (0.5, 0.2, 0.3).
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
        // The free function takes no max_time, and the table expects a miss for rays that are
        // parallel, moving away or not moving.
        const std::optional<TriangleRayHit> hit = ray_triangle_intersection(a, b, c, {k.origin, k.dir});
        ASSERT_EQ(hit.has_value(), k.hit);
        if (!hit) continue;
        EXPECT_NEAR(hit->hit.time_of_impact, k.time, 2e-6f);
        expect_near(hit->hit.normal, k.normal);
        EXPECT_EQ(hit->hit.feature, FeatureId::face(k.face));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit->barycentric[i], k.bary[i], 2e-6f);
    }
    // Through the shape slots the hit is at t = 1: max_time 0.9 misses, while 1 hits.
    const Triangle tri(a, b, c);
    EXPECT_FALSE(tri.local_ray_hit({{0.2f, 0.3f, 1}, {0, 0, -1}}, 0.9f, false).has_value());
    EXPECT_EQ(tri.local_ray_hit_time({{0.2f, 0.3f, 1}, {0, 0, -1}}, 1, true), std::optional<Real>(1));
    EXPECT_TRUE(tri.local_ray_test({{0.2f, 0.3f, -1}, {0, 0, 1}}, 1));
}

// Random rays against the ball and the cuboid: the hit point is on the
// boundary, the normal of unit length, the time agrees with a double-precision
// closed form, and the posed slots agree with the local ones.
TEST(ConvexRayCast, RandomRaysAgreeWithClosedForms) {
    // Random poses and rays are drawn from a fixed seed, so a failure reproduces exactly.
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
            // Half-b form of |o + t d|² = r²: a t² + 2 b t + c = 0, so disc = b² − a c. For o =
            // (−3,0,0), d = (1,0,0): a = 1, b = −3, c = 7.31, disc = 1.69, roots 1.7 and 4.3.
            const double a = dd.squaredNorm(), b = od.dot(dd), c = od.squaredNorm() - 1.3 * 1.3;
            const double disc = b * b - a * c;
            std::optional<double> expected;
            if (disc >= 0) {
                const double t0 = (-b - std::sqrt(disc)) / a, t1 = (-b + std::sqrt(disc)) / a;
                // A positive near root is an entry ahead. Otherwise a non-negative far root means
                // the origin is inside or on the ball: solid reports 0, non-solid the exit. Both
                // roots behind, or disc < 0, means no hit.
                if (t0 > 0) {
                    expected = t0;
                } else if (t1 >= 0) {
                    expected = solid ? 0.0 : t1;
                }
            }
            const std::optional<RayHit> hit = ball.local_ray_hit({o, d}, kInf, solid);
            ASSERT_EQ(hit.has_value(), expected.has_value());
            if (hit) {
                // The loose tolerance absorbs the gap between the shape's float arithmetic and the
                // double reference.
                EXPECT_NEAR(hit->time_of_impact, *expected, 1e-4);
                EXPECT_NEAR(norm(hit->normal), 1, 1e-5f);
            }

            const std::optional<RayHit> box_hit = cuboid.local_ray_hit({o, d}, kInf, solid);
            // The time-only slot must agree with the full hit on both presence and time.
            const std::optional<Real> box_time = cuboid.local_ray_hit_time({o, d}, kInf, solid);
            ASSERT_EQ(box_hit.has_value(), box_time.has_value());
            if (box_hit) {
                ++hits;
                EXPECT_NEAR(box_hit->time_of_impact, *box_time, 1e-5f);
                const Vector3 p = o + d * box_hit->time_of_impact;
                const bool inside_start = cuboid.local_point_inside(o);
                // A solid start inside reports time 0 at the origin, which is not on the boundary
                // and has no face normal, so the boundary and normal checks are skipped there.
                if (!(solid && inside_start)) {
                    EXPECT_NEAR(cuboid.local_point_distance(p, true), 0, 1e-5f);
                    EXPECT_NEAR(norm(box_hit->normal), 1, 1e-5f);
                    // The outward normal of an entry face, the inward one of an exit face.
                    EXPECT_LT(dot(box_hit->normal, d), 0);
                }
            }
            // Posed slots: the world ray gives the local answer, normal turned.
            const Ray world{pose.transform_point(o), pose.transform_vector(d)};
            // The world ray is the local ray moved by the pose, so the time is compared unchanged
            // and the normal after transform_vector.
            const std::optional<RayHit> posed = cuboid.ray_hit(pose, world, kInf, solid);
            ASSERT_EQ(posed.has_value(), box_hit.has_value());
            if (posed) {
                EXPECT_NEAR(posed->time_of_impact, box_hit->time_of_impact, 1e-4f);
                expect_near(posed->normal, pose.transform_vector(box_hit->normal), 1e-4f);
            }
            // The posed test must match the local test on the untransformed ray.
            EXPECT_EQ(ball.ray_test(pose, world, kInf), ball.local_ray_test({o, d}, kInf));
        }
    }
    // Requires enough hits that the checks inside the hit branches actually run.
    EXPECT_GT(hits, 500);
}


// Capsule around the y axis from −1 to 1, radius 0.5: from (−3,0,0) the side x = −0.5 is reached
// at t = 2.5, and from (0,5,0) downward the top cap at y = 1.5 at t = 3.5.
TEST(CapsuleRayCast, EntryExitAndUnknownFeature) {
    const Capsule capsule({0, -1, 0}, {0, 1, 0}, 0.5f);
    struct Case {
        Vector3 origin, dir;
        bool solid;
        std::optional<Real> time;
        Vector3 normal;
    };
    const Case cases[] = {
        {{-3, 0, 0}, {1, 0, 0}, true, 2.5f, {-1, 0, 0}},
        {{-3, 0, 0}, {2, 0, 0}, true, 1.25f, {-1, 0, 0}},
        {{0, 5, 0}, {0, -1, 0}, true, 3.5f, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, true, 0, {-1, 0, 0}},
        // From inside, not solid: the exit, its normal pointing back in.
        {{0, 0, 0}, {1, 0, 0}, false, 0.5f, {-1, 0, 0}},
        {{0, 0, 0}, {4, 0, 0}, false, 0.125f, {-1, 0, 0}},
        {{0, 0.5f, 0}, {0, 1, 0}, false, 1, {0, -1, 0}},
        {{-3, 0.6f, 0}, {1, 0, 0}, true, 2.5f, {-1, 0, 0}},
        {{3, 0, 0}, {1, 0, 0}, true, std::nullopt, kZero},
        {{-3, 3, 0}, {1, 0, 0}, true, std::nullopt, kZero},
        {{-3, 0, 0}, {0, 0, 0}, true, std::nullopt, kZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.transpose() << " dir " << c.dir.transpose());
        // Every row uses max_time 10, well past each expected time.
        const std::optional<RayHit> hit = capsule.local_ray_hit({c.origin, c.dir}, 10, c.solid);
        ASSERT_EQ(hit.has_value(), c.time.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->time_of_impact, *c.time, 1e-3f);
        expect_near(hit->normal, c.normal, 1e-3f);
        EXPECT_EQ(hit->feature, FeatureId::unknown());
        // Dereferences the time slot directly, so it must hit whenever local_ray_hit does.
        EXPECT_NEAR(*capsule.local_ray_hit_time({c.origin, c.dir}, 10, c.solid), *c.time, 1e-3f);
    }
    // The entry at 2.5 lies past max_time 2.4.
    EXPECT_FALSE(capsule.local_ray_hit({{-3, 0, 0}, {1, 0, 0}}, 2.4f, true).has_value());
    // The non-solid exit from the centre is at 0.5, past max_time 0.4.
    EXPECT_FALSE(capsule.local_ray_hit({{0, 0, 0}, {1, 0, 0}}, 0.4f, false).has_value());
    EXPECT_TRUE(capsule.local_ray_test({{0, 0, 0}, {1, 0, 0}}, 0));
}

// The first time the ray is within the convex shape (solid), or its exit from
// a start inside, in double precision: the distance to a convex shape is
// convex along a line, so a ternary search finds its minimum and a bisection
// the crossing.
std::optional<double> brute_convex_ray_time(const std::function<double(const qt::Vec3d&)>& signed_distance,
                                            const qt::Vec3d& o, const qt::Vec3d& d, bool solid) {
    // f is the signed distance along the ray: positive outside, zero or negative inside.
    const auto f = [&](double t) { return signed_distance(o + d * t); };
    // Bisection that keeps each end on its own side of zero; 200 halvings shrink the bracket to
    // double resolution.
    const auto crossing = [&](double lo, double hi) {  // f(lo) and f(hi) on opposite sides of 0
        const bool lo_positive = f(lo) > 0;
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            ((f(mid) > 0) == lo_positive ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    // Only times up to 100 are searched; a crossing later than that is not found.
    const double far = 100;
    // At or inside the surface at t = 0: solid gives 0, and non-solid bisects for the exit, which
    // needs f(far) > 0.
    if (f(0) <= 0) return solid ? 0.0 : crossing(0, far);
    double lo = 0, hi = far;
    // Ternary search for the minimum of f on [0, far], which is valid because f is convex along
    // the line.
    for (int i = 0; i < 300; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    // If even the minimum is outside, the ray never touches the shape.
    if (f(lo) > 0) return std::nullopt;
    // f(0) > 0 and f(lo) ≤ 0 bracket the entry.
    return crossing(0, lo);
}

TEST(CapsuleCylinderRayCast, RandomRaysAgreeWithClosedForms) {
    // The capsule's segment is tilted off every axis, so its hits do not fall on special cases.
    const Capsule capsule({0.2f, -0.8f, 0.1f}, {-0.3f, 0.9f, 0.4f}, 0.6f);
    const Cylinder cylinder(0.9f, 0.7f);
    const auto capsule_distance = [&](const qt::Vec3d& p) {
        return qt::segment_distance(capsule.segment.a.cast<double>(), capsule.segment.b.cast<double>(), p) - 0.6;
    };
    const auto cylinder_distance = [](const qt::Vec3d& p) {
        // The reference treats the cylinder as having the y axis, half height 0.9 and radius 0.7.
        // Inside, the distance is the larger of the two (negative) gaps; outside, it is the
        // hypotenuse of the positive ones, e.g. (1, 1.2, 0) gives gaps 0.3 and 0.3, distance about
        // 0.424.
        const double radial = std::hypot(p.x(), p.z()) - 0.7, axial = std::fabs(p.y()) - 0.9;
        if (radial <= 0 && axial <= 0) return std::max(radial, axial);
        return std::hypot(std::max(radial, 0.0), std::max(axial, 0.0));
    };
    qt::Random rng(17);
    int hits = 0;
    for (int i = 0; i < 800; ++i) {
        // Every fourth origin lies near the centre so that starts inside are exercised.
        const Vector3 o = i % 4 == 0 ? rng.vector(-0.4f, 0.4f) : rng.vector(-3, 3);
        // Even iterations aim at a point near the origin: d = target − o, so the target is reached
        // at t = 1.
        const Vector3 d = i % 2 == 0 ? Vector3(rng.vector(-0.5f, 0.5f) - o) : rng.vector(-1, 1);
        for (bool solid : {true, false}) {
            const struct {
                const Shape* shape;
                std::function<double(const qt::Vec3d&)> distance;
            } rows[] = {{&capsule, capsule_distance}, {&cylinder, cylinder_distance}};
            for (const auto& row : rows) {
                SCOPED_TRACE(testing::Message() << "kind " << int(row.shape->shape_type()) << " origin "
                                                << o.transpose() << " dir " << d.transpose() << " solid " << solid);
                const std::optional<double> expected =
                    brute_convex_ray_time(row.distance, o.cast<double>(), d.cast<double>(), solid);
                // max_time 1000 lies past the reference's window, so the bound never cuts a hit
                // the reference finds.
                const std::optional<RayHit> hit = row.shape->local_ray_hit({o, d}, 1000, solid);
                ASSERT_EQ(hit.has_value(), expected.has_value());
                if (!hit) continue;
                ++hits;
                // The tolerance grows with the time: max(1, t) keeps it absolute below t = 1 and
                // relative above.
                EXPECT_NEAR(hit->time_of_impact, *expected, 2e-3 * std::max(1.0, *expected));
                // Normals are checked only for hits after the start; a hit at 0 has no boundary
                // point.
                if (*expected > 0) {
                    EXPECT_NEAR(norm(hit->normal), 1, 1e-4f);
                    // The normal must not point along the direction, whether at an entry or at an
                    // exit.
                    EXPECT_LT(dot(hit->normal, d), 1e-6f);
                }
            }
        }
    }
    // Over 3200 queries (800 rays, two solid settings, two shapes), requires more than 800 hits so
    // the checks do not pass vacuously.
    EXPECT_GT(hits, 800);
}

}  // namespace
}  // namespace corvane::geometry
