/*
 * Tests the support points, support features, bounds and frame rotation of the segment, capsule
 * and cylinder shapes. Each shape is built at the origin and queried both locally and under poses.
 * Expected values are either worked by hand or checked by brute force against end balls or sampled
 * rims, over the shared turned poses and sample directions. The cases pin the edge behaviour:
 * ties, zero directions, negative zero and degenerate axes.
 */
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/segment.hpp"

#include "geometry/shape/shape_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using testing::about;
using testing::expect_near;
using testing::side;

TEST(Segment, SupportAndFeature) {
    const Segment s({0, -1, 0}, {0, 1, 0});
    EXPECT_EQ(s.local_support_point({0, -1, 0}), Vector3(0, -1, 0));
    // The direction is perpendicular to the segment, so both ends score equally and b wins.
    EXPECT_EQ(s.local_support_point({1, 0, 0}), Vector3(0, 1, 0));  // a tie selects b
    EXPECT_EQ(s.local_support_point_unit({0, 1, 0}), Vector3(0, 1, 0));
    // The quarter turn about z takes the ends to {1,0,0} and {-1,0,0}, and the translation to
    // {6,0,0} and {4,0,0}; -x picks {4,0,0}.
    expect_near(s.support_point(Pose{about({0, 0, 1}, kHalfPi), Vector3(5, 0, 0)}, {-1, 0, 0}), {4, 0, 0});
    // The feature is the whole segment for every direction, the zero vector included.
    for (const Vector3& d : {Vector3(0, 1, 0), Vector3(3, -2, 1), Vector3(0, 0, 0)}) {
        const PolygonalFeature f = s.local_support_feature(d);
        EXPECT_EQ(f.num_vertices, 2u);
        EXPECT_EQ(f.vertices[0], s.a);
        EXPECT_EQ(f.vertices[1], s.b);
        EXPECT_EQ(f.vids[0], PackedFeatureId::vertex(0));
        EXPECT_EQ(f.vids[1], PackedFeatureId::vertex(1));
        EXPECT_EQ(f.eids[0], PackedFeatureId::edge(0));
        EXPECT_EQ(f.fid, PackedFeatureId::face(0));
    }
    // A quarter turn about x sends a at {0,-1,0} to {0,0,-1} and b to {0,0,1}; adding {0,0,1}
    // gives {0,0,0} and {0,0,2}.
    const Segment moved = s.transform_by(Pose{about({1, 0, 0}, kHalfPi), Vector3(0, 0, 1)});
    expect_near(moved.a, {0, 0, 0});
    expect_near(moved.b, {0, 0, 2});
}

TEST(Capsule, SupportPoints) {
    const Capsule c({0, -1, 0}, {0, 1, 0}, 0.5f);
    struct Case {
        Vector3 dir, expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 1.5f, 0}},  // fallback +y
        {{1, 0, 0}, {0.5f, 1, 0}},  // end points tie: b
        {{0, -4, 0}, {0, -1.5f, 0}},
        {{3, -4, 0}, {0.3f, -1.4f, 0}},
        {{0, 0, -2}, {0, 1, -0.5f}},
    };
    // Worked row: {3,-4,0} normalises to {0.6,-0.8,0}. End a wins, and a plus 0.5 times that
    // direction gives {0.3,-1.4,0}.
    for (const auto& k : cases) expect_near(c.local_support_point(k.dir), k.expected);
    // The unit form takes the direction as given: no normalisation, no fallback.
    expect_near(c.local_support_point_unit({0, -2, 0}), {0, -2, 0});
    EXPECT_EQ(c.local_support_point_unit(Vector3::Zero()), Vector3(0, 1, 0));
    // Posed: the fallback applies in the capsule's frame.
    const Pose p{about({0, 0, 1}, kHalfPi), Vector3(1, 1, 1)};
    // The zero direction falls back to local +y, giving {0,1.5,0}; the quarter turn about z sends
    // that to {-1.5,0,0} and the translation to {-0.5,1,1}. World +x is local -y, so the next
    // line's local point {0,-1.5,0} becomes {2.5,1,1}.
    expect_near(c.support_point(p, Vector3::Zero()), {-0.5f, 1, 1});
    expect_near(c.support_point_unit(p, {1, 0, 0}), {2.5f, 1, 1});
}

