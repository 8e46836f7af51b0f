/*
 * Exercises the GJK routines on support-mapped shapes: closest points and their outcome kinds, ray
 * casts, directional distances of a moving shape, and dilated support points. Closest-point
 * distances are compared with closed-form values, a double-precision segment distance, alternating
 * projections for boxes, and the golden-section exact distance, each within an absolute plus a
 * relative tolerance. A local helper seeds the simplex before each loop. A support map that turns
 * infinite must stop the loop on an assertion.
 */
#include "geometry/query/gjk/gjk.hpp"

#include "geometry/query/point/point_tetrahedron.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/segment.hpp"
#include "geometry/shape/triangle.hpp"

#include "geometry/expect_stop.hpp"
#include "geometry/query/exact_distance.hpp"
#include "geometry/query/query_test_support.hpp"
#include "geometry/query/turned_cliff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;
using Kind = GjkOutcome::Kind;

// Seeds the simplex with one Minkowski-difference point taken along the unit direction of pos12's
// translation. It falls back to +x when the shapes share an origin, so a zero vector is never
// divided by its norm. The loop then continues from that simplex, so the reset must come first.
GjkOutcome closest_points(const Pose& pos12, const SupportMap& s1, const SupportMap& s2, Real max_dist, bool exact,
                          VoronoiSimplex3& simplex) {
    const Real t2 = norm_squared(pos12.translation);
    const Vector3 dir = t2 > 0 ? Vector3(pos12.translation / std::sqrt(t2)) : Vector3(1, 0, 0);
    simplex.reset(minkowski_point_from_shapes(pos12, s1, s2, dir));
    return gjk_closest_points(pos12, s1, s2, max_dist, exact, simplex);
}

// Distance reported by the witness points, checked against the normal.
Real witnessed_distance(const GjkOutcome& out) {
    // The gap between witnesses must equal the normal times its own projection d, that is, lie
    // along the normal, and the normal must be unit length; d is then the separation measured
    // along it.
    const Vector3 gap = out.point2 - out.point1;
    const Real d = dot(gap, out.normal);
    expect_near(gap, out.normal * d, 1e-4f);
    EXPECT_NEAR(norm(out.normal), 1, 1e-5f);
    return d;
}

Capsule capsule_y(Real half_height, Real radius) { return {{0, -half_height, 0}, {0, half_height, 0}, radius}; }

