/*
 * Tests Triangle's support queries, support feature, normals, bounds and mass, mostly on a right
 * triangle in the z = 0 plane. A support point that ties goes to c before b. The support edge
 * leaves out the vertex least aligned with the direction, and a tie there picks a. The support
 * feature is the whole triangle whatever the direction. Bounds skip NaN coordinates, and the mass
 * is zero.
 */
#include "geometry/shape/triangle.hpp"

#include "geometry/shape/shape_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using testing::about;
using testing::expect_near;

// a = (0,0,0), b = (1,0,0), c = (0,1,0), wound counter-clockwise about +z.
const Triangle kRight({0, 0, 0}, {1, 0, 0}, {0, 1, 0});

TEST(Triangle, SupportPointTiesFavourCThenB) {
    struct Case {
        Vector3 dir, expected;
    };
    const Case cases[] = {
        {{1, 1, 0}, {0, 1, 0}},    // b and c tie: c
        {{0, 0, 1}, {0, 1, 0}},    // all tie: c
        {{1, 0, 0}, {1, 0, 0}},    // b
        {{1, -1, 0}, {1, 0, 0}},
        {{-1, -1, 0}, {0, 0, 0}},  // a
        {{-1, 0, 0}, {0, 1, 0}},   // a and c tie: c
        {{0, -1, 0}, {1, 0, 0}},   // a and b tie: b
    };
    for (const auto& c : cases) {
        // For these directions, which are not unit length, the unit variant returns the same
        // vertex.
        EXPECT_EQ(kRight.local_support_point(c.dir), c.expected) << c.dir.transpose();
        EXPECT_EQ(kRight.local_support_point_unit(c.dir), c.expected) << c.dir.transpose();
    }
    const Pose p{about({0, 0, 1}, kHalfPi), Vector3(0, 0, 5)};
    // World vertices: a (0,0,5), b (0,1,5), c (-1,0,5).
    expect_near(kRight.support_point(p, {0, 1, 0}), {0, 1, 5});
    expect_near(kRight.support_point_unit(p, {-1, 0, 0}), {-1, 0, 5});
}

TEST(Triangle, SupportEdgeIsOppositeTheLeastAlignedVertex) {
    struct Case {
        Vector3 dir, a, b;
    };
    // Each case gives the edge's endpoints in order. For (1, 0, 0) the dot products are a 0, b 1,
    // c 0, so a and c tie as least and a is dropped.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   // all tie: a least, edge (b, c)
        {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}},   // a least
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, 0}},  // b least, edge (c, a)
        {{0, -1, 0}, {0, 0, 0}, {1, 0, 0}},  // c least, edge (a, b)
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}},   // a and c tie: a
    };
    for (const auto& c : cases) {
        const Segment e = kRight.support_edge(c.dir);
        EXPECT_EQ(e.a, c.a) << c.dir.transpose();
        EXPECT_EQ(e.b, c.b) << c.dir.transpose();
    }
}

TEST(Triangle, SupportFaceIsTheWholeTriangle) {
    // The zero direction is included to show the feature ignores the direction.
    for (const Vector3& d : {Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(0, 0, 0)}) {
        const PolygonalFeature f = kRight.local_support_feature(d);
        EXPECT_EQ(f.num_vertices, 3u);
        EXPECT_EQ(f.vertices[0], kRight.a);
        EXPECT_EQ(f.vertices[2], kRight.c);
        // The fourth slot repeats c and vertex 2, padding the three-vertex feature.
        EXPECT_EQ(f.vertices[3], kRight.c);
        EXPECT_EQ(f.vids[1], PackedFeatureId::vertex(1));
        EXPECT_EQ(f.vids[3], PackedFeatureId::vertex(2));
        EXPECT_EQ(f.eids[2], PackedFeatureId::edge(2));
        EXPECT_EQ(f.fid.value, 0xC0000000u);
    }
}

TEST(Triangle, NormalsBoundsAndMass) {
    // The counter-clockwise winding gives +z whatever the feature and point.
    EXPECT_EQ(*kRight.normal_at_feature(FeatureId::vertex(2), Vector3(5, 5, 5)), Vector3(0, 0, 1));
    const Triangle swapped({1, 0, 0}, {0, 0, 0}, {0, 1, 0});
    // Swapping a and b reverses the winding and flips the normal.
    EXPECT_EQ(*swapped.normal_at_feature(FeatureId::unknown(), Vector3::Zero()), Vector3(0, 0, -1));
    const Triangle collinear({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_FALSE(collinear.normal_at_feature(FeatureId::face(0), Vector3::Zero()).has_value());

    const Triangle point({3, 4, 5}, {3, 4, 5}, {3, 4, 5});
    EXPECT_EQ(point.local_bounding_sphere().radius, 0);
    EXPECT_FALSE(point.normal_at_feature(FeatureId::face(0), Vector3::Zero()).has_value());

    const BoundingSphere s = kRight.local_bounding_sphere();
    expect_near(s.center, {1.0f / 3, 1.0f / 3, 0});
    // The centre is the centroid (1/3, 1/3, 0). The farthest vertex is b, at sqrt(4/9 + 1/9) =
    // sqrt(5)/3.
    EXPECT_NEAR(s.radius, std::sqrt(5.0f) / 3, 1e-6f);

    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Aabb box = Triangle({nan, 0, 2}, {1, nan, -1}, {-1, 3, 0}).local_aabb();
    // NaN coordinates are skipped: x spans −1 to 1 from 1 and −1, y spans 0 to 3, and z spans −1
    // to 2.
    EXPECT_EQ(box.mins, Vector3(-1, 0, -1));
    EXPECT_EQ(box.maxs, Vector3(1, 3, 2));
    for (const Pose& pose : testing::kTurnedPoses) {
        const Aabb posed = kRight.posed_aabb(pose);
        Aabb expected = Aabb::new_empty();
        for (const Vector3& v : {kRight.a, kRight.b, kRight.c}) {
            const Vector3 w = pose.transform_point(v);
            expected = expected.merged({w, w});
        }
        // The posed box must equal exactly the box around the three transformed vertices.
        EXPECT_EQ(posed.mins, expected.mins);
        EXPECT_EQ(posed.maxs, expected.maxs);
        expect_near(kRight.posed_bounding_sphere(pose).center, pose.transform_point(s.center));
    }
    // A triangle has zero mass at any density.
    EXPECT_TRUE(kRight.mass_properties(1000).is_zero());
}

}  // namespace
}  // namespace corvane::geometry
