/*
 * Checks the clipping helpers that build contact points between polygonal features.
 * clip_segment_segment trims segment 2 to segment 1's extent along segment 1 and returns a low and
 * a high ClippedPair, each holding a point on both segments and a code for each segment.
 * segment_segment_closest_parameters_2d returns unclamped line parameters.
 * polygonal_feature_contacts appends vertex-in-face points and edge crossings to a vector. The
 * features come from feature(), which gives every vertex, edge and face its own id, so each
 * point's expected features compare exactly.
 */
#include "geometry/query/clip/clip_segment_segment.hpp"
#include "geometry/query/clip/polygonal_feature_contacts.hpp"

#include "geometry/query/query_test_support.hpp"
#include "geometry/query/test_manifold.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::geometry {
namespace {

using qt::expect_near;

TEST(ClipSegmentSegment, PairsAndCodes) {
    const Vector3 a(0, 0, 0), b(2, 0, 0);
    struct Case {
        Vector3 c, d;
        ClippedPair low, high;
    };
    // As the cases show, code 0 marks a segment's first end, 2 its second end and 1 a point inside
    // it. In the first case the low pair lies inside segment 1 at x = 1 (code 1) on segment 2's
    // start c (code 0), and the high pair lies on b (code 2) inside segment 2 (code 1).
    const Case cases[] = {
        {{1, 1, 0}, {3, 1, 0}, {1, {1, 0, 0}, {1, 1, 0}, 0}, {2, {2, 0, 0}, {2, 1, 0}, 1}},
        // c projects higher: the low end is d (code 2).
        {{3, 1, 0}, {1, 1, 0}, {1, {1, 0, 0}, {1, 1, 0}, 2}, {2, {2, 0, 0}, {2, 1, 0}, 1}},
        // Segment 2 overhangs both ends.
        {{-1, 1, 0}, {3, 1, 0}, {0, {0, 0, 0}, {0, 1, 0}, 1}, {2, {2, 0, 0}, {2, 1, 0}, 1}},
        // Segment 2 inside segment 1's extent.
        {{0.5f, 0, 1}, {1.5f, 0, 1}, {1, {0.5f, 0, 0}, {0.5f, 0, 1}, 0}, {1, {1.5f, 0, 0}, {1.5f, 0, 1}, 2}},
        // Equal projections: d is the high point, nothing is cut.
        {{1, 1, 0}, {1, -1, 0}, {1, {1, 0, 0}, {1, 1, 0}, 0}, {1, {1, 0, 0}, {1, -1, 0}, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.c.transpose() << " / " << c.d.transpose());
        const auto clipped = clip_segment_segment(a, b, c.c, c.d);
        ASSERT_TRUE(clipped);
        const ClippedPair* expected[2] = {&c.low, &c.high};
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ((*clipped)[k].code1, expected[k]->code1) << k;
            expect_near((*clipped)[k].point1, expected[k]->point1);
            expect_near((*clipped)[k].point2, expected[k]->point2);
            EXPECT_EQ((*clipped)[k].code2, expected[k]->code2) << k;
        }
    }
}

TEST(ClipSegmentSegment, NoOverlapOrNothingToCutBy) {
    const Vector3 a(0, 0, 0), b(2, 0, 0);
    // Segment 2's x range is [3, 4], past b, in the first call and [-3, -1], before a, in the
    // second, so nothing overlaps.
    EXPECT_FALSE(clip_segment_segment(a, b, {3, 1, 0}, {4, 1, 0}));
    EXPECT_FALSE(clip_segment_segment(a, b, {-3, 0, 0}, {-1, 0, 0}));
    // A point for segment 1, and a segment 2 across segment 1's start that
    // projects to one value: no cut is defined.
    EXPECT_FALSE(clip_segment_segment(a, a, {0, 1, 0}, {0, -1, 0}));
    // In the last PairsAndCodes case, a segment 2 projecting to the single value 1, inside segment
    // 1, still clips; one projecting to 0, on segment 1's start, does not.
    EXPECT_FALSE(clip_segment_segment(a, b, {0, 1, 0}, {0, -1, 0}));
}

TEST(SegmentSegmentClosestParameters2d, CrossingParallelAndDegenerate) {
    // The lines cross at (1, 0), halfway along both segments.
    const auto st = segment_segment_closest_parameters_2d({0, 0}, {2, 0}, {1, -1}, {1, 1});
    ASSERT_TRUE(st);
    EXPECT_FLOAT_EQ(st->first, 0.5f);
    EXPECT_FLOAT_EQ(st->second, 0.5f);
    // Not clamped: the lines meet beyond segment 2's end.
    const auto beyond = segment_segment_closest_parameters_2d({0, 0}, {2, 0}, {1, 1}, {1, 2});
    ASSERT_TRUE(beyond);
    EXPECT_FLOAT_EQ(beyond->second, -1);
    // Parallel lines (y = 0 and y = 1) and collinear ones both yield no parameters.
    EXPECT_FALSE(segment_segment_closest_parameters_2d({0, 0}, {2, 0}, {0, 1}, {2, 1}));
    EXPECT_FALSE(segment_segment_closest_parameters_2d({0, 0}, {2, 0}, {3, 0}, {1, 0}));
    // Segment A is a point: s = 0 and t projects it onto B's line.
    const auto point = segment_segment_closest_parameters_2d({1, 5}, {1, 5}, {0, 0}, {4, 0});
    ASSERT_TRUE(point);
    EXPECT_FLOAT_EQ(point->first, 0);
    // x = 1 projected onto (0, 0)-(4, 0) lies a quarter of the way along it.
    EXPECT_FLOAT_EQ(point->second, 0.25f);
}

// A feature with ids distinct per feature: vertex base + k, edge base + k,
// face base.
PolygonalFeature feature(const std::vector<Vector3>& vertices, std::uint32_t base) {
    // Fills only the first vertices.size() slots and sets num_vertices to match. The expectations
    // below read edge k as the side from vertex k to vertex k + 1, wrapping to vertex 0: edge 1 of
    // the unit square is the side x = 1, and edge 13 of square 2 is its side x = 0.
    PolygonalFeature f;
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        f.vertices[k] = vertices[k];
        f.vids[k] = PackedFeatureId::vertex(base + static_cast<std::uint32_t>(k));
        f.eids[k] = PackedFeatureId::edge(base + static_cast<std::uint32_t>(k));
    }
    f.fid = PackedFeatureId::face(base);
    f.num_vertices = vertices.size();
    return f;
}