TEST(GjkClosestPoints, DistancesOfSimplePairs) {
    const Ball ball1(1), ball05(0.5f), ball025(0.25f);
    const Cuboid unit(Vector3(1, 1, 1)), half(Vector3(0.5f, 0.5f, 0.5f));
    const Capsule cap = capsule_y(1, 0.2f), fat = capsule_y(1, 0.5f);
    const Cylinder cyl(1, 0.5f);
    const Triangle tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Turning about z by a half pi lays capsule 2's axis along x, crossing capsule 1's axis 2
    // apart in z, so the capsules are 2 - 0.2 - 0.2 = 1.6 apart.
    const Pose along_x{qt::about({0, 0, 1}, kHalfPi), {0, 0, 2}};
    struct Case {
        const char* name;
        const SupportMap& s1;
        const SupportMap& s2;
        Pose pos12;
        Real distance;
    };
    // Worked values: for boxes edge, x and y each leave 3 - 1 - 0.5 = 1.5, hence 1.5 sqrt 2. For
    // capsule ball, the axis point (0, 1, 0) is sqrt 8 from (2, 3, 0), less radii 0.5 and 0.25.
    // For cylinder rim, the rim point (0.5, 1, 0) is sqrt 3.25 from (2, 2, 0).
    const Case cases[] = {
        {"balls", ball1, ball05, Pose::from_translation({3, 0, 0}), 1.5f},
        {"balls oblique", ball1, ball1, Pose::from_translation({1, 2, 2}), 1},
        {"boxes face", unit, half, Pose::from_translation({3, 0, 0}), 1.5f},
        {"boxes edge", unit, half, Pose::from_translation({3, 3, 0}), 1.5f * std::sqrt(2.0f)},
        {"boxes corner", unit, half, Pose::from_translation({-3, 3, -3}), 1.5f * std::sqrt(3.0f)},
        {"crossed capsules", cap, cap, along_x, 1.6f},
        {"capsule ball", fat, ball025, Pose::from_translation({2, 3, 0}), std::sqrt(8.0f) - 0.75f},
        {"cylinder side", cyl, ball05, Pose::from_translation({2, 0, 0}), 1},
        {"cylinder cap", cyl, ball05, Pose::from_translation({0, 3, 0}), 1.5f},
        {"cylinder rim", cyl, ball05, Pose::from_translation({2, 2, 0}), std::sqrt(3.25f) - 0.5f},
        {"triangle", tri, ball05, Pose::from_translation({0.2f, 0.2f, 2}), 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoronoiSimplex3 simplex;
        // A limit of 100 lies far beyond every case's distance and exact is set, so each case must
        // end in ClosestPointsFound.
        const GjkOutcome out = closest_points(c.pos12, c.s1, c.s2, 100, true, simplex);
        ASSERT_EQ(out.kind, Kind::ClosestPointsFound);
        EXPECT_NEAR(witnessed_distance(out), c.distance, 1.2e-3f * c.distance + 1e-5f);
    }
}

TEST(GjkClosestPoints, RandomCapsulesMatchTheSegmentDistance) {
    qt::Random rng(21);
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        const Capsule c1 = capsule_y(rng.uniform(0, 1), rng.uniform(0.01f, 0.3f));
        const Capsule c2 = capsule_y(rng.uniform(0, 1), rng.uniform(0.01f, 0.3f));
        const Pose pos12 = rng.pose(2);
        // Capsule 2's axis carried into shape 1's frame, so the reference is the axis-to-axis
        // distance less both radii.
        const Segment s2 = c2.segment.transform_by(pos12);
        const double expected =
            qt::segment_segment_distance(to_d(c1.segment.a), to_d(c1.segment.b), to_d(s2.a), to_d(s2.b)) -
            c1.radius - c2.radius;
        // Pairs under 1 cm apart are skipped, and overlapping pairs come out negative so they are
        // skipped too; the final check needs more than 100 of the 400 to remain.
        if (expected < 1e-2) continue;
        ++compared;
        VoronoiSimplex3 simplex;
        const GjkOutcome out = closest_points(pos12, c1, c2, 100, true, simplex);
        ASSERT_EQ(out.kind, Kind::ClosestPointsFound) << "case " << i;
        // Curved shapes, on the whole capsules: within 10 um and 1e-4 of the
        // distance (the loop used to stop a thousandth of it, or 1 mm, short).
        EXPECT_NEAR(witnessed_distance(out), expected, 1e-5 + 1e-4 * expected) << "case " << i;
    }
    EXPECT_GT(compared, 100);
}

// Rope-link sizes: a 5 mm capsule and cylinder against a box and a triangle,
// millimetres apart, against the exact distance. A new support point used to
// be refused within about 1 mm of the last one, which stopped the loop
// after a step or two on a shape this small.
TEST(GjkClosestPoints, SmallRoundShapesAgainstTheExactDistance) {
    const Capsule link = capsule_y(0.01f, 0.005f);
    const Cylinder peg(0.01f, 0.005f);
    const Cuboid box(Vector3(0.02f, 0.01f, 0.03f));
    const Triangle tri({-0.02f, 0, -0.02f}, {0.03f, 0.001f, -0.01f}, {0, -0.002f, 0.03f});
    qt::Random rng(33);
    // Each of the capsule and cylinder meets each of the box and triangle, at 20 random poses
    // apiece.
    for (const Shape* round : {static_cast<const Shape*>(&link), static_cast<const Shape*>(&peg)}) {
        for (const Shape* flat : {static_cast<const Shape*>(&box), static_cast<const Shape*>(&tri)}) {
            for (int i = 0; i < 20; ++i) {
                Vector3 dir = rng.vector(-1, 1);
                while (dir.squaredNorm() < 0.1f) dir = rng.vector(-1, 1);
                const Pose pos12{rng.rotation(), dir.normalized() * rng.uniform(0.02f, 0.05f)};
                const double expected = exact::distance(*round, *flat, pos12);
                // Overlaps give an exact distance of 0, and anything under 0.1 mm is skipped; the
                // limit of 1 below stays far above these offsets.
                if (expected < 1e-4) continue;
                VoronoiSimplex3 simplex;
                const GjkOutcome out =
                    closest_points(pos12, *round->as_support_map(), *flat->as_support_map(), 1, true, simplex);
                ASSERT_EQ(out.kind, Kind::ClosestPointsFound);
                EXPECT_NEAR(norm(out.point2 - out.point1), expected, 1e-5 + 1e-4 * expected)
                    << int(round->shape_type()) << " against " << int(flat->shape_type()) << ", case " << i;
            }
        }
    }
}

