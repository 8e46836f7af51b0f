#include "geometry/query/gjk/gjk.hpp"
#include "geometry/query/gjk/voronoi_simplex3.hpp"
#include "geometry/query/point/projection_location.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::geometry {
namespace {

using qt::expect_near;

MinkowskiPoint at_point(const Vector3& p) {
    // Distinct supports per point, so witness points show which slots were read.
    return MinkowskiPoint::from_supports(p * 2, p);
}

// The simplex of `corners` moved so that the origin sits where `query` sits
// relative to them, built point by point as GJK builds it.
VoronoiSimplex3 simplex_around(const std::vector<Vector3>& corners, const Vector3& query) {
    VoronoiSimplex3 s;
    s.reset(at_point(corners[0] - query));
    for (std::size_t i = 1; i < corners.size(); ++i) EXPECT_TRUE(s.add_point(at_point(corners[i] - query)));
    return s;
}

// A simplex set to hold exactly these points, without add_point's tests.
VoronoiSimplex3 holding(const std::vector<Vector3>& held) {
    VoronoiSimplex3 s;
    s.reset(at_point(held[0]));
    for (std::size_t i = 1; i < held.size(); ++i) {
        s.vertices[i] = at_point(held[i]);
        s.dim = i;
    }
    return s;
}

struct ReductionCase {
    Vector3 query;
    std::vector<std::size_t> slots;  // original indices now in slots 0..dim
};

// After a reduction: the kept points sit in the stated slots, their weights
// rebuild the returned projection, and every point of the previous simplex is
// still found through previous_slots.
void check_reduction(const std::vector<Vector3>& corners, const ReductionCase& c) {
    SCOPED_TRACE(::testing::Message() << "query " << c.query.transpose());
    VoronoiSimplex3 s = simplex_around(corners, c.query);
    const Vector3 proj = s.reduce_towards_origin();
    ASSERT_EQ(s.dim + 1, c.slots.size());
    for (std::size_t k = 0; k < c.slots.size(); ++k) {
        EXPECT_EQ(s.vertices[k].point, corners[c.slots[k]] - c.query) << "slot " << k;
    }
    if (s.dim < 3) {
        Vector3 rebuilt = Vector3::Zero();
        for (std::size_t k = 0; k <= s.dim; ++k) rebuilt += s.vertices[k].point * s.coords[k];
        expect_near(rebuilt, proj, 1e-6f);
    } else {
        EXPECT_EQ(proj, Vector3::Zero());
    }
    for (std::size_t k = 0; k <= s.previous_dim; ++k) {
        EXPECT_EQ(s.vertices[s.previous_slots[k]].point, corners[k] - c.query) << "previous point " << k;
    }
}

TEST(VoronoiSimplex3, SegmentReduction) {
    const std::vector<Vector3> seg = {{0, 0, 0}, {2, 0, 0}};
    const ReductionCase cases[] = {
        {{-1, 1, 0}, {0}},
        {{3, 0, 1}, {1}},
        {{0.5f, 1, 0}, {0, 1}},
    };
    for (const auto& c : cases) check_reduction(seg, c);
}

TEST(VoronoiSimplex3, TriangleReduction) {
    const std::vector<Vector3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const ReductionCase cases[] = {
        {{-1, -1, 0}, {0}},
        {{2, -0.5f, 0}, {1}},
        {{-0.5f, 2, 0.3f}, {2}},
        {{0.3f, -1, 0}, {0, 1}},         // edge ab
        {{0.8f, 0.6f, 0.3f}, {2, 1}},    // edge bc, kept as (c, b)
        {{-1, 0.3f, 0}, {0, 2}},         // edge ac
        {{0.25f, 0.125f, 1}, {0, 1, 2}},  // face
    };
    for (const auto& c : cases) check_reduction(tri, c);
}

TEST(VoronoiSimplex3, FlatTriangleHoldingTheOriginStaysWhole) {
    VoronoiSimplex3 s;
    s.reset(at_point({-1, 0, 0}));
    s.vertices[1] = at_point({1, 0, 0});
    s.vertices[2] = at_point({2, 0, 0});
    s.dim = 2;
    EXPECT_EQ(s.reduce_towards_origin(), Vector3::Zero());
    EXPECT_EQ(s.dim, 2u);
}

TEST(VoronoiSimplex3, TetrahedronReduction) {
    const std::vector<Vector3> tet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const ReductionCase cases[] = {
        {{0.1f, 0.2f, 0.3f}, {0, 1, 2, 3}},
        {{-1, -1, -1}, {0}},
        {{2, 0, 0}, {1}},
        {{0, 2, 0}, {2}},
        {{0, 0, 2}, {3}},
        {{0.3f, -1, -1}, {0, 1}},
        {{-1, 0.25f, -1}, {0, 2}},
        {{-1, -1, 0.7f}, {0, 3}},
        {{1, 0.8f, -1}, {2, 1}},
        {{0.9f, -1, 1}, {3, 1}},
        {{-1, 1, 0.6f}, {2, 3}},
        {{0.2f, 0.3f, -1}, {0, 1, 2}},
        {{0.2f, -1, 0.3f}, {0, 1, 3}},
        {{-1, 0.2f, 0.3f}, {0, 3, 2}},
        {{1, 0.8f, 0.9f}, {3, 1, 2}},
    };
    for (const auto& c : cases) check_reduction(tet, c);
}

TEST(VoronoiSimplex3, PreviousWitnessPointsSurviveAFaceReduction) {
    // The origin projects inside triangle (q0, q1, q2), and the tetrahedron
    // then keeps face (q0, q1, q3): q2 leaves the simplex but stays readable
    // for the simplex before the last point, whose weights still refer to it.
    const Vector3 q[4] = {{1.5f, 1.5f, -2}, {-2, 1, 1.5f}, {1, 1, 0}, {0.5f, 0, 1.5f}};
    VoronoiSimplex3 s;
    s.reset(at_point(q[0]));
    ASSERT_TRUE(s.add_point(at_point(q[1])));
    ASSERT_TRUE(s.add_point(at_point(q[2])));
    s.reduce_towards_origin();
    ASSERT_EQ(s.dim, 2u);
    const auto [before1, before2] = gjk_witness_points(s, false);
    ASSERT_TRUE(s.add_point(at_point(q[3])));
    s.reduce_towards_origin();
    ASSERT_EQ(s.dim, 2u);
    ASSERT_EQ(s.vertices[2].point, q[3]);
    const auto [prev1, prev2] = gjk_witness_points(s, true);
    expect_near(prev1, before1, 1e-6f);
    expect_near(prev2, before2, 1e-6f);
}

// A tetrahedron whose last point lies on the origin's side of the first
// three's face is reduced to its nearest face through that point, and the
// face then to its nearest feature: two moves whose swaps may share a slot.
// Every point of the simplex before the last point is still found through
// previous_slots. (Recorded the other way round, a witness of a link on the
// lip of a cliff 100 m long read the new point's support for another's and
// came out at the cliff's far corner.)
TEST(VoronoiSimplex3, PreviousPointsSurviveAFaceThroughTheLastPointAndThenAnEdge) {
    const Vector3 q[4] = {{1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {0.2f, 0.3f, -0.4f}};
    int reduced = 0;
    for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
            for (int k = -2; k <= 2; ++k) {
                const Vector3 origin(Real(i) * 0.6f, Real(j) * 0.6f, Real(k) * 0.6f);
                VoronoiSimplex3 s;
                s.reset(at_point(q[0] - origin));
                if (!s.add_point(at_point(q[1] - origin)) || !s.add_point(at_point(q[2] - origin))) continue;
                if (!s.add_point(at_point(q[3] - origin))) continue;
                s.reduce_on_faces_through_last_point();
                ++reduced;
                ASSERT_EQ(s.previous_dim, 2u);
                for (std::size_t p = 0; p <= s.previous_dim; ++p) {
                    EXPECT_EQ(s.vertices[s.previous_slots[p]].point, q[p] - origin)
                        << "previous point " << p << ", origin " << origin.transpose();
                }
            }
        }
    }
    EXPECT_GT(reduced, 100);
}