const std::vector<Vector3> kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
// Both squares lie in z = 0 of their own frames; kUp and then -kUp are passed to every
// polygonal_feature_contacts call below.
const Vector3 kUp(0, 0, 1);

struct Expected {
    Vector3 point1, point2;
    Real dist;
    PackedFeatureId feature1, feature2;
};

// Compares in order, so the order in which points are appended is part of what is checked, and
// every new point must start with zero impulse.
void expect_points(const std::vector<TestPoint>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "point " << i);
        expect_near(got[i].point1, want[i].point1, 1e-6f);
        expect_near(got[i].point2, want[i].point2, 1e-6f);
        EXPECT_NEAR(got[i].dist, want[i].dist, 1e-6f);
        EXPECT_EQ(got[i].feature1, want[i].feature1);
        EXPECT_EQ(got[i].feature2, want[i].feature2);
        EXPECT_EQ(got[i].data.impulse, 0);
    }
}

using P = PackedFeatureId;

TEST(PolygonalFeatureContacts, OffsetSquaresGiveOnePointPerStep) {
    const PolygonalFeature f1 = feature(kUnitSquare, 0), f2 = feature(kUnitSquare, 10);
    // Square 2 sits at [0.5, 1.5]^2 in square 1's frame, 0.1 above it. point1 is in frame 1 and
    // point2 in frame 2, so square 1's vertex (1, 1) appears as (0.5, 0.5) in frame 2, with the
    // 0.1 height as the distance.
    const Pose pos12 = Pose::from_translation({0.5f, 0.5f, 0.1f});
    const std::vector<Expected> expected = {
        // Vertex (1, 1) of square 1 inside square 2.
        {{1, 1, 0}, {0.5f, 0.5f, 0}, 0.1f, P::vertex(2), P::face(10)},
        // Vertex 0 of square 2 inside square 1.
        {{0.5f, 0.5f, 0}, {0, 0, 0}, 0.1f, P::face(0), P::vertex(10)},
        // Edge crossings, square 2's edges outermost.
        {{1, 0.5f, 0}, {0.5f, 0, 0}, 0.1f, P::edge(1), P::edge(10)},
        {{0.5f, 1, 0}, {0, 0.5f, 0}, 0.1f, P::edge(2), P::edge(13)},
    };
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped" : "in order");
        std::vector<TestPoint> points;
        // flipped swaps each point's two positions and two features, so the expected points are
        // swapped to match.
        polygonal_feature_contacts(pos12, pos12.inverse(), kUp, -kUp, f1, f2, points, flipped);
        std::vector<Expected> want = expected;
        if (flipped) {
            for (Expected& e : want) {
                std::swap(e.point1, e.point2);
                std::swap(e.feature1, e.feature2);
            }
        }
        expect_points(points, want);
    }
}

TEST(PolygonalFeatureContacts, IdenticalSquaresHoldEachOthersVertices) {
    const PolygonalFeature f1 = feature(kUnitSquare, 0), f2 = feature(kUnitSquare, 10);
    std::vector<TestPoint> points;
    const Pose pos12 = Pose::from_translation({0, 0, 0.1f});
    polygonal_feature_contacts(pos12, pos12.inverse(), kUp, -kUp, f1, f2, points, false);
    // With the squares aligned, no edge crossings appear. The eight points are square 1's four
    // vertices on square 2's face, followed by square 2's four vertices on square 1's face.
    ASSERT_EQ(points.size(), 8u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(points[k].feature1, P::vertex(static_cast<std::uint32_t>(k)));
        EXPECT_EQ(points[k].feature2, P::face(10));
        EXPECT_EQ(points[4 + k].feature1, P::face(0));
        EXPECT_EQ(points[4 + k].feature2, P::vertex(10 + static_cast<std::uint32_t>(k)));
    }
    // Every point carries the 0.1 height between the squares.
    for (const TestPoint& p : points) EXPECT_NEAR(p.dist, 0.1f, 1e-6f);
}