// The triangles of a cliff's top and of the face under its lip, each half of
// a quad 60 m along the lip and turned about the vertical, and a rope link's
// core millimetres from the lip. Coordinates tens of metres out round by
// micrometres, more than the loop's fixed tolerances: a support point the
// simplex already held was added again, closed a flat tetrahedron around
// the origin and read as an overlap, and the link got a contact at the
// triangle's far vertex.
TEST(GjkClosestPoints, ALinkBesideTheLipOfALongTurnedCliffGetsTheExactDistance) {
    const Segment link({0, -0.125f, 0}, {0, 0.125f, 0});
    qt::Random rng(59);
    int compared = 0;
    for (const double turn_deg : {-31.0, 10.0, 45.0}) {
        const qt::TurnedCliff turned(turn_deg);
        const auto cliff = turned.triangles();
        for (int i = 0; i < 300; ++i) {
            const Pose pos12{rng.rotation(), turned.at(rng.uniform(-0.2f, 0.2f), 10 + rng.uniform(-0.2f, 0.2f),
                                                       rng.uniform(-1, 1))};
            for (const Triangle& tri : cliff) {
                // exact::distance needs the round shape at the origin, while the loop below takes
                // the triangle as shape 1. So the link becomes a zero-radius capsule and the
                // triangle is placed by the inverse pose.
                const double expected = exact::distance(Capsule(link.a, link.b, 0), tri, pos12.inverse());
                if (expected < 1e-3 || expected > 0.05) continue;
                ++compared;
                VoronoiSimplex3 simplex;
                const GjkOutcome out = closest_points(pos12, tri, link, 0.1f, true, simplex);
                ASSERT_EQ(out.kind, Kind::ClosestPointsFound) << turn_deg << " degrees, case " << i;
                EXPECT_NEAR(norm(out.point2 - out.point1), expected, 2e-5) << turn_deg << " degrees, case " << i;
                // The witness on the triangle lies where the link is.
                EXPECT_LT(norm(out.point1 - pos12.translation), 0.2f) << turn_deg << " degrees, case " << i;
            }
        }
    }
    // More than 200 link-triangle pairs must fall in the compared band of 1 mm to 5 cm, so the
    // skips cannot empty the test.
    EXPECT_GT(compared, 200);
}