TEST(VoronoiSimplex3, AddPointRefusesDependentPoints) {
    struct Case {
        std::vector<Vector3> held;
        Vector3 candidate;
        bool accepted;
    };
    const Case cases[] = {
        {{{1, 0, 0}}, {1.0005f, 0, 0}, false},
        {{{1, 0, 0}}, {1.01f, 0, 0}, true},
        {{{0, 0, 0}, {1, 0, 0}}, {3, 0.0005f, 0}, false},
        {{{0, 0, 0}, {1, 0, 0}}, {3, 0.01f, 0}, true},
        // 1 cm off the line of a 1 cm segment is a new direction, however
        // small the area it spans.
        {{{0, 0, 0}, {0.01f, 0, 0}}, {0.02f, 0.01f, 0}, true},
        {{{0, 0, 0}, {0.01f, 0, 0}}, {0.02f, 0.0005f, 0}, false},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {5, 5, 5e-7f}, false},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {5, 5, 1e-5f}, true},
        // A degenerate triangle has no plane to compare with.
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3, 0, 0}, true},
    };
    for (const Case& c : cases) {
        VoronoiSimplex3 s = holding(c.held);
        const std::size_t dim = s.dim;
        s.coords = {0.25f, 0.5f, 0.25f};
        EXPECT_EQ(s.add_point(at_point(c.candidate)), c.accepted) << c.candidate.transpose();
        EXPECT_EQ(s.dim, c.accepted ? dim + 1 : dim);
        // The previous simplex is recorded either way.
        EXPECT_EQ(s.previous_dim, dim);
        EXPECT_EQ(s.previous_coords[1], 0.5f);
    }
}