TEST(PolygonalFeatureContacts, EdgeAcrossASquareSideCrossesTwice) {
    const PolygonalFeature face = feature(kUnitSquare, 0);
    // A two-vertex feature whose edges 10 and 11 are the same segment run both ways; vertex 10
    // lies inside the square, and vertex 11, at x = 1.5, lies outside it.
    const PolygonalFeature edge = feature({{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}}, 10);
    std::vector<TestPoint> points;
    const Pose pos12 = Pose::from_translation({0, 0, -0.05f});
    // The edge sits 0.05 below the square, so every point reports -0.05. Its crossing with the
    // side x = 1 (edge 1) is reported once for edge 10 and once for edge 11.
    polygonal_feature_contacts(pos12, pos12.inverse(), kUp, -kUp, face, edge, points, false);
    expect_points(points, {
                              {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, -0.05f, P::face(0), P::vertex(10)},
                              {{1, 0.5f, 0}, {1, 0.5f, 0}, -0.05f, P::edge(1), P::edge(10)},
                              {{1, 0.5f, 0}, {1, 0.5f, 0}, -0.05f, P::edge(1), P::edge(11)},
                          });
}

TEST(PolygonalFeatureContacts, EdgeAgainstEdge) {
    const PolygonalFeature e1 = feature({{0, 0, 0}, {2, 0, 0}}, 0);
    const Pose up = Pose::from_translation({0, 0, 0.1f});
    // Runs one query with e1 as the first feature and returns only the points it appended.
    const auto run = [&](const PolygonalFeature& e2, const Pose& pos12) {
        std::vector<TestPoint> points;
        polygonal_feature_contacts(pos12, pos12.inverse(), kUp, -kUp, e1, e2, points, false);
        return points;
    };

    // Crossing (an X seen along the normal): one point at the crossing.
    expect_points(run(feature({{1, -1, 0}, {1, 1, 0}}, 10), Pose::from_translation({0, 0, 0.2f})),
                  {{{1, 0, 0}, {1, 0, 0}, 0.2f, P::edge(0), P::edge(10)}});

    // Same direction: clipped, ids by position on each edge.
    expect_points(run(feature({{1, 0, 0}, {3, 0, 0}}, 10), up),
                  {{{1, 0, 0}, {1, 0, 0}, 0.1f, P::edge(0), P::vertex(10)},
                   {{2, 0, 0}, {2, 0, 0}, 0.1f, P::vertex(1), P::edge(10)}});

    // Opposite direction: one point, the closest points of the segments.
    expect_points(run(feature({{3, 0, 0}, {1, 0, 0}}, 10), up),
                  {{{1, 0, 0}, {1, 0, 0}, 0.1f, P::edge(0), P::edge(10)}});

    // The clipping takes edges within 22.5 degrees of each other.
    for (const Real degrees : {20.0f, 25.0f}) {
        const Real angle = degrees * kPi / 180;
        // The turned edge starts at x = 1, inside e1, and leans by the angle in the xy plane, so
        // only its direction differs between the two runs.
        const PolygonalFeature turned = feature({{1, 0, 0}, {1 + std::cos(angle), std::sin(angle), 0}}, 10);
        EXPECT_EQ(run(turned, up).size(), degrees < 22.5f ? 2u : 1u) << degrees;
    }
}

TEST(PolygonalFeatureContacts, DegenerateFeatures) {
    const PolygonalFeature square = feature(kUnitSquare, 0);
    const Pose pos12 = Pose::from_translation({0, 0, 0.1f});
    std::vector<TestPoint> points;
    // The zero feature has nothing to match, so no points are appended.
    polygonal_feature_contacts(pos12, pos12.inverse(), kUp, -kUp, square, PolygonalFeature::zero(), points, false);
    EXPECT_TRUE(points.empty());

    // A face seen edge-on holds no vertices; its edges still cross.
    const PolygonalFeature wall = feature({{0.5f, -1, -1}, {0.5f, 2, -1}, {0.5f, 2, 1}, {0.5f, -1, 1}}, 10);
    // The wall stands at x = 0.5 across the square; points needs no clearing, since the previous
    // call left it empty.
    polygonal_feature_contacts(Pose::identity(), Pose::identity(), kUp, -kUp, square, wall, points, false);
    for (const TestPoint& p : points) EXPECT_NE(p.feature2, P::face(10));

    // A single vertex over the square: inside it, no edges.
    points.clear();
    const PolygonalFeature vertex = feature({{0.25f, 0.75f, 0}}, 10);
    // The vertex lies over the square's interior, 0.1 up, giving exactly one face-against-vertex
    // point.
    polygonal_feature_contacts(pos12, pos12.inverse(), kUp, -kUp, square, vertex, points, false);
    expect_points(points, {{{0.25f, 0.75f, 0}, {0.25f, 0.75f, 0}, 0.1f, P::face(0), P::vertex(10)}});
}

}  // namespace
}  // namespace corvane::geometry
