/*
 * Tests the support, bounding and feature queries of a ball and of a box given by half extents.
 * Each test builds a shape at the origin and queries it both directly and through poses from the
 * shared test support. Answers are checked against exact values or against brute-force extremes
 * over the box's eight corners. The box tests also pin the face, vertex and edge ids that
 * support_face returns, so any change to those ids must update the tables here.
 */
#include "geometry/shape/ball.hpp"
#include "geometry/shape/cuboid.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/shape/shape_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace corvane::geometry {
namespace {

using testing::about;
using testing::expect_near;
using testing::side;

// For a ball of radius 2 the support is the direction scaled to length 2: {1,1,1} normalises to
// 1/sqrt(3) per axis, so each component is 2/sqrt(3). The unit form scales {0.6,0,0.8} by the
// radius alone.
TEST(Ball, SupportPoints) {
    const Ball ball(2);
    expect_near(ball.local_support_point({0, 3, 0}), {0, 2, 0});
    expect_near(ball.local_support_point({1, 1, 1}), Vector3::Constant(2 / std::sqrt(3.0f)));
    expect_near(ball.local_support_point_unit({0.6f, 0, 0.8f}), {1.2f, 0, 1.6f});
    // Posed: the rotation is irrelevant, only the translation moves the point.
    const Pose p{about({0, 0, 1}, 1.0f), Vector3(1, 0, 0)};
    // The local support {0,2,0} plus the translation {1,0,0} gives {1,2,0}; likewise -z gives
    // {0,0,-2}, moved to {1,0,-2}.
    expect_near(ball.support_point(p, {0, 3, 0}), {1, 2, 0});
    expect_near(ball.support_point_unit(p, {0, 0, -1}), {1, 0, -2});
    // A zero direction is not guarded.
    EXPECT_TRUE(std::isnan(ball.local_support_point(Vector3::Zero()).x()));
}

TEST(Ball, BoundsAndNormals) {
    const Ball ball(2);
    // The posed box is the centre plus or minus the radius on every axis, so the 0.3 turn leaves
    // it at {1,0,0} ± 2.
    const Aabb posed = ball.posed_aabb(Pose{about({1, 1, 0}, 0.3f), Vector3(1, 0, 0)});
    EXPECT_EQ(posed.mins, Vector3(-1, -2, -2));
    EXPECT_EQ(posed.maxs, Vector3(3, 2, 2));
    EXPECT_EQ(ball.local_aabb().mins, Vector3(-2, -2, -2));
    // A zero radius gives mins of -0.0, which compares equal to 0, so only the sign bit can show
    // it.
    EXPECT_TRUE(std::signbit(Ball(0.0f).local_aabb().mins.x()));  // -r flips the sign bit
    EXPECT_EQ(ball.posed_bounding_sphere(Pose::from_translation({0, 5, 0})).center, Vector3(0, 5, 0));
    EXPECT_EQ(ball.local_bounding_sphere().radius, 2);

    // No normal comes back only for an unknown feature or a point too near the centre. Any other
    // feature kind, even a vertex, returns the point normalised, as {3,4,0} gives {0.6,0.8,0}.
    EXPECT_FALSE(ball.normal_at_feature(FeatureId::unknown(), Vector3::Zero()).has_value());
    EXPECT_FALSE(ball.normal_at_feature(FeatureId::face(0), Vector3(1e-7f, 0, 0)).has_value());
    EXPECT_EQ(*ball.normal_at_feature(FeatureId::vertex(3), Vector3(0, 0, 2)), Vector3(0, 0, 1));
    expect_near(*ball.normal_at_feature(FeatureId::face(0), Vector3(3, 4, 0)), {0.6f, 0.8f, 0});
}

// side maps each component to ±1 by its sign, so the expected support is the corner whose signs
// match the direction's.
TEST(Cuboid, SupportPointFollowsSignBitsInAllSignedAxisDirections) {
    const Cuboid box({1, 2, 3});
    for (const Vector3& d : testing::signed_axis_directions()) {
        const Vector3 expected(side(d.x()) * 1, side(d.y()) * 2, side(d.z()) * 3);
        EXPECT_EQ(box.local_support_point(d), expected) << d.transpose();
        EXPECT_EQ(box.local_support_point_unit(d), expected) << d.transpose();
    }
    // Zero components still choose a side by sign bit: -0.0 in z picks -3, while +0.0 in y picks
    // +2.
    EXPECT_EQ(box.local_support_point({-0.5f, 0.0f, -0.0f}), Vector3(-1, 2, -3));
}

// Brute force: for every turned pose and sampled direction, the posed support must reach at least
// as far along d as each of the eight posed corners, within 1e-5.
TEST(Cuboid, PosedSupportPointIsTheExtremeCorner) {
    const Cuboid box({1, 2, 3});
    for (const Pose& pose : testing::kTurnedPoses) {
        for (const Vector3& d : testing::sample_directions()) {
            const Vector3 s = box.support_point(pose, d);
            for (int corner = 0; corner < 8; ++corner) {
                // Bits 0, 1 and 2 of corner choose the signs of x, y and z, so corners 0 to 7
                // cover every sign pattern.
                const Vector3 c(corner & 1 ? 1 : -1, corner & 2 ? 2 : -2, corner & 4 ? 3 : -3);
                EXPECT_GE(dot(s, d), dot(pose.transform_point(c), d) - 1e-5f);
            }
        }
    }
}

// One expected row of support_face: the direction, the face it must pick, and the vertex and edge
// codes in the face's corner order.
struct FaceCase {
    Vector3 dir;
    int axis;  // 0 x, 1 y, 2 z
    int s;     // 1 positive side, 0 negative
    std::array<std::uint32_t, 4> vertex_codes, edge_codes;
};

TEST(Cuboid, SupportFaceTable) {
    const Cuboid box({1, 2, 3});
    const FaceCase cases[] = {
        {{1, 1, 0}, 0, 1, {8, 12, 14, 10}, {244, 254, 253, 236}},  // tie goes to x
        {{1, 1, 1}, 0, 1, {8, 12, 14, 10}, {244, 254, 253, 236}},
        {{-2, 1, 0}, 0, 0, {0, 4, 6, 2}, {208, 218, 217, 200}},
        {{-0.0f, 0, 0}, 0, 0, {0, 4, 6, 2}, {208, 218, 217, 200}},  // zero: x, sign bit set
        {{0, 3, -1}, 1, 1, {4, 12, 14, 6}, {242, 254, 251, 218}},
        {{0.5f, -3, 2}, 1, 0, {0, 8, 10, 2}, {224, 236, 233, 200}},
        {{1, 1, 2}, 2, 1, {2, 6, 14, 10}, {217, 251, 253, 233}},
        {{0, 0, -5}, 2, 0, {0, 4, 12, 8}, {208, 242, 244, 224}},
    };
    const Vector3 h(1, 2, 3);
    for (const auto& c : cases) {
        const PolygonalFeature f = box.support_face(c.dir);
        EXPECT_EQ(f.num_vertices, 4u);
        // The face id grows with axis and side. Direction {0,0,-5} has axis 2 and s 0, so
        // 0xC000000A + 2 = 0xC000000C; {1,1,0} has axis 0 and s 1, so 0xC000000D. Both are also
        // checked after the loop.
        EXPECT_EQ(f.fid.value, 0xC000000Au + c.axis + 3 * c.s) << c.dir.transpose();
        std::set<std::pair<int, int>> in_face_signs;
        for (int k = 0; k < 4; ++k) {
            // Every corner lies on the chosen face, and the four are distinct corners.
            EXPECT_EQ(f.vertices[k][c.axis], (c.s ? 1 : -1) * h[c.axis]);
            const int i = (c.axis + 1) % 3, j = (c.axis + 2) % 3;
            EXPECT_EQ(std::fabs(f.vertices[k][i]), h[i]);
            EXPECT_EQ(std::fabs(f.vertices[k][j]), h[j]);
            // Recording each corner's in-face sign pair lets the size check after the loop prove
            // the four corners are distinct.
            in_face_signs.insert({f.vertices[k][i] > 0, f.vertices[k][j] > 0});
            EXPECT_EQ(f.vids[k].value, 0x40000000u | c.vertex_codes[k]);
            EXPECT_EQ(f.eids[k].value, 0x80000000u | c.edge_codes[k]);
            // Consecutive corners share an edge of the face: they differ in one coordinate.
            const Vector3 step = f.vertices[(k + 1) % 4] - f.vertices[k];
            EXPECT_EQ((step.array() != 0).count(), 1);
            // The edge code is derived from the two corner codes it joins.
            const std::uint32_t p = c.vertex_codes[k], q = c.vertex_codes[(k + 1) % 4];
            // Worked for the +x face's first edge: corner codes 8 and 12 give 192 + 4*12 + 8/2 =
            // 244, the first edge code in its row.
            EXPECT_EQ(c.edge_codes[k], 192 + 4 * std::max(p, q) + std::min(p, q) / 2);
        }
        EXPECT_EQ(in_face_signs.size(), 4u);
        // Both entry points answer alike.
        const PolygonalFeature g = box.support_face_unit(c.dir.normalized());
        EXPECT_EQ(g.fid, f.fid);
        EXPECT_EQ(box.local_support_feature(c.dir).fid, f.fid);
    }
    // The x-face corners in table order.
    const PolygonalFeature f = box.support_face({1, 0, 0});
    EXPECT_EQ(f.vertices[0], Vector3(1, 2, 3));
    EXPECT_EQ(f.vertices[1], Vector3(1, -2, 3));
    EXPECT_EQ(f.vertices[2], Vector3(1, -2, -3));
    EXPECT_EQ(f.vertices[3], Vector3(1, 2, -3));
    EXPECT_EQ(box.support_face({0, 0, -5}).fid.value, 0xC000000Cu);
    EXPECT_EQ(box.support_face({1, 1, 0}).fid.value, 0xC000000Du);
}

TEST(Cuboid, SupportEdgeRunsAlongTheSmallestComponent) {
    const Cuboid box({1, 2, 3});
    struct Case {
        Vector3 dir, from, to;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {-1, 2, 3}},
        {{0, 0, 1}, {1, 2, 3}, {-1, 2, 3}},  // x and y tie: along x
        {{5, -1, 2}, {1, 2, 3}, {1, -2, 3}},       // along y, on the +x +z side
        {{-5, 4, 0.5f}, {-1, 2, 3}, {-1, 2, -3}},  // along z
        {{-0.0f, -1, -1}, {1, -2, -3}, {-1, -2, -3}},
    };
    for (const auto& c : cases) {
        const Segment e = box.support_edge(c.dir);
        EXPECT_EQ(e.a, c.from) << c.dir.transpose();
        EXPECT_EQ(e.b, c.to) << c.dir.transpose();
    }
}