TEST(Capsule, SupportIsExtremeOverTheSweptBall) {
    const Capsule c({0.5f, -1, 0.2f}, {-0.3f, 1, 0.4f}, 0.25f);
    for (const Pose& pose : testing::kTurnedPoses) {
        for (const Vector3& d : testing::sample_directions()) {
            const Vector3 s = c.support_point(pose, d);
            const Vector3 u = d.normalized();
            // The farthest point of each end ball along d.
            for (const Vector3& end : {c.segment.a, c.segment.b}) {
                // The support must reach at least each end's centre projected on the unit
                // direction, plus the 0.25 radius.
                EXPECT_GE(dot(s, u), dot(pose.transform_point(end), u) + 0.25f - 1e-5f);
            }
        }
    }
}

TEST(Capsule, BoundsAndRotation) {
    const Capsule c({0, -1, 0}, {0, 1, 0}, 0.5f);
    // The local box is the segment's extent grown by the radius. The sphere sits on the midpoint
    // with radius half length 1 plus radius 0.5.
    EXPECT_EQ(c.local_aabb().mins, Vector3(-0.5f, -1.5f, -0.5f));
    EXPECT_EQ(c.local_aabb().maxs, Vector3(0.5f, 1.5f, 0.5f));
    EXPECT_EQ(c.local_bounding_sphere().center, Vector3::Zero());
    EXPECT_EQ(c.local_bounding_sphere().radius, 1.5f);
    for (const Pose& pose : testing::kTurnedPoses) {
        const Aabb box = c.posed_aabb(pose);
        const Vector3 a = pose.transform_point(c.segment.a), b = pose.transform_point(c.segment.b);
        for (int k = 0; k < 3; ++k) {
            // Per axis, the posed box must be the posed ends' min and max grown by the radius. The
            // sphere follows the translation because the segment's midpoint is the local origin.
            EXPECT_NEAR(box.mins[k], std::min(a[k], b[k]) - 0.5f, 1e-6f);
            EXPECT_NEAR(box.maxs[k], std::max(a[k], b[k]) + 0.5f, 1e-6f);
        }
        expect_near(c.posed_bounding_sphere(pose).center, pose.translation);
    }
    struct Case {
        Vector3 a, b, axis_image;  // where +y lands
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0, -1, 0}, {0, 1, 0}},  // flipped onto +y: identity
        {{0, 0, 0}, {0, 0, -2}, {0, 0, -1}},  // d.y = 0: not flipped
        {{1, 1, 1}, {2, 2, 1}, {0.70710677f, 0.70710677f, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}},  // degenerate: identity
    };
    for (const auto& k : cases) {
        // rotation_from_y returns a unit rotation taking +y to the axis direction. As the rows
        // show, an axis with negative y is flipped to positive first, one with y exactly 0 is
        // kept, and a zero-length axis gives the identity.
        const Rotation q = Capsule(k.a, k.b, 1).rotation_from_y();
        EXPECT_NEAR(q.norm(), 1, 1e-6f);
        expect_near(rotate(q, Vector3(0, 1, 0)), k.axis_image);
    }
    // A quarter turn about -z takes +y to +x.
    const Rotation q = Capsule({0, 0, 0}, {1, 0, 0}, 1).rotation_from_y();
    // The vector part of a quarter turn about -z is sin(pi/4) along -z, that is -sqrt(0.5).
    expect_near(q.vec(), Vector3(0, 0, -std::sqrt(0.5f)));
    // Coefficients are compared exactly, so the flipped axis must give the identity itself, not
    // its negated coefficients or a near identity.
    EXPECT_EQ(Capsule({0, 1, 0}, {0, -1, 0}, 1).rotation_from_y().coeffs(), Rotation::Identity().coeffs());
}