// Metre-sized capsules and cylinders a few millimetres to decimetres from a
// box, their closest features nearly parallel: a cap's rim or a side over a
// face. -proj, rounded from coordinates metres from the origin, tilts the
// search direction, and the loop used to stop 50 to 330 um short (the rim,
// the two capsules a few millimetres off). Along the sharper direction the
// distance can still stay flat in f32 for an iteration, or rounding can
// close a flat tetrahedron around the origin: the other two cases stopped
// up to 700 um short that way. Both seeds, as the dispatcher and the
// manifold generators start the loop.
TEST(GjkClosestPoints, NearlyParallelFeaturesOfLargeRoundShapesAgainstTheExactDistance) {
    struct Case {
        const char* name;
        bool cylinder;
        Real half_height, radius;
        Vector3 box_half_extents;
        Rotation rotation;
        Vector3 translation;
    } cases[] = {
        {"a cylinder's rim over a face, 0.1 m", true, 0.665011406f, 1.06157124f,
         {1.34098959f, 4.58334017f, 2.30950284f}, {0.54096508f, 0.675664246f, -0.440101415f, 0.239050746f},
         {2.36393404f, -3.35374975f, -0.855045915f}},
        {"a cylinder's side over a face, 5.4 m", true, 7.3842268f, 3.10467291f,
         {9.43479824f, 5.7522006f, 9.23766422f}, {0.116955765f, -0.629936397f, -0.14863579f, -0.7532655f},
         {13.9030037f, -8.33114052f, -15.6388092f}},
        {"a capsule 0.16 m from a face", false, 1.53668439f, 1.37769151f,
         {6.91629839f, 4.92708492f, 7.40842581f}, {0.516222894f, 0.0711896941f, 0.502554417f, -0.689844191f},
         {4.79437017f, -12.2543764f, -2.65911102f}},
        {"a capsule 3.4 mm from a face", false, 1.103508f, 1.34464538f, {3.03198218f, 9.39624405f, 8.54081821f},
         {0.833533585f, -0.0426026992f, -0.0288207587f, -0.550069273f}, {4.21572113f, 8.45581245f, 7.2320056f}},
        {"a long capsule 2.9 mm from a face", false, 18.1292953f, 6.80752993f,
         {3.08028507f, 5.3219471f, 11.6573486f}, {0.958399355f, 0.0187476557f, 0.0508115552f, 0.280245274f},
         {12.5041065f, 11.2050562f, 1.45786083f}},
    };
    for (const Case& c : cases) {
        const Capsule capsule = capsule_y(c.half_height, c.radius);
        const Cylinder cylinder(c.half_height, c.radius);
        const Shape& round = c.cylinder ? static_cast<const Shape&>(cylinder) : capsule;
        const Cuboid box(c.box_half_extents);
        const Pose pos12{c.rotation, c.translation};
        const double expected = exact::distance(round, box, pos12);
        // Seed +1 starts from the support along pos12's direction, as closest_points does, and -1
        // from the opposite direction.
        for (const Real seed : {Real(1), Real(-1)}) {
            VoronoiSimplex3 simplex;
            simplex.reset(minkowski_point_from_shapes(pos12, *round.as_support_map(), box,
                                                      pos12.translation * seed / norm(pos12.translation)));
            // kMaxReal as the limit, so only convergence can end the loop, never the distance
            // limit.
            const GjkOutcome out = gjk_closest_points(pos12, *round.as_support_map(), box, kMaxReal, true, simplex);
            ASSERT_EQ(out.kind, Kind::ClosestPointsFound) << c.name;
            EXPECT_NEAR(norm(out.point2 - out.point1), expected, 1e-5 + 1e-4 * expected)
                << c.name << ", seed " << seed;
        }
    }
}

TEST(GjkClosestPoints, RandomBoxesMatchAlternatingProjections) {
    qt::Random rng(8);
    int compared = 0;
    for (int i = 0; i < 150; ++i) {
        const Vector3 h1 = rng.vector(0.05f, 1), h2 = rng.vector(0.05f, 1);
        const Pose pos12 = rng.pose(3);
        const double expected =
            qt::box_box_distance(qt::BoxD(h1, Pose::identity()), qt::BoxD(h2, pos12));
        if (expected < 1e-2) continue;
        ++compared;
        VoronoiSimplex3 simplex;
        const GjkOutcome out = closest_points(pos12, Cuboid(h1), Cuboid(h2), 100, true, simplex);
        ASSERT_EQ(out.kind, Kind::ClosestPointsFound) << "case " << i;
        // The tolerance is tighter than for the round shapes, 1e-5 relative plus 1e-6, and
        // witnessed_distance also checks the normal.
        EXPECT_NEAR(witnessed_distance(out), expected, 1e-5 * expected + 1e-6) << "case " << i;
    }
    EXPECT_GT(compared, 50);
}