TEST(Cuboid, FeatureNormals) {
    const Cuboid box({1, 2, 3});
    const Real s3 = 0.57735026f, s2 = 1 / std::sqrt(2.0f);
    struct Case {
        FeatureId feature;
        Vector3 normal;
    };
    // In these rows, face k below 3 has outward normal +axis k, and face k from 3 up has -axis (k
    // - 3). Vertex normals run along the corner's diagonal, so vertex 5 gives {-s3, s3, -s3}.
    const Case cases[] = {
        {FeatureId::vertex(0), {s3, s3, s3}},   {FeatureId::vertex(7), {-s3, -s3, -s3}},
        {FeatureId::vertex(5), {-s3, s3, -s3}}, {FeatureId::edge(5), {-s2, 0, s2}},
        {FeatureId::edge(0), {0, s2, s2}},      {FeatureId::edge(3 + (6 << 2)), {0, -s2, -s2}},
        {FeatureId::edge(2 + (3 << 2)), {-s2, -s2, 0}},
        {FeatureId::face(0), {1, 0, 0}},        {FeatureId::face(2), {0, 0, 1}},
        {FeatureId::face(4), {0, -1, 0}},       {FeatureId::face(5), {0, 0, -1}},
    };
    for (const auto& c : cases) {
        const auto n = box.feature_normal(c.feature);
        ASSERT_TRUE(n.has_value());
        expect_near(*n, c.normal);
        // For a box the point is ignored: at {9,9,9}, far from every feature, normal_at_feature
        // still returns the feature's normal.
        EXPECT_EQ(box.normal_at_feature(c.feature, Vector3(9, 9, 9)), n);
    }
    EXPECT_FALSE(box.feature_normal(FeatureId::unknown()).has_value());
    // Face indices past 5 do not give an empty result; they stop the process on the out-of-range
    // lookup.
    EXPECT_STOPS_WITH(box.feature_normal(FeatureId::face(6)), "Matrix index out of bounds.");
    EXPECT_STOPS_WITH(box.feature_normal(FeatureId::face(0xFFFFFFFF)), "Matrix index out of bounds.");
}