// Scaled to the coordinates: a point is refused only within their rounding
// noise, never beyond the fixed tolerances.
TEST(VoronoiSimplex3, AddPointAtScaleRefusesOnlyRoundingNoise) {
    struct Case {
        std::vector<Vector3> held;
        Vector3 candidate;
        Real scale;
        bool accepted;
    };
    const Case cases[] = {
        // 0.1 mm apart on a 1 cm shape: a new point, where the fixed test
        // refuses anything within about 1 mm.
        {{{0.01f, 0, 0}}, {0.0101f, 0, 0}, 0.01f, true},
        {{{0.01f, 0, 0}}, {0.01f, 1e-9f, 0}, 0.01f, false},
        {{{0, 0, 0}, {0.01f, 0, 0}}, {0.02f, 1e-5f, 0}, 0.02f, true},
        {{{0, 0, 0}, {0.01f, 0, 0}}, {0.02f, 1e-9f, 0}, 0.02f, false},
        {{{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}}, {0.005f, 0.005f, 1e-7f}, 0.01f, true},
        {{{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}}, {0.005f, 0.005f, 1e-9f}, 0.01f, false},
        // Large coordinates keep the fixed tolerances as the limit.
        {{{1000, 0, 0}}, {1000.0005f, 0, 0}, 1000, false},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {5, 5, 5e-7f}, 1e4f, false},
    };
    for (const Case& c : cases) {
        VoronoiSimplex3 s = holding(c.held);
        EXPECT_EQ(s.add_point_at_scale(at_point(c.candidate), c.scale), c.accepted) << c.candidate.transpose();
    }
}

TEST(VoronoiSimplex3, Stops) {
    VoronoiSimplex3 s;
    s.reset(at_point({0, 0, 0}));
    EXPECT_STOPS_WITH(s.point(1), "Index out of bounds.");
    s.dim = 3;
    EXPECT_STOPS_WITH(s.add_point(at_point({1, 1, 1})), "internal error: entered unreachable code");
    s.dim = 4;
    EXPECT_STOPS_WITH(s.reduce_towards_origin(), "assertion failed: self.dim == 3");
}

TEST(VoronoiSimplex3, NewAndReset) {
    VoronoiSimplex3 s;
    EXPECT_EQ(s.previous_slots, (std::array<std::size_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(s.dim, 0u);
    s.previous_coords = {1, 2, 3};
    s.dim = 2;
    s.previous_dim = 1;
    s.reset(at_point({1, 2, 3}));
    EXPECT_EQ(s.dim, 0u);
    EXPECT_EQ(s.previous_dim, 0u);
    EXPECT_EQ(s.point(0).point, Vector3(1, 2, 3));
    EXPECT_EQ(s.previous_coords[2], 3);  // kept
}

}  // namespace
}  // namespace corvane::geometry