TEST(GjkClosestPoints, OutcomesByDistanceLimit) {
    const Ball b1(1), b2(0.5f);
    const Pose pos12 = Pose::from_translation({0, 3, 4});  // distance 3.5
    struct Case {
        Real max_dist;
        bool exact;
        Kind kind;
    };
    // The centres are (0, 3, 4) apart, a length of 5, so the separation is 5 - 1 - 0.5 = 3.5. A
    // limit of 1 gives Separated either way; a limit of 4 gives WithinMargin without exact and
    // ClosestPointsFound with it.
    const Case cases[] = {
        {1, false, Kind::Separated},
        {1, true, Kind::Separated},
        {4, false, Kind::WithinMargin},
        {4, true, Kind::ClosestPointsFound},
    };
    for (const Case& c : cases) {
        VoronoiSimplex3 simplex;
        const GjkOutcome out = closest_points(pos12, b1, b2, c.max_dist, c.exact, simplex);
        ASSERT_EQ(out.kind, c.kind) << c.max_dist << " " << c.exact;
        // Every direction points from shape 1 toward shape 2.
        expect_near(out.normal, {0, 0.6f, 0.8f}, 1e-3f);
        if (c.kind == Kind::ClosestPointsFound) {
            EXPECT_NEAR(witnessed_distance(out), 3.5f, 1e-3f);
        } else {
            // Outcomes other than ClosestPointsFound leave both witnesses at zero, while still
            // giving the normal (0, 3, 4) / 5.
            EXPECT_EQ(out.point1, Vector3::Zero());
            EXPECT_EQ(out.point2, Vector3::Zero());
        }
    }
}

TEST(GjkClosestPoints, OverlapLeavesASimplexHoldingTheOrigin) {
    qt::Random rng(4);
    for (int i = 0; i < 200; ++i) {
        const Cuboid c1(rng.vector(0.2f, 1)), c2(rng.vector(0.2f, 1));
        // Half extents of at least 0.2 and offsets within 0.2 per axis put shape 2's origin inside
        // box 1, so every pose overlaps.
        const Pose pos12{rng.rotation(), rng.vector(-0.2f, 0.2f)};
        VoronoiSimplex3 s;
        ASSERT_EQ(closest_points(pos12, c1, c2, 0, true, s).kind, Kind::Overlapping);
        const Vector3 o = Vector3::Zero();
        // On overlap the origin must be held by the simplex: strictly inside a tetrahedron, or
        // within the GJK tolerance of a triangle or of a smaller simplex's closest point.
        switch (s.dim) {
        case 3: {
            const auto [proj, loc] = project_point_on_tetrahedron_with_location(
                s.point(0).point, s.point(1).point, s.point(2).point, s.point(3).point, o);
            EXPECT_TRUE(proj.is_inside);
            break;
        }
        case 2: {
            const auto [proj, loc] = project_point_on_triangle_with_location(s.point(0).point, s.point(1).point,
                                                                             s.point(2).point, o, true);
            EXPECT_LE(norm_squared(proj.point), kGjkToleranceSquared);
            break;
        }
        default: {
            // The reduction runs on a copy, leaving s as the loop returned it.
            VoronoiSimplex3 copy = s;
            EXPECT_LE(norm_squared(copy.reduce_towards_origin()), kGjkToleranceSquared);
        }
        }
    }
}