// For half height 2 and radius 1, the expected support puts y at ±2 by sign. The radial part is
// the unit direction in x and z, or zero when x and z are both zero.
TEST(Cylinder, SupportPointsInAllSignedAxisDirections) {
    const Cylinder cyl(2, 1);
    for (const Vector3& d : testing::signed_axis_directions()) {
        const Real planar = std::hypot(d.x(), d.z());
        const Vector3 expected(planar == 0 ? 0 : d.x() / planar, side(d.y()) * 2, planar == 0 ? 0 : d.z() / planar);
        expect_near(cyl.local_support_point(d), expected);
        // The support's y must carry the direction's sign bit, so -0.0 in y picks the bottom rim.
        EXPECT_EQ(std::signbit(cyl.local_support_point(d).y()), std::signbit(d.y())) << d.transpose();
    }
    // {3,0,4} has planar length 5, giving 0.6 and 0.8 radially, and y of +0 picks the top.
    expect_near(cyl.local_support_point({3, 0, 4}), {0.6f, 2, 0.8f});
    EXPECT_EQ(cyl.local_support_point({0, -0.0f, 0}), Vector3(0, -2, 0));
}

TEST(Cylinder, PosedSupportIsExtremeOverTheRims) {
    const Cylinder cyl(0.7f, 0.4f);
    for (const Pose& pose : testing::kTurnedPoses) {
        for (const Vector3& d : testing::sample_directions()) {
            const Vector3 s = cyl.support_point(pose, d);
            // Both rims are sampled at 64 angles, radius 0.4 at y ±0.7; the posed support must
            // beat each sample along d within 1e-5.
            for (int i = 0; i < 64; ++i) {
                const Real t = static_cast<Real>(i) * 2 * kPi / 64;
                for (Real y : {-0.7f, 0.7f}) {
                    const Vector3 rim(0.4f * std::cos(t), y, 0.4f * std::sin(t));
                    EXPECT_GE(dot(s, d), dot(pose.transform_point(rim), d) - 1e-5f);
                }
            }
        }
    }
}

