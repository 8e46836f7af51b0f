// Pair queries of support-mapped shapes (GJK and EPA), and the separating-axis
// routines of cuboid pairs and cuboid-triangle pairs, against brute force in
// double precision.
#include "geometry/query/pair/cuboid_cuboid.hpp"
#include "geometry/query/pair/cuboid_triangle.hpp"
#include "geometry/query/pair/support_map_support_map.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cylinder.hpp"

#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;
using qt::Vec3d;
using Kind = ClosestPoints::Kind;

// ---- brute force for polytopes, in double precision ----

double point_box_distance(const Vec3d& h, const Vec3d& p) { return (p.cwiseAbs() - h).cwiseMax(0.0).norm(); }

// The least of a convex function of a segment's parameter, by ternary search.
template <class F>
double min_along_segment(const F& f) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 100; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return std::min({f(lo), f(0.0), f(1.0)});
}

double segment_segment_distance(const Vec3d& a1, const Vec3d& b1, const Vec3d& a2, const Vec3d& b2) {
    return min_along_segment([&](double s) { return qt::segment_distance(a2, b2, a1 + (b1 - a1) * s); });
}

std::array<Vec3d, 8> box_corners(const Vec3d& h, const Pose& pose) {
    std::array<Vec3d, 8> out;
    for (int i = 0; i < 8; ++i) {
        const Vector3 c(Real(i & 1 ? h.x() : -h.x()), Real(i & 2 ? h.y() : -h.y()), Real(i & 4 ? h.z() : -h.z()));
        out[i] = to_d(pose.transform_point(c));
    }
    return out;
}

// The twelve edges of a box as corner index pairs (corners differ in one bit).
std::vector<std::pair<int, int>> box_edges() {
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit)) e.emplace_back(i, i | bit);
    return e;
}

// Two convex polytopes are as near as their nearest edge of one to the other
// taken as a solid (an overlap crosses the boundary along some edge, and a
// closest pair lies on an edge of one of them).
double box_box_distance(const Vec3d& h1, const Vec3d& h2, const Pose& pos12) {
    const auto c2_in_1 = box_corners(h2, pos12);
    const auto c1_in_2 = box_corners(h1, pos12.inverse());
    double best = std::numeric_limits<double>::infinity();
    for (auto [i, j] : box_edges()) {
        best = std::min(best, min_along_segment([&](double s) {
                            return point_box_distance(h1, c2_in_1[i] + (c2_in_1[j] - c2_in_1[i]) * s);
                        }));
        best = std::min(best, min_along_segment([&](double s) {
                            return point_box_distance(h2, c1_in_2[i] + (c1_in_2[j] - c1_in_2[i]) * s);
                        }));
    }
    return best;
}

double box_triangle_distance(const Vec3d& h, const std::array<Vec3d, 3>& t) {
    const auto c = box_corners(h, Pose::identity());
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        const Vec3d& a = t[k];
        const Vec3d& b = t[(k + 1) % 3];
        best = std::min(best, min_along_segment([&](double s) { return point_box_distance(h, a + (b - a) * s); }));
    }
    for (auto [i, j] : box_edges()) {
        best = std::min(best, min_along_segment([&](double s) {
                            return qt::triangle_distance(t[0], t[1], t[2], c[i] + (c[j] - c[i]) * s);
                        }));
    }
    return best;
}

// ---- support maps ----

