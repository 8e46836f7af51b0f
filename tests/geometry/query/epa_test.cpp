#include "geometry/query/epa/epa3.hpp"

#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/segment.hpp"
#include "geometry/shape/triangle.hpp"

#include "geometry/query/query_test_support.hpp"
#include "geometry/query/turned_cliff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;
using Kind = GjkOutcome::Kind;

struct Penetration {
    Real depth = 0;
    Vector3 normal = Vector3::Zero();
};

// GJK from the direction of pos12's translation, then EPA on the overlap it
// finds. The witness points must carry the depth along the normal.
Penetration penetrate(const Pose& pos12, const SupportMap& s1, const SupportMap& s2) {
    VoronoiSimplex3 simplex;
    const Real t2 = norm_squared(pos12.translation);
    simplex.reset(minkowski_point_from_shapes(
        pos12, s1, s2, t2 > kEpsilonSquared ? Vector3(pos12.translation / std::sqrt(t2)) : Vector3(1, 0, 0)));
    const GjkOutcome gjk = gjk_closest_points(pos12, s1, s2, 0, true, simplex);
    EXPECT_EQ(gjk.kind, Kind::Overlapping);
    Epa epa;
    const EpaPenetration pen = epa.penetration(pos12, s1, s2, simplex);
    EXPECT_NEAR(norm(pen.normal), 1, 1e-5f);
    return {dot(pen.point1 - pen.point2, pen.normal), pen.normal};
}

// The overlap of the two shapes along a unit direction: the depth that the
// direction would resolve.
Real overlap_along(const Pose& pos12, const SupportMap& s1, const SupportMap& s2, const Vector3& n) {
    return dot(n, minkowski_point_from_shapes(pos12, s1, s2, n).point);
}

Capsule capsule_y(Real half_height, Real radius) { return {{0, -half_height, 0}, {0, half_height, 0}, radius}; }

TEST(EpaPenetration, RandomBoxesMatchTheLeastOverlapAxis) {
    qt::Random rng(12);
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        const Vector3 h1 = rng.vector(0.05f, 1), h2 = rng.vector(0.05f, 1);
        const Pose pos12 = i % 3 == 0 ? Pose::from_translation(rng.vector(-1, 1)) : rng.pose(1);
        const qt::BoxD b1(h1, Pose::identity()), b2(h2, pos12);
        qt::Vec3d axis;
        const double expected = qt::box_box_depth(b1, b2, &axis);
        if (expected < 0.02) continue;  // shallow contacts end in GJK already
        ++compared;
        VoronoiSimplex3 simplex;
        const Cuboid c1(h1), c2(h2);
        const GjkOutcome out = contact_pfm_pfm_gjk_epa(pos12, c1, c2, 0, simplex, std::nullopt);
        ASSERT_EQ(out.kind, Kind::ClosestPointsFound) << "case " << i;
        const double depth = dot(out.point1 - out.point2, out.normal);
        EXPECT_NEAR(depth, expected, 1e-4 * (1 + expected)) << "case " << i;
        // The normal is an axis of least overlap, pointing from box 1 to box 2.
        const qt::Vec3d n = to_d(out.normal);
        EXPECT_NEAR(b1.radius(n) + b2.radius(n) - n.dot(b2.center), expected, 1e-4 * (1 + expected)) << "case " << i;
    }
    EXPECT_GT(compared, 100);
}

TEST(EpaPenetration, RandomCapsulesMatchTheSegmentDistance) {
    qt::Random rng(31);
    int compared = 0;
    for (int i = 0; i < 600; ++i) {
        const Capsule c1 = capsule_y(rng.uniform(0, 1), rng.uniform(0.1f, 0.4f));
        const Capsule c2 = capsule_y(rng.uniform(0, 1), rng.uniform(0.1f, 0.4f));
        const Pose pos12 = rng.pose(1);
        const Segment s2 = c2.segment.transform_by(pos12);
        const double d = qt::segment_segment_distance(to_d(c1.segment.a), to_d(c1.segment.b), to_d(s2.a), to_d(s2.b));
        const double expected = c1.radius + c2.radius - d;
        // Crossing axes (d = 0) have no closed form here.
        if (d < 0.05 || expected < 0.02) continue;
        ++compared;
        const Penetration p = penetrate(pos12, c1, c2);
        EXPECT_NEAR(p.depth, expected, 2e-4) << "case " << i;
        EXPECT_NEAR(overlap_along(pos12, c1, c2, p.normal), expected, 2e-4) << "case " << i;
    }
    EXPECT_GT(compared, 100);
}

