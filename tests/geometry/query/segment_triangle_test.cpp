// A segment against a triangle: whether they share a point, decided from
// f32 points without the f32 rounding of the products, and how far apart
// they are, against the distances worked out by hand.
#include "geometry/query/pair/segment_triangle.hpp"
#include "math/vector_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace corvane::geometry {
namespace {

struct Meeting {
    const char* what;
    Vector3 p, q;
    bool meets;
};

// The triangle (0, 0, 0), (1, 0, 0), (0, 0, 1) in the plane y = 0, moved by
// `offset` (far from the origin, where f32 spacing is 1 mm).
void expect_meetings(const Vector3& offset) {
    const Vector3 a = offset, b = offset + Vector3(1, 0, 0), c = offset + Vector3(0, 0, 1);
    const Meeting cases[] = {
        {"through the inside", {0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, true},
        {"ending on the face", {0.25f, 1, 0.25f}, {0.25f, 0, 0.25f}, true},
        {"through an edge", {0.5f, 1, 0}, {0.5f, -1, 0}, true},
        {"through a corner", {1, 1, 0}, {1, -1, 0}, true},
        {"beside the triangle", {0.75f, 1, 0.75f}, {0.75f, -1, 0.75f}, false},
        {"stopping short of it", {0.25f, 1, 0.25f}, {0.25f, 0.01f, 0.25f}, false},
        {"lying on it", {0.1f, 0, 0.1f}, {0.2f, 0, 0.3f}, true},
        {"lying in its plane across an edge", {-1, 0, 0.5f}, {2, 0, 0.5f}, true},
        {"lying in its plane beside it", {0.75f, 0, 0.75f}, {2, 0, 2}, false},
        {"level just above it", {0.1f, 0.01f, 0.1f}, {0.3f, 0.01f, 0.3f}, false},
        {"level just under it", {0.1f, -0.01f, 0.1f}, {0.3f, -0.01f, 0.3f}, false},
    };
    for (const Meeting& m : cases) {
        EXPECT_EQ(segment_meets_triangle(offset + m.p, offset + m.q, a, b, c), m.meets) << m.what;
        EXPECT_EQ(segment_meets_triangle(offset + m.q, offset + m.p, c, a, b), m.meets) << m.what << ", reversed";
        EXPECT_EQ(segment_triangle_distance(offset + m.p, offset + m.q, a, b, c) == 0, m.meets) << m.what;
    }
}

TEST(SegmentMeetsTriangle, DecidesInsideEdgesCornersAndThePlaneNearTheOriginAndFarFromIt) {
    expect_meetings(Vector3::Zero());
    expect_meetings(Vector3(9000, 10, -9000));
}

// A segment a single f32 step above the plane, and one through it, far from
// the origin: the products are taken in double precision, so neither is
// rounded onto the plane.
TEST(SegmentMeetsTriangle, TellsASegmentOneStepAboveTheFaceFromOneThroughIt) {
    const Vector3 a(9000, 10, 9000), b(9001, 10, 9000), c(9000, 10, 9001);
    const float above = std::nextafter(10.0f, 11.0f), below = std::nextafter(10.0f, 9.0f);
    EXPECT_FALSE(segment_meets_triangle({9000.25f, above, 9000.25f}, {9000.5f, above, 9000.25f}, a, b, c));
    EXPECT_TRUE(segment_meets_triangle({9000.25f, above, 9000.25f}, {9000.25f, below, 9000.25f}, a, b, c));
    EXPECT_FALSE(segment_meets_triangle({9000.75f, above, 9000.75f}, {9000.75f, below, 9000.75f}, a, b, c));
}

TEST(SegmentMeetsTriangle, ATriangleWithoutAreaMeetsNothing) {
    EXPECT_FALSE(segment_meets_triangle({0.5f, 1, 0}, {0.5f, -1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
}

// Distances by hand: above the inside, off an edge, off a corner, and a
// segment skew to an edge under the triangle's plane.
TEST(SegmentTriangleDistance, IsTheLeastGapToTheFaceItsEdgesAndCorners) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    struct Gap {
        const char* what;
        Vector3 p, q;
        Real distance;
    } cases[] = {
        {"level above the inside", {0.1f, 0.3f, 0.1f}, {0.2f, 0.3f, 0.2f}, 0.3f},
        {"plumb, ending above the inside", {0.25f, 2, 0.25f}, {0.25f, 0.5f, 0.25f}, 0.5f},
        {"beyond the long edge, level with it", {1, 0, 1}, {2, 0, 2}, std::sqrt(0.5f)},
        {"beyond a corner", {2, 0, 0}, {3, 0, 0}, 1},
        {"skew under the edge from a to b", {0.5f, -0.2f, -1}, {0.5f, -0.2f, 1}, 0.2f},
    };
    for (const Gap& g : cases) {
        EXPECT_NEAR(segment_triangle_distance(g.p, g.q, a, b, c), g.distance, 1e-6f) << g.what;
    }
}

// Seeded segments and triangles: the distance is 0 exactly where they meet,
// and otherwise no more than that of any point sampled along the segment to
// any point sampled over the triangle.
TEST(SegmentTriangleDistance, AgreesWithTheMeetingAndBoundsSampledGaps) {
    std::mt19937 rng(65);
    std::uniform_real_distribution<float> u(-1, 1);
    const auto point = [&] { return Vector3(u(rng), u(rng), u(rng)); };
    for (int k = 0; k < 200; ++k) {
        const Vector3 p = point(), q = point(), a = point(), b = point(), c = point();
        const Real d = segment_triangle_distance(p, q, a, b, c);
        EXPECT_EQ(d == 0, segment_meets_triangle(p, q, a, b, c)) << k;
        Real sampled = 1e9f;
        for (int i = 0; i <= 8; ++i) {
            const Vector3 s = p + (q - p) * (Real(i) / 8);
            for (int j = 0; j <= 8; ++j) {
                for (int l = 0; l <= 8 - j; ++l) {
                    const Vector3 t = a + (b - a) * (Real(j) / 8) + (c - a) * (Real(l) / 8);
                    sampled = std::min(sampled, norm(s - t));
                }
            }
        }
        EXPECT_LE(d, sampled + 1e-5f) << k;
    }
}

}  // namespace
}  // namespace corvane::geometry