TEST(SupportMapPair, CapsulesAgainstTheirSegments) {
    const Capsule c1({0, -1, 0}, {0, 1, 0}, 0.3f);
    const Capsule c2({-0.5f, 0, 0}, {0.5f, 0, 0.2f}, 0.2f);
    qt::Random rng(31);
    int overlapping = 0, apart = 0;
    for (int i = 0; i < 400; ++i) {
        const Pose pos12 = rng.pose(1.6f);
        SCOPED_TRACE(testing::Message() << "pose " << pos12.translation.transpose());
        const double seg = segment_segment_distance(to_d(c1.segment.a), to_d(c1.segment.b),
                                                    to_d(pos12.transform_point(c2.segment.a)),
                                                    to_d(pos12.transform_point(c2.segment.b)));
        const double gap = seg - 0.5;
        if (std::fabs(gap) < 1e-3) continue;
        // GJK stops once the gap between its bounds is within 0.0011 of the
        // distance: curved shapes are measured to that relative precision.
        const double tol = 1.2e-3 * std::max(1.0, gap);
        gap < 0 ? ++overlapping : ++apart;
        EXPECT_EQ(intersection_test_support_map_support_map(pos12, c1, c2), gap < 0);
        VoronoiSimplex3 simplex;
        EXPECT_NEAR(distance_support_map_support_map(pos12, c1, c2, simplex, std::nullopt), std::max(gap, 0.0), tol);

        const ClosestPoints cp = closest_points_support_map_support_map(pos12, c1, c2, 10);
        if (gap < 0) {
            EXPECT_EQ(cp.kind, Kind::Intersecting);
        } else {
            ASSERT_EQ(cp.kind, Kind::WithinMargin);
            EXPECT_NEAR(norm(pos12.transform_point(cp.point2) - cp.point1), gap, tol);
            EXPECT_NEAR(c1.local_point_distance(cp.point1, true), 0, 1e-4f);
            EXPECT_NEAR(c2.local_point_distance(cp.point2, true), 0, 1e-4f);
            EXPECT_EQ(closest_points_support_map_support_map(pos12, c1, c2, Real(gap) * 0.98f).kind, Kind::Disjoint);
        }

        const std::optional<Contact> contact = contact_support_map_support_map(pos12, c1, c2, 10);
        ASSERT_TRUE(contact.has_value());
        EXPECT_NEAR(contact->dist, gap, tol);
        EXPECT_NEAR(norm(contact->normal1), 1, 1e-4f);
        expect_near(pos12.transform_vector(contact->normal2), -contact->normal1, 1e-4f);
        EXPECT_NEAR(dot(pos12.transform_point(contact->point2) - contact->point1, contact->normal1), contact->dist,
                    1e-4f);
        if (gap > 0) {
            EXPECT_FALSE(contact_support_map_support_map(pos12, c1, c2, Real(gap) * 0.98f).has_value());
        }
    }
    EXPECT_GT(overlapping, 20);
    EXPECT_GT(apart, 20);
}

TEST(SupportMapPair, TouchingAndConcentricPairs) {
    const Ball b1(1), b2(0.5f);
    // Concentric: an overlap with a usable normal and the full depth.
    const std::optional<Contact> same = contact_support_map_support_map(Pose::identity(), b1, b2, 0);
    ASSERT_TRUE(same.has_value());
    EXPECT_NEAR(norm(same->normal1), 1, 1e-4f);
    EXPECT_NEAR(same->dist, -1.5f, 1e-3f);
    EXPECT_TRUE(intersection_test_support_map_support_map(Pose::identity(), b1, b2));
    // A small overlap: the contact's depth and normal along the centres.
    const Pose pos12 = Pose::from_translation({0, 1.4f, 0});
    const std::optional<Contact> c = contact_support_map_support_map(pos12, b1, b2, 0);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, -0.1f, 1e-3f);
    expect_near(c->normal1, {0, 1, 0}, 5e-3f);
    // The given direction seeds the search; the answer does not depend on it.
    VoronoiSimplex3 simplex;
    const Pose apart = Pose::from_translation({3, 4, 0});
    EXPECT_NEAR(distance_support_map_support_map(apart, b1, b2, simplex, Vector3(0, 0, 1)), 3.5f, 4e-3f);
    EXPECT_NEAR(distance_support_map_support_map(apart, b1, b2, simplex, Vector3(0, 0, 0)), 3.5f, 4e-3f);
    // A negative margin is no error here: nothing is within it.
    EXPECT_EQ(closest_points_support_map_support_map(apart, b1, b2, -1).kind, Kind::Disjoint);
}