TEST(EpaPenetration, CylindersSideBySideStackedAndOnABox) {
    const Cylinder cyl(1, 0.5f);
    const Cuboid slab(Vector3(1, 0.5f, 1));
    struct Case {
        const char* name;
        const SupportMap& s1;
        Pose pos12;
        Real depth;
        Vector3 normal;
    };
    const Case cases[] = {
        {"side by side", cyl, Pose::from_translation({0.48f, 0.2f, 0.64f}), 0.2f, {0.6f, 0, 0.8f}},
        {"stacked", cyl, Pose::from_translation({0.1f, 1.9f, 0}), 0.1f, {0, 1, 0}},
        {"on a box", slab, Pose::from_translation({0.2f, 1.45f, 0}), 0.05f, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Penetration p = penetrate(c.pos12, c.s1, cyl);
        EXPECT_NEAR(p.depth, c.depth, 2e-4f);
        expect_near(p.normal, c.normal, 1e-2f);
    }
}

TEST(EpaPenetration, SimplexOfOnePoint) {
    VoronoiSimplex3 simplex;
    simplex.reset(MinkowskiPoint::from_supports({1, 1, 1}, {1, 1, 1}));
    const Ball ball(1);
    Epa epa;
    const EpaPenetration pen = epa.penetration(Pose::identity(), ball, ball, simplex);
    EXPECT_EQ(pen.point1, Vector3::Zero());
    EXPECT_EQ(pen.point2, Vector3::Zero());
    EXPECT_EQ(pen.normal, Vector3(0, 1, 0));
}

// Inputs on which the expansion cannot finish (it runs out of iterations,
// finds no horizon, builds no face, meets a face behind the origin, or ends
// on a degenerate face) or
// would stop on a face inside the difference. Each pair overlaps or touches,
// and each answer is a contact with a unit normal and the closed-form depth,
// never a separation.
TEST(EpaPenetration, PairsTheExpansionCannotResolveStayInContact) {
    const Ball unit_ball(1), half_ball(0.5f), point(0), small_ball(0.001f), small_ball_2(1e-4f), big_ball(2);
    const Capsule long_thin({0, -1, 0}, {0, 1, 0}, 0.001f), short_segment({0, -1e-4f, 0}, {0, 1e-4f, 0}, 0);
    const Cuboid rod(Vector3(1e-6f, 0, 0.5f));
    const Cuboid flat_box(Vector3(0.31779781f, 1.74832976f, 1.12837303f)),
        small_box(Vector3(0.25492534f, 0.351190567f, 0.502960324f));
    const Pose turned_box{Rotation(0.965505838f, -0.206853971f, -0.157866776f, -0.0093810847f),
                          {-0.314172268f, 1.56756496f, 0.0645165443f}};
    struct Case {
        const char* name;
        const SupportMap& s1;
        const SupportMap& s2;
        Pose pos12;
        Real depth;
        Real tolerance;
        Vector3 normal;  // zero: any direction resolves the overlap
    };
    const Case cases[] = {
        // A spherical difference around the origin: all faces are nearly as
        // near as each other, and rounding shows new faces nearer than the
        // one expanded.
        {"concentric balls", unit_ball, half_ball, Pose::identity(), 1.5f, 1e-3f, Vector3::Zero()},
        // Nearly the same, from a small ball: the expansion runs out of
        // iterations.
        {"nearly concentric balls", small_ball_2, big_ball, Pose::from_translation({-1e-4f, -1e-6f, 1e-6f}),
         2 + 1e-4f - std::sqrt(1e-8f + 2e-12f), 1e-4f, Vector3::Zero()},
        {"point in a small ball", point, small_ball, Pose::from_translation({-1e-4f, 1e-4f, 0}),
         0.001f - 1e-4f * std::sqrt(2.0f), 1e-6f, Vector3(-1, 1, 0).normalized()},
        {"segment in a capsule's end", long_thin, short_segment, Pose::from_translation({0, -1, -1e-6f}), 0.000999f,
         1e-6f, {0, 0, -1}},
        // The first faces pass through the origin; rounding puts new faces
        // a hair nearer, which must not end the search at depth zero.
        {"rod in a ball", unit_ball, rod, Pose::from_translation({0, 0.5f, 0}), 0.5f, 1e-4f, {0, 1, 0}},
        // The face of least support distance lies inside the difference;
        // the answer comes from the face on its boundary.
        {"boxes", flat_box, small_box, turned_box, 0.42647f, 1e-4f, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Penetration p = penetrate(c.pos12, c.s1, c.s2);
        EXPECT_NEAR(p.depth, c.depth, c.tolerance);
        EXPECT_NEAR(overlap_along(c.pos12, c.s1, c.s2, p.normal), c.depth, c.tolerance);
        if (c.normal != Vector3::Zero()) expect_near(p.normal, c.normal, 1e-2f);
    }
}

TEST(ContactPfmPfmGjkEpa, DegenerateFeatureShapesStayInContact) {
    struct Case {
        const char* name;
        Triangle tri;
        Cuboid box;
        Pose pos12;
        Vector3 normal;
    };
    const Case cases[] = {
        // A triangle touching a box face with one vertex: the expansion ends
        // on a face with no normal.
        {"vertex on a face", Triangle({0.5f, 0, 0}, {0, 2, 0}, {1, 0, 2}), Cuboid(Vector3(0.5f, 2, 1)),
         Pose::from_translation({-0.5f, 0, 1e-6f}), {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoronoiSimplex3 simplex;
        const GjkOutcome out = contact_pfm_pfm_gjk_epa(c.pos12, c.tri, c.box, 0, simplex, std::nullopt);
        ASSERT_EQ(out.kind, Kind::ClosestPointsFound);
        EXPECT_NEAR(dot(out.point1 - out.point2, out.normal), 0, 1e-5f);
        expect_near(out.normal, c.normal, 1e-5f);
    }
}

// A rope link's core through the top of a cliff whose quads run 60 m along
// the lip, turned 50 degrees about the vertical, where the expansion cannot
// resolve the overlap. The least overlapping direction is the top's normal,
// along which the triangle's support point is any point of its face: the
// witnesses took its far vertex, 30 m from the link.
TEST(ContactPfmPfmGjkEpa, TheWitnessesOfAnUnresolvedOverlapLieWhereTheShapesOverlap) {
    const Segment link({0, -0.125f, 0}, {0, 0.125f, 0});
    const auto cliff = qt::TurnedCliff(50).triangles();
    const Pose pos12{Rotation(0.567632198f, 0.032206852f, -0.259767652f, -0.780562103f),
                     {-0.331405103f, 9.99789906f, -0.280820161f}};
    int overlapping = 0;
    for (const Triangle& tri : cliff) {
        VoronoiSimplex3 simplex;
        const GjkOutcome out = contact_pfm_pfm_gjk_epa(pos12, tri, link, 0.02f, simplex, std::nullopt);
        if (out.kind != Kind::ClosestPointsFound) continue;
        VoronoiSimplex3 gjk_simplex;
        gjk_simplex.reset(minkowski_point_from_shapes(pos12, tri, link, pos12.translation.normalized()));
        if (gjk_closest_points(pos12, tri, link, 0.02f, true, gjk_simplex).kind == Kind::Overlapping) ++overlapping;
        EXPECT_LT(norm(out.point1 - pos12.translation), 0.2f);
        EXPECT_LT(norm(out.point2 - pos12.translation), 0.2f);
    }
    EXPECT_GT(overlapping, 0);
}

// A rope link on the lip of a cliff 100 m along it, turned 45 degrees about
// the vertical: the top's triangle whose edge is the lip, and the link's core
// as a step left them, the search seeded with the last normal. GJK stalls on
// the lip's edge and answers with the simplex before the stall, whose
// witnesses came out at the lip's far end, 50 m from the link: the simplex
// had kept a face through its last point and then an edge of it, and read
// its earlier points from the wrong slots. The push there spun the rope at
// 4e5 rad/s.
TEST(ContactPfmPfmGjkEpa, TheWitnessesOfALinkOnTheLipOfALongTurnedCliffLieAtTheLink) {
    const auto f = [](const char* hex) { return Real(std::strtod(hex, nullptr)); };
    const Triangle top(Vector3(f("-0x1.2bd032p+5"), 10, f("-0x1.09df46p+5")),
                       Vector3(f("-0x1.1ad7bcp+5"), 10, f("-0x1.1ad7bcp+5")),
                       Vector3(f("0x1.1ad7bcp+5"), 10, f("0x1.1ad7bcp+5")));
    const Segment core({0, -0.05f, 0}, {0, 0.05f, 0});
    const Pose pos12{Rotation(f("0x1.b286c8p-1"), f("0x1.1520f6p-3"), f("0x1.69be06p-2"), f("0x1.7a8112p-2")),
                     {f("0x1.3e797ep-7"), f("0x1.40178ep+3"), f("0x1.683ed2p-8")}};
    VoronoiSimplex3 simplex;
    const GjkOutcome out = contact_pfm_pfm_gjk_epa(pos12, top, core, 0.015f, simplex,
                                                   Vector3(0.491f, 0.720f, -0.491f).normalized());
    ASSERT_EQ(out.kind, Kind::ClosestPointsFound);
    EXPECT_LT(norm(out.point1 - pos12.translation), 0.06f);
    EXPECT_LT(norm(out.point2 - pos12.translation), 0.06f);
    // 4 mm apart across the lip's edge, along the normal.
    EXPECT_NEAR(dot(out.point2 - out.point1, out.normal), norm(out.point2 - out.point1), 1e-4f);
}

TEST(ContactPfmPfmGjkEpa, ThinPlatesTouchingAcrossATurnedPlane) {
    // Initial faces lie behind the origin by rounding.
    const Cuboid chip(Vector3(1e-4f, 1e-4f, 1e-6f)), sheet(Vector3(1, 1, 0));
    const Pose pos12{Rotation(0.923879504f, 0.382683456f, 0, 0), {1e-6f, 1e-4f, -1e-6f}};
    qt::Vec3d axis;
    const double expected = qt::box_box_depth(qt::BoxD(chip.half_extents, Pose::identity()),
                                              qt::BoxD(sheet.half_extents, pos12), &axis);
    VoronoiSimplex3 simplex;
    const GjkOutcome out = contact_pfm_pfm_gjk_epa(pos12, chip, sheet, 0, simplex, std::nullopt);
    ASSERT_EQ(out.kind, Kind::ClosestPointsFound);
    EXPECT_NEAR(dot(out.point1 - out.point2, out.normal), expected, 1e-6);
    EXPECT_NEAR(std::abs(dot(out.normal, Vector3(0, -0.70710677f, 0.70710677f))), 1, 1e-4f);
}

TEST(ContactPfmPfmGjkEpa, SeparatedPairsKeepTheGjkAnswer) {
    const Cuboid box(Vector3(1, 1, 1));
    const Pose pos12 = Pose::from_translation({3, 0, 0});
    {
        VoronoiSimplex3 simplex;
        const GjkOutcome out = contact_pfm_pfm_gjk_epa(pos12, box, box, 0.5f, simplex, std::nullopt);
        EXPECT_EQ(out.kind, Kind::Separated);
        expect_near(out.normal, {1, 0, 0}, 1e-6f);
    }
    {
        VoronoiSimplex3 simplex;
        const GjkOutcome out = contact_pfm_pfm_gjk_epa(pos12, box, box, 2, simplex, Vector3(0, 1, 0));
        ASSERT_EQ(out.kind, Kind::ClosestPointsFound);
        EXPECT_NEAR(dot(out.point2 - out.point1, out.normal), 1, 1e-5f);
        expect_near(out.normal, {1, 0, 0}, 1e-5f);
    }
}

TEST(EpaFace, CreateProjectsTheOrigin) {
    const std::vector<MinkowskiPoint> v = {MinkowskiPoint::from_supports({-1, -1, 1}, {0, 0, 0}),
                                           MinkowskiPoint::from_supports({3, -1, 1}, {0, 0, 0}),
                                           MinkowskiPoint::from_supports({-1, 3, 1}, {0, 0, 0}),
                                           MinkowskiPoint::from_supports({5, 5, 1}, {0, 0, 0}),
                                           MinkowskiPoint::from_supports({7, 7, 1}, {0, 0, 0})};
    const auto [inside, holds] = EpaFace::create(v, {0, 1, 2}, {4, 5, 6});
    EXPECT_TRUE(holds);
    expect_near(inside.normal, {0, 0, 1}, 1e-6f);
    EXPECT_FLOAT_EQ(inside.origin_coords[0], 0.5f);
    EXPECT_FLOAT_EQ(inside.origin_coords[1], 0.25f);
    EXPECT_FLOAT_EQ(inside.origin_coords[2], 0.25f);
    EXPECT_EQ(inside.adjacent, (std::array<std::size_t, 3>{4, 5, 6}));
    const auto [w1, w2] = inside.witness_points(v);
    expect_near(w1, {0, 0, 1}, 1e-6f);
    EXPECT_EQ(w2, Vector3::Zero());

    const auto [outside, misses] = EpaFace::create(v, {1, 3, 2}, {0, 0, 0});
    EXPECT_FALSE(misses);
    EXPECT_EQ(outside.origin_coords, (std::array<Real, 3>{0, 0, 0}));

    // Collinear points: no normal.
    const auto [flat, on_flat] = EpaFace::create(v, {0, 3, 4}, {0, 0, 0});
    EXPECT_FALSE(on_flat);
    EXPECT_EQ(flat.normal, Vector3::Zero());
}

TEST(EpaFace, NextCounterClockwisePoint) {
    EpaFace f;
    f.vertex_ids = {7, 3, 9};
    EXPECT_EQ(f.next_ccw_point(7), 1u);
    EXPECT_EQ(f.next_ccw_point(3), 2u);
    EXPECT_EQ(f.next_ccw_point(9), 0u);
    EXPECT_EQ(f.next_ccw_point(42), 0u);
}

}  // namespace
}  // namespace corvane::geometry