TEST(Cuboid, BoundsAndThickness) {
    const Cuboid box({1, 2, 3});
    // The thickness is the smallest half extent: 1 for {1,2,3} and 0.5 for {4,0.5,2}. The sphere
    // radius is the half diagonal sqrt(1+4+9).
    EXPECT_EQ(box.ccd_thickness(), 1);
    EXPECT_EQ(Cuboid({4, 0.5f, 2}).ccd_thickness(), 0.5f);
    EXPECT_FLOAT_EQ(box.local_bounding_sphere().radius, std::sqrt(14.0f));
    EXPECT_EQ(box.local_aabb().mins, Vector3(-1, -2, -3));
    // The posed box is tight for a box: the corners' extent on each world axis.
    for (const Pose& pose : testing::kTurnedPoses) {
        const Aabb posed = box.posed_aabb(pose);
        // The reference box starts empty and merges each posed corner as a degenerate box, so it
        // ends as exactly the corners' extent.
        Aabb corners = Aabb::new_empty();
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p = pose.transform_point(Vector3(corner & 1 ? 1 : -1, corner & 2 ? 2 : -2, corner & 4 ? 3 : -3));
            corners = corners.merged({p, p});
        }
        expect_near(posed.mins, corners.mins, 1e-5f);
        expect_near(posed.maxs, corners.maxs, 1e-5f);
    }
}

}  // namespace
}  // namespace corvane::geometry