// ---- cuboid pairs ----

TEST(CuboidCuboidPair, DiagonalOffsetMeasuresTheTrueDistance) {
    // Unit half extents offset by (3, -3, 0): the nearest features are two
    // parallel edges, sqrt 2 apart; a single corner picked by the sign bits of
    // the best face axis would be sqrt 10 away.
    const Cuboid cube({1, 1, 1});
    EXPECT_NEAR(distance_cuboid_cuboid(Pose::from_translation({3, -3, 0}), cube, cube), std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(distance_cuboid_cuboid(Pose::from_translation({-3, 3, 0}), cube, cube), std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(distance_cuboid_cuboid(Pose::from_translation({3, 3, 3}), cube, cube), std::sqrt(3.0f), 1e-5f);
    // Face to face, and overlapping.
    EXPECT_FLOAT_EQ(distance_cuboid_cuboid(Pose::from_translation({3, 0.5f, 0}), cube, cube), 1);
    EXPECT_FLOAT_EQ(distance_cuboid_cuboid(Pose::from_translation({1.5f, 0.5f, 0}), cube, cube), 0);
    EXPECT_TRUE(intersection_test_cuboid_cuboid(Pose::from_translation({1.5f, 0.5f, 0}), cube, cube));
    EXPECT_TRUE(intersection_test_cuboid_cuboid(Pose::from_translation({2, 2, 2}), cube, cube));  // corner touch
    EXPECT_FALSE(intersection_test_cuboid_cuboid(Pose::from_translation({2.01f, 2, 2}), cube, cube));
}

TEST(CuboidCuboidPair, RandomPairsMatchBruteForce) {
    qt::Random rng(41);
    for (int i = 0; i < 300; ++i) {
        const Cuboid c1(rng.vector(0.2f, 1.5f)), c2(rng.vector(0.2f, 1.5f));
        // Half the poses keep the axes (the signed-zero cases), half turn them.
        Pose pos12 = rng.pose(4);
        if (i % 2 == 0) pos12.rotation = Rotation::Identity();
        SCOPED_TRACE(testing::Message() << "pose " << pos12.translation.transpose());
        const double expected = box_box_distance(to_d(c1.half_extents), to_d(c2.half_extents), pos12);
        EXPECT_NEAR(distance_cuboid_cuboid(pos12, c1, c2), expected, 2e-4 * std::max(1.0, expected));
        if (std::fabs(expected) > 1e-4) {
            EXPECT_EQ(intersection_test_cuboid_cuboid(pos12, c1, c2), expected == 0);
        }
    }
}

TEST(CuboidTrianglePair, DiagonalOffsetMeasuresTheTrueDistance) {
    // The triangle's nearest edge runs past the cube's edge at x = 1, y = -1:
    // sqrt 2 away; the corner the best face axis picks is sqrt 18 away.
    const Cuboid cube({1, 1, 1});
    const Triangle tri({2, -2, -5}, {2, -2, 5}, {4, -4, 0});
    const ClosestPoints cp = closest_points_cuboid_triangle(Pose::identity(), cube, tri, 10);
    ASSERT_EQ(cp.kind, Kind::WithinMargin);
    EXPECT_NEAR(norm(cp.point2 - cp.point1), std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(cp.point1.x(), 1, 1e-4f);
    EXPECT_NEAR(cp.point1.y(), -1, 1e-4f);
    EXPECT_EQ(closest_points_cuboid_triangle(Pose::identity(), cube, tri, 1.4f).kind, Kind::Disjoint);
    EXPECT_FALSE(intersection_test_cuboid_triangle(Pose::identity(), cube, tri));
}

TEST(CuboidTrianglePair, FacesNormalAndEdgesSeparate) {
    const Cuboid cube({1, 1, 1});
    struct Case {
        Triangle tri;
        bool intersects;
        Real distance;
    };
    const Case cases[] = {
        {Triangle({3, -1, -1}, {3, 1, -1}, {3, 0, 1}), false, 2},          // beyond the +x face
        {Triangle({0, 0, 0}, {5, 0, 0}, {0, 5, 0}), true, 0},              // through the middle
        {Triangle({0.5f, 0.5f, 2}, {3, 0, 2}, {0, 3, 2}), false, 1},       // above, its corner over the top face
        {Triangle({3, 0, -5}, {0, 3, -5}, {0, 3, 5}), false, 0.70710677f},  // plane x + y = 3 past the edge
        {Triangle({1, 1, 1}, {2, 2, 2}, {1, 3, 1}), true, 0},              // touching at a corner
    };
    for (const Case& c : cases) {
        const Pose pose{qt::about({1, 1, 1}, 0.3f), Vector3(0.2f, -0.1f, 0.3f)};
        // The same pair with the triangle given in a frame of its own.
        const Triangle local(pose.inverse_transform_point(c.tri.a), pose.inverse_transform_point(c.tri.b),
                             pose.inverse_transform_point(c.tri.c));
        for (const auto& [pos12, tri] : {std::pair{Pose::identity(), c.tri}, std::pair{pose, local}}) {
            EXPECT_EQ(intersection_test_cuboid_triangle(pos12, cube, tri), c.intersects);
            const ClosestPoints cp = closest_points_cuboid_triangle(pos12, cube, tri, 10);
            if (c.intersects) {
                EXPECT_EQ(cp.kind, Kind::Intersecting);
                continue;
            }
            ASSERT_EQ(cp.kind, Kind::WithinMargin);
            EXPECT_NEAR(norm(pos12.transform_point(cp.point2) - cp.point1), c.distance, 1e-4f);
            EXPECT_NEAR(cube.local_point_distance(cp.point1, true), 0, 1e-5f);
            EXPECT_NEAR(tri.local_point_distance(cp.point2, true), 0, 1e-5f);
        }
    }
}

TEST(CuboidTrianglePair, RandomPairsMatchBruteForce) {
    qt::Random rng(43);
    for (int i = 0; i < 300; ++i) {
        const Cuboid cube(rng.vector(0.3f, 1.2f));
        const Triangle tri(rng.vector(-1, 1), rng.vector(-1, 1), rng.vector(-1, 1));
        Pose pos12 = rng.pose(2.5f);
        if (i % 2 == 0) pos12.rotation = Rotation::Identity();
        SCOPED_TRACE(testing::Message() << "pose " << pos12.translation.transpose());
        const std::array<Vec3d, 3> t = {to_d(pos12.transform_point(tri.a)), to_d(pos12.transform_point(tri.b)),
                                        to_d(pos12.transform_point(tri.c))};
        const double expected = box_triangle_distance(to_d(cube.half_extents), t);
        if (expected < 1e-4) {
            EXPECT_TRUE(intersection_test_cuboid_triangle(pos12, cube, tri));
            EXPECT_EQ(closest_points_cuboid_triangle(pos12, cube, tri, 10).kind, Kind::Intersecting);
            continue;
        }
        EXPECT_FALSE(intersection_test_cuboid_triangle(pos12, cube, tri));
        const ClosestPoints cp = closest_points_cuboid_triangle(pos12, cube, tri, 10);
        ASSERT_EQ(cp.kind, Kind::WithinMargin);
        EXPECT_NEAR(norm(pos12.transform_point(cp.point2) - cp.point1), expected, 2e-4 * std::max(1.0, expected));
        EXPECT_EQ(closest_points_cuboid_triangle(pos12, cube, tri, Real(expected) * 0.99f).kind, Kind::Disjoint);
    }
}

}  // namespace
}  // namespace corvane::geometry