TEST(Cylinder, SupportFeatures) {
    const Cylinder cyl(2, 1);
    // With y at 0.4 the feature is the side edge through the radial point {1,0,0}, from the bottom
    // rim to the top. Its unused vid slot repeats the last id.
    const PolygonalFeature side_edge = cyl.local_support_feature({1, 0.4f, 0});
    EXPECT_EQ(side_edge.num_vertices, 2u);
    EXPECT_EQ(side_edge.vertices[0], Vector3(1, -2, 0));
    EXPECT_EQ(side_edge.vertices[1], Vector3(1, 2, 0));
    EXPECT_EQ(side_edge.vids[0], PackedFeatureId::vertex(1));
    EXPECT_EQ(side_edge.vids[1], PackedFeatureId::vertex(11));
    EXPECT_EQ(side_edge.vids[3], PackedFeatureId::vertex(11));
    EXPECT_EQ(side_edge.eids[0], PackedFeatureId::edge(0));
    EXPECT_EQ(side_edge.fid, PackedFeatureId::face(0));

    // Raising y to 0.5 selects the top cap, returned as a square of four rim points.
    const PolygonalFeature top = cyl.local_support_feature({1, 0.5f, 0});
    EXPECT_EQ(top.num_vertices, 4u);
    EXPECT_EQ(top.vertices[0], Vector3(1, 2, 0));
    // The corners come from quarter turns mapping (x, z) to (-z, x), which is where the -0.0
    // components arise.
    EXPECT_EQ(top.vertices[1], Vector3(-0.0f, 2, 1));
    EXPECT_EQ(top.vertices[2], Vector3(-1, 2, -0.0f));
    EXPECT_EQ(top.vertices[3], Vector3(0, 2, -1));
    EXPECT_EQ(top.fid, PackedFeatureId::face(19));
    EXPECT_EQ(top.vids[2], PackedFeatureId::vertex(15));
    EXPECT_EQ(top.eids[3], PackedFeatureId::edge(18));

    // A direction along -y has no radial part, so the square starts at +x on the bottom rim. The
    // bottom cap's ids differ from the top's.
    const PolygonalFeature bottom = cyl.local_support_feature({0, -1, 0});  // radial fallback +x
    EXPECT_EQ(bottom.vertices[0], Vector3(1, -2, 0));
    EXPECT_EQ(bottom.fid, PackedFeatureId::face(9));
    EXPECT_EQ(bottom.vids[0], PackedFeatureId::vertex(1));
    EXPECT_EQ(bottom.eids[0], PackedFeatureId::edge(2));

    // The rim square starts at the radial direction and turns by quarter turns.
    const PolygonalFeature diag = cyl.local_support_feature({3, -2, 4});
    // The radial unit {0.6,0.8} turns a quarter to {-0.8,0.6}, both at y -2.
    expect_near(diag.vertices[0], {0.6f, -2, 0.8f});
    expect_near(diag.vertices[1], {-0.8f, -2, 0.6f});
    // -0.0 in y: |dy| < 0.5, a side edge; a cap needs |dy| >= 0.5 and takes its sign bit.
    EXPECT_EQ(cyl.local_support_feature({0, -0.0f, 1}).num_vertices, 2u);
    EXPECT_EQ(cyl.local_support_feature({0, -0.5f, 0}).fid, PackedFeatureId::face(9));
}

TEST(Cylinder, BoundsAreTight) {
    const Cylinder cyl(2, 1);
    // With half height 2 and radius 1, the local box spans ±1, ±2, ±1, and the sphere radius is
    // sqrt(2*2 + 1*1) = sqrt(5).
    EXPECT_EQ(cyl.local_aabb().mins, Vector3(-1, -2, -1));
    EXPECT_FLOAT_EQ(cyl.local_bounding_sphere().radius, std::sqrt(5.0f));
    // A quarter turn about x lays the axis along z.
    const Aabb q = cyl.posed_aabb(Pose{about({1, 0, 0}, kHalfPi), Vector3(1, 2, 3)});
    // The turned cylinder spans ±1 in x and y and ±2 in z about {1,2,3}, giving {0,1,1} to
    // {2,3,5}.
    expect_near(q.mins, {0, 1, 1});
    expect_near(q.maxs, {2, 3, 5});
    for (const Pose& pose : testing::kTurnedPoses) {
        // Extent of a turned cylinder on world axis k: |a_k| h + r sqrt(1 - a_k^2), a = the turned
        // axis; 1 - a_k^2 is taken as the other two components' squares, which rounding cannot upset.
        const Vector3 axis = pose.transform_vector({0, 1, 0});
        const Aabb box = cyl.posed_aabb(pose);
        for (int k = 0; k < 3; ++k) {
            const Real other = axis[(k + 1) % 3] * axis[(k + 1) % 3] + axis[(k + 2) % 3] * axis[(k + 2) % 3];
            // With h 2 and r 1, the half extent is |a_k| * 2 + sqrt(other) * 1.
            const Real half = std::fabs(axis[k]) * 2 + std::sqrt(other);
            EXPECT_NEAR(box.maxs[k], pose.translation[k] + half, 1e-5f);
            EXPECT_NEAR(box.mins[k], pose.translation[k] - half, 1e-5f);
        }
        expect_near(cyl.posed_bounding_sphere(pose).center, pose.translation);
    }
}

}  // namespace
}  // namespace corvane::geometry