TEST(GjkClosestPoints, DegenerateShapesTerminate) {
    const Ball point(0);
    const Capsule dot_capsule({1, 1, 1}, {1, 1, 1}, 0);  // a single point
    const Triangle flat({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    const Triangle one_point({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    const Cuboid unit(Vector3(1, 1, 1));
    const Cuboid plate(Vector3(1, 0, 1));
    struct Case {
        const char* name;
        const SupportMap& s1;
        const SupportMap& s2;
        Vector3 t;
        Kind kind;
        Real distance;
    };
    // The zero-length segment sits at (1, 1, 1) + (2, 0, 0) = (3, 1, 1), which is 2 beyond the
    // box's x face; with (-1.5, -1.5, -1.5) it lands at (-0.5, -0.5, -0.5), inside. The collinear
    // triangle spans x from 0 to 2, so the ball at (1.5, 2, 0) is 2 - 0.5 away.
    const Case cases[] = {
        {"coincident points", point, point, {0, 0, 0}, Kind::Overlapping, 0},
        {"two points", point, point, {0, 0, 1}, Kind::ClosestPointsFound, 1},
        {"zero-length segment to box", unit, dot_capsule, {2, 0, 0}, Kind::ClosestPointsFound, 2},
        {"zero-length segment in box", unit, dot_capsule, {-1.5f, -1.5f, -1.5f}, Kind::Overlapping, 0},
        {"collinear triangle to ball", flat, Ball(0.5f), {1.5f, 2, 0}, Kind::ClosestPointsFound, 1.5f},
        {"point triangle to box", one_point, unit, {0, 0, 3}, Kind::ClosestPointsFound, 2},
        {"flat box on flat box", plate, plate, {0.5f, 0, 0.5f}, Kind::Overlapping, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoronoiSimplex3 simplex;
        const GjkOutcome out = closest_points(Pose::from_translation(c.t), c.s1, c.s2, 100, true, simplex);
        ASSERT_EQ(out.kind, c.kind);
        if (c.kind == Kind::ClosestPointsFound) {
            // Overlapping cases check only the kind; the absolute term here is 1e-4 rather than
            // 1e-5.
            EXPECT_NEAR(witnessed_distance(out), c.distance, 1.2e-3f * c.distance + 1e-4f);
        }
    }
}

// A support map that answers a finite point once and infinity afterwards.
class TurnsInfinite final : public SupportMap {
public:
    // The first call gives the unit direction, and every later call a vector of infinities; calls_
    // is mutable because support queries are const.
    Vector3 local_support_point(const Vector3& dir) const override {
        return calls_++ == 0 ? Vector3(dir.normalized()) : Vector3::Constant(std::numeric_limits<Real>::infinity());
    }
    Vector3 local_support_point_unit(const Vector3& dir) const override { return local_support_point(dir); }

private:
    mutable int calls_ = 0;
};

TEST(GjkClosestPoints, InfiniteSupportStops) {
    const TurnsInfinite bad;
    const Ball ball(1);
    VoronoiSimplex3 simplex;
    // The loop must stop on its assertion that min_bound is finite, rather than run on or return
    // an outcome.
    EXPECT_STOPS_WITH(closest_points(Pose::from_translation({5, 0, 0}), bad, ball, 100, true, simplex),
                      "assertion failed: min_bound.is_finite()");
}

TEST(GjkRayCast, HitsMissesAndInsideStarts) {
    const Ball ball(1);
    const Cuboid box(Vector3(1, 1, 1));
    const Capsule cap = capsule_y(1, 0.5f);
    struct Case {
        const char* name;
        const SupportMap& shape;
        Ray ray;
        Real max_time;
        bool hit;
        Real time;
        Vector3 normal;
    };
    // Times are in units of the direction. The ball ray from x -5 at speed 2 reaches x -1 at time
    // 2, and the cap's top at y 1.5 is 2.5 away at speed 0.5, so time 5. Starting inside gives
    // time 0 and a normal against the direction. The direction 1e-8 would reach the ball at time
    // 4e8, within 1e12, yet must count as no hit.
    const Case cases[] = {
        {"ball", ball, {{-5, 0, 0}, {2, 0, 0}}, 10, true, 2, {-1, 0, 0}},
        {"box", box, {{0, -3, 0}, {0, 1, 0}}, 10, true, 2, {0, -1, 0}},
        {"capsule side", cap, {{3, 0.5f, 0}, {-1, 0, 0}}, 10, true, 2.5f, {1, 0, 0}},
        {"capsule cap", cap, {{0, 4, 0}, {0, -0.5f, 0}}, 10, true, 5, {0, 1, 0}},
        {"starts inside", box, {{0.5f, 0, 0}, {0, 0, 3}}, 10, true, 0, {0, 0, -1}},
        {"points away", ball, {{-5, 0, 0}, {-1, 0, 0}}, 10, false, 0, {}},
        {"passes by", ball, {{-5, 2, 0}, {1, 0, 0}}, 10, false, 0, {}},
        {"too far", ball, {{-5, 0, 0}, {2, 0, 0}}, 1.5f, false, 0, {}},
        {"zero direction", ball, {{-5, 0, 0}, {0, 0, 0}}, 10, false, 0, {}},
        {"negligible direction", ball, {{-5, 0, 0}, {1e-8f, 0, 0}}, 1e12f, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoronoiSimplex3 simplex;
        const auto hit = gjk_ray_cast(Pose::identity(), c.shape, c.ray, c.max_time, simplex);
        ASSERT_EQ(hit.has_value(), c.hit);
        if (!hit) continue;
        EXPECT_NEAR(hit->first, c.time, 1e-3f);
        expect_near(hit->second, c.normal, 1e-3f);
    }
}

TEST(GjkDirectionalDistance, TimeNormalAndWitnesses) {
    const Ball b1(1), b05(0.5f);
    {
        // Shape 2 at (5, 0, 0) moving along -x touches when its centre is at 2.
        VoronoiSimplex3 s;
        // Shape 2 closes a gap of 5 - 1 - 1 = 3 at speed 2, so the time is 1.5. witness2 at (4, 0,
        // 0) is its touching point where it starts, in shape 1's frame.
        const auto d = gjk_directional_distance(Pose::from_translation({5, 0, 0}), b1, b1, {-2, 0, 0}, s);
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->time, 1.5f, 1e-3f);
        expect_near(d->normal, {1, 0, 0}, 1e-3f);
        expect_near(d->witness1, {1, 0, 0}, 1e-3f);
        expect_near(d->witness2, {4, 0, 0}, 1e-3f);
    }
    {
        // A ball of 0.5 grown by 0.5 answers as the unit ball.
        VoronoiSimplex3 s;
        // The grown ball answers as radius 1, so the gap of 3 at speed 1 takes time 3, and
        // witness1 lies on the grown surface.
        const auto d = gjk_directional_distance_dilated(Pose::from_translation({5, 0, 0}), DilatedSupportMap{b05, 0.5f},
                                                        b1, {-1, 0, 0}, s);
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->time, 3, 1e-3f);
        expect_near(d->witness1, {1, 0, 0}, 1e-3f);
    }
    {
        VoronoiSimplex3 s;
        // Centres 1 apart with radii 1 already overlap: time 0, both witnesses zero, and the
        // normal still along the translation.
        const auto d = gjk_directional_distance(Pose::from_translation({1, 0, 0}), b1, b1, {-1, 0, 0}, s);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->time, 0);
        EXPECT_EQ(d->witness1, Vector3::Zero());
        EXPECT_EQ(d->witness2, Vector3::Zero());
        expect_near(d->normal, {1, 0, 0}, 1e-6f);
    }
    {
        VoronoiSimplex3 s;
        EXPECT_FALSE(gjk_directional_distance(Pose::from_translation({5, 0, 0}), b1, b1, {1, 0, 0}, s));
    }
}

TEST(DilatedSupportPoint, PosedAndGrown) {
    const Segment seg({0, -1, 0}, {0, 1, 0});
    const Pose pose{qt::about({0, 0, 1}, kHalfPi), {1, 2, 3}};
    // Seen from the segment's frame +x is -y: end a, grown by 0.5 along -y.
    expect_near(dilated_support_point(DilatedSupportMap{seg, 0.5f}, pose, {3, 0, 0}), {2.5f, 2, 3}, 1e-6f);
    const Ball ball(1);
    // A turn about z leaves -z unchanged. The support (0, 0, -1), grown by 0.5 and moved by (1, 2,
    // 3), gives (1, 2, 1.5); the direction's length of 2 does not scale it.
    expect_near(dilated_support_point(DilatedSupportMap{ball, 0.5f}, pose, {0, 0, -2}), {1, 2, 1.5f}, 1e-6f);
}

}  // namespace
}  // namespace corvane::geometry
