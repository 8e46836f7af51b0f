// Queries between a composite shape and another shape: meshes through the
// dispatcher in both orders, a compound of posed parts for the part frames,
// and the walks' handling of parts that the dispatcher cannot answer.
#include "compound_fixture.hpp"
#include "dispatcher_fixtures.hpp"
#include "geometry/expect_stop.hpp"
#include "geometry/query/composite/composite_shape_queries.hpp"
#include "geometry/query/nonlinear/nonlinear_shape_cast.hpp"
#include "query_test_support.hpp"
#include "geometry/shape/trimesh_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace corvane::geometry {
namespace {

using qt::expect_near;

// Shared by the tests; both the composite functions and the dispatcher's own methods are run
// against it.
const DefaultQueryDispatcher kDispatcher;
// Linear casts march by GJK, which stops within its relative tolerance.
constexpr Real kCastTolerance = 1e-3f;

using qt::Compound;

// A dispatcher without a single routine.
class RefusingDispatcher final : public QueryDispatcher {
public:
    // Every method answers Unsupported, so the composite walks below get no answer for any part,
    // showing how each query treats refused parts.
    QueryResult<bool> intersection_test(const Pose&, const Shape&, const Shape&) const override { return Unsupported{}; }
    QueryResult<Real> distance(const Pose&, const Shape&, const Shape&) const override { return Unsupported{}; }
    QueryResult<std::optional<Contact>> contact(const Pose&, const Shape&, const Shape&, Real) const override {
        return Unsupported{};
    }
    QueryResult<ClosestPoints> closest_points(const Pose&, const Shape&, const Shape&, Real) const override {
        return Unsupported{};
    }
    QueryResult<std::optional<ShapeCastResult>> shape_cast(const Pose&, const Vector3&, const Shape&, const Shape&,
                                                           const ShapeCastSettings&) const override {
        return Unsupported{};
    }
    QueryResult<std::optional<ShapeCastResult>> nonlinear_shape_cast(const ShapeMotion&, const Shape&,
                                                                     const ShapeMotion&, const Shape&, Real, Real,
                                                                     bool) const override {
        return Unsupported{};
    }
};

// Part 0: a cuboid at (-2, 0, 0). Part 1: the same cuboid at (2, 0, 0) turned
// a quarter about z, so in the compound's frame it spans x in [1.8, 2.2],
// y in [-0.5, 0.5], z in [-0.3, 0.3], and its own +x axis points along +y.
Compound two_posts() {
    const Cuboid post(Vector3(0.5f, 0.2f, 0.3f));
    // In the compound's frame the turned post's top face lies at y = 0.5, and part 0 sits 4 away
    // along x, far from every probe below.
    return Compound({{Pose::from_translation(Vector3(-2, 0, 0)), post},
                     {Pose{qt::about(Vector3::UnitZ(), kHalfPi), Vector3(2, 0, 0)}, post}});
}

TEST(CompositeShapeQueries, PartPosesCarryResultsIntoTheCompoundsFrame) {
    const Compound posts = two_posts();
    const Ball ball(0.25f);
    // The ball hovers 0.25 above the turned post's top face.
    const Pose above = Pose::from_translation(Vector3(2, 1, 0));

    // The ball's centre is 1 above the face at y = 0.5, so the gap is 1 - 0.5 - 0.25 = 0.25; at y
    // = 0.7 the ball reaches down to 0.45 and overlaps.
    EXPECT_NEAR(distance_composite_shape_shape(kDispatcher, above, posts, ball), 0.25f, 1e-6f);
    EXPECT_FALSE(intersection_test_composite_shape_shape(kDispatcher, above, posts, ball));
    EXPECT_TRUE(intersection_test_composite_shape_shape(kDispatcher, Pose::from_translation(Vector3(2, 0.7f, 0)),
                                                        posts, ball));

    // point1 and normal1 are given in the compound's frame on the turned post's face, while point2
    // and normal2 are in the ball's own frame, hence (0, -0.25, 0).
    const std::optional<Contact> c = contact_composite_shape_shape(kDispatcher, above, posts, ball, 0.5f);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, 0.25f, 1e-6f);
    expect_near(c->point1, Vector3(2, 0.5f, 0), 1e-5f);
    expect_near(c->normal1, Vector3::UnitY(), 1e-5f);
    expect_near(c->point2, Vector3(0, -0.25f, 0), 1e-5f);
    expect_near(c->normal2, -Vector3::UnitY(), 1e-5f);

    const ClosestPoints cp = closest_points_composite_shape_shape(kDispatcher, above, posts, ball, 1.0f);
    ASSERT_EQ(cp.kind, ClosestPoints::Kind::WithinMargin);
    expect_near(cp.point1, Vector3(2, 0.5f, 0), 1e-5f);
    expect_near(cp.point2, Vector3(0, -0.25f, 0), 1e-5f);

    // Falling along -y in the compound's frame is along -x in the turned
    // post's own frame.
    const ShapeCastSettings settings{10.0f, 0.0f, false, false};
    // Moving at unit speed along -y closes the 0.25 gap at time 0.25.
    const std::optional<ShapeCastResult> hit =
        shape_cast_composite_shape_shape(kDispatcher, above, Vector3(0, -1, 0), posts, ball, settings);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 0.25f, kCastTolerance);
    expect_near(hit->witness1, Vector3(2, 0.5f, 0), kCastTolerance);
    expect_near(hit->normal1, Vector3::UnitY(), kCastTolerance);

    // The ball's motion starts at `above` and carries a -y vector; the expected time 0.25 matches
    // the linear cast, the same gap closed at unit speed.
    const std::optional<ShapeCastResult> nl = nonlinear_shape_cast_composite_shape_shape(
        kDispatcher, ShapeMotion::identity(), posts, ShapeMotion{above, Vector3::Zero(), Vector3(0, -1, 0), Vector3::Zero()},
        ball, ball.local_bounding_sphere(), 0.0f, 2.0f, true);
    ASSERT_TRUE(nl.has_value());
    EXPECT_NEAR(nl->time_of_impact, 0.25f, 1e-5f);
    expect_near(nl->witness1, Vector3(2, 0.5f, 0), kCastTolerance);
    expect_near(nl->normal1, Vector3::UnitY(), kCastTolerance);
}

TEST(CompositeShapeQueries, TheCompositeSecondReadsInTheCallersOrder) {
    const Compound posts = two_posts();
    const Ball ball(0.25f);
    // The compound seen from the ball: its turned post's top face is 0.75 below.
    const Pose posts_from_ball = Pose::from_translation(Vector3(-2, -1, 0));
    // With the compound second, point1 and normal1 belong to the ball in its own frame, and point2
    // and normal2 to the compound in its frame, mirroring the previous test.
    const std::optional<Contact> c = contact_shape_composite_shape(kDispatcher, posts_from_ball, ball, posts, 0.5f);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, 0.25f, 1e-6f);
    expect_near(c->point1, Vector3(0, -0.25f, 0), 1e-5f);
    expect_near(c->normal1, -Vector3::UnitY(), 1e-5f);
    expect_near(c->point2, Vector3(2, 0.5f, 0), 1e-5f);
    expect_near(c->normal2, Vector3::UnitY(), 1e-5f);

    const ClosestPoints cp = closest_points_shape_composite_shape(kDispatcher, posts_from_ball, ball, posts, 1.0f);
    ASSERT_EQ(cp.kind, ClosestPoints::Kind::WithinMargin);
    expect_near(cp.point1, Vector3(0, -0.25f, 0), 1e-5f);
    expect_near(cp.point2, Vector3(2, 0.5f, 0), 1e-5f);

    // The compound rises toward the ball at 2 per unit time.
    const ShapeCastSettings settings{10.0f, 0.0f, false, false};
    // The 0.25 gap closed at speed 2 gives time 0.125.
    const std::optional<ShapeCastResult> hit =
        shape_cast_shape_composite_shape(kDispatcher, posts_from_ball, Vector3(0, 2, 0), ball, posts, settings);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 0.125f, kCastTolerance);
    expect_near(hit->witness1, Vector3(0, -0.25f, 0), kCastTolerance);
    expect_near(hit->witness2, Vector3(2, 0.5f, 0), kCastTolerance);
    expect_near(hit->normal2, Vector3::UnitY(), kCastTolerance);
}

TEST(CompositeShapeQueries, PartsTheDispatcherCannotAnswerAreSkipped) {
    const Compound posts = two_posts();
    const Ball ball(0.25f);
    const RefusingDispatcher refusing;
    // At y = 0.6 the ball reaches down to 0.35 and overlaps the post's top at 0.5. Yet with every
    // part refused, each query reports nothing found: false, no contact, Disjoint and no hit.
    const Pose on_top = Pose::from_translation(Vector3(2, 0.6f, 0));
    EXPECT_FALSE(intersection_test_composite_shape_shape(refusing, on_top, posts, ball));
    EXPECT_FALSE(contact_composite_shape_shape(refusing, on_top, posts, ball, 1.0f).has_value());
    EXPECT_EQ(closest_points_composite_shape_shape(refusing, on_top, posts, ball, 1.0f).kind,
              ClosestPoints::Kind::Disjoint);
    EXPECT_FALSE(shape_cast_composite_shape_shape(refusing, on_top, Vector3(0, -1, 0), posts, ball,
                                                  ShapeCastSettings{1.0f, 0.0f, true, false})
                     .has_value());
    EXPECT_FALSE(nonlinear_shape_cast_composite_shape_shape(refusing, ShapeMotion::identity(), posts,
                                                            ShapeMotion::constant(on_top), ball,
                                                            ball.local_bounding_sphere(), 0.0f, 1.0f, true)
                     .has_value());
    // distance instead stops with the same message that an empty composite produces, as the next
    // test shows.
    EXPECT_STOPS_WITH(distance_composite_shape_shape(refusing, on_top, posts, ball),
                      "The composite shape must not be empty.");
}

TEST(CompositeShapeQueries, AnEmptyCompositeStopsDistanceAndClosestPoints) {
    // A compound with no parts at all.
    const Compound nothing({});
    const Ball ball(0.25f);
    // distance and closest points stop on an empty composite, while the intersection test and
    // contact below just report nothing.
    EXPECT_STOPS_WITH(distance_composite_shape_shape(kDispatcher, Pose::identity(), nothing, ball),
                      "The composite shape must not be empty.");
    EXPECT_STOPS_WITH(closest_points_composite_shape_shape(kDispatcher, Pose::identity(), nothing, ball, 1.0f),
                      "The composite shape must not be empty.");
    EXPECT_FALSE(intersection_test_composite_shape_shape(kDispatcher, Pose::identity(), nothing, ball));
    EXPECT_FALSE(contact_composite_shape_shape(kDispatcher, Pose::identity(), nothing, ball, 1.0f).has_value());
}

TEST(CompositeShapeQueries, ANegativeOrNaNPredictionStopsTheContact) {
    const Trimesh cube(testing::cube_vertices(), testing::cube_indices());
    const Cuboid box(Vector3(0.1f, 0.1f, 0.1f));
    const Pose near = Pose::from_translation(Vector3(1.5f, 0.5f, 0.5f));
    // Both a negative prediction and NaN stop the contact with the same message, whether the mesh
    // is given first or second.
    for (Real prediction : {-0.1f, std::numeric_limits<Real>::quiet_NaN()}) {
        EXPECT_STOPS_WITH((void)kDispatcher.contact(near, cube, box, prediction), "The loosening margin must be positive.");
        EXPECT_STOPS_WITH((void)kDispatcher.contact(near.inverse(), box, cube, prediction),
                          "The loosening margin must be positive.");
    }
}

// The unit cube as a closed mesh, and a small box at different places.
TEST(CompositeShapeQueries, ACubeMeshAgainstASmallBox) {
    // The mesh spans [0, 1]^3 and is hollow, so a box wholly inside it touches no triangle.
    const Trimesh cube(testing::cube_vertices(), testing::cube_indices());
    const Cuboid box(Vector3(0.1f, 0.1f, 0.1f));
    struct Case {
        const char* name;
        Vector3 at;
        bool intersects;
        Real distance;
        ClosestPoints::Kind closest;  // within a margin of 0.5
    } cases[] = {
        // Inside the mesh's box but touching none of its triangles: a hollow mesh.
        {"at the centre", Vector3(0.5f, 0.5f, 0.5f), false, 0.4f, ClosestPoints::Kind::WithinMargin},
        {"sunk into a face", Vector3(0.5f, 1.08f, 0.5f), true, 0.0f, ClosestPoints::Kind::Intersecting},
        {"through a face", Vector3(0.5f, 0.5f, 1.0f), true, 0.0f, ClosestPoints::Kind::Intersecting},
        {"beside a face", Vector3(1.4f, 0.5f, 0.5f), false, 0.3f, ClosestPoints::Kind::WithinMargin},
        {"far away", Vector3(5, 5, 5), false, norm(Vector3(3.9f, 3.9f, 3.9f)), ClosestPoints::Kind::Disjoint},
    };
    // The box reaches 0.1 from its centre. That gives 0.5 - 0.1 = 0.4 at the centre, 1.4 - 0.1 - 1
    // = 0.3 beside the face x = 1, and, when far away, 3.9 on each axis from corner (1, 1, 1) to
    // box corner (4.9, 4.9, 4.9).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pose pos12 = Pose::from_translation(c.at);
        for (bool mesh_first : {true, false}) {
            SCOPED_TRACE(mesh_first ? "mesh first" : "mesh second");
            const Shape& s1 = mesh_first ? static_cast<const Shape&>(cube) : box;
            const Shape& s2 = mesh_first ? static_cast<const Shape&>(box) : cube;
            // With the mesh second, the same placement is given by the inverse pose, so every
            // answer must match the mesh-first one.
            const Pose pose = mesh_first ? pos12 : pos12.inverse();
            EXPECT_EQ(kDispatcher.intersection_test(pose, s1, s2).value(), c.intersects);
            EXPECT_NEAR(kDispatcher.distance(pose, s1, s2).value(), c.distance, 1e-4f);
            EXPECT_EQ(kDispatcher.closest_points(pose, s1, s2, 0.5f).value().kind, c.closest);
            const std::optional<Contact> contact = kDispatcher.contact(pose, s1, s2, 0.05f).value();
            // A contact is expected exactly when the distance lies within the 0.05 prediction,
            // which here holds only for the two overlapping cases.
            EXPECT_EQ(contact.has_value(), c.distance <= 0.05f);
        }
    }
}

// Two cube meshes side by side: each triangle of the first is measured
// against the whole second mesh, which the dispatcher answers by nesting.
TEST(CompositeShapeQueries, TwoMeshesNest) {
    const Trimesh cube(testing::cube_vertices(), testing::cube_indices());
    // The second cube spans x in [3, 4], 2 beyond the first cube's face at x = 1. Its y and z
    // offsets (0.25, -0.5) still leave the faces overlapping, so the gap lies purely along x.
    const Pose pos12 = Pose::from_translation(Vector3(3, 0.25f, -0.5f));
    EXPECT_NEAR(kDispatcher.distance(pos12, cube, cube).value(), 2.0f, 1e-5f);
    EXPECT_FALSE(kDispatcher.intersection_test(pos12, cube, cube).value());
    // A gap of 2 lies beyond a prediction of 1 but within 2.5, so only the second call finds a
    // contact.
    EXPECT_FALSE(kDispatcher.contact(pos12, cube, cube, 1.0f).value().has_value());
    const std::optional<Contact> c = kDispatcher.contact(pos12, cube, cube, 2.5f).value();
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, 2.0f, 1e-5f);
    // point1 lies on the first cube's face x = 1, and point2 lies on the second cube's face x = 0
    // in its own frame.
    EXPECT_NEAR(c->point1.x(), 1.0f, 1e-5f);
    EXPECT_NEAR(c->point2.x(), 0.0f, 1e-5f);
    expect_near(c->normal1, Vector3::UnitX(), 1e-5f);
    const ClosestPoints cp = kDispatcher.closest_points(pos12, cube, cube, 2.5f).value();
    ASSERT_EQ(cp.kind, ClosestPoints::Kind::WithinMargin);
    EXPECT_NEAR(norm(pos12.transform_point(cp.point2) - cp.point1), 2.0f, 1e-5f);
    // A relative velocity of 4 along -x closes the gap of 2 at time 0.5.
    const std::optional<ShapeCastResult> hit =
        kDispatcher.shape_cast(pos12, Vector3(-4, 0, 0), cube, cube, ShapeCastSettings{1.0f, 0.0f, false, false})
            .value();
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 0.5f, kCastTolerance);
}

// A ball falling onto two stacked floors: the upper floor is hit first, and
// the witness on the mesh lies on the triangle it hit.
TEST(CompositeShapeQueries, TheEarliestOfSeveralHitsWins) {
    // Triangles 0 and 1 use vertices 4-7, on the floor y = -1; triangles 2 and 3 use vertices 0-3,
    // on the floor y = 0.
    const Trimesh floors({Vector3(-2, 0, -2), Vector3(2, 0, -2), Vector3(2, 0, 2), Vector3(-2, 0, 2),
                          Vector3(-2, -1, -2), Vector3(2, -1, -2), Vector3(2, -1, 2), Vector3(-2, -1, 2)},
                         {{4, 6, 5}, {4, 7, 6}, {0, 2, 1}, {0, 3, 2}});
    const Ball ball(0.5f);
    const Pose start = Pose::from_translation(Vector3(0.3f, 3, -0.2f));
    const ShapeCastSettings settings{10.0f, 0.0f, false, false};
    // The ball's bottom starts 3 - 0.5 = 2.5 above the upper floor and 3.5 above the lower one, so
    // at unit speed the upper floor is hit first, at 2.5, directly below the ball's centre.
    const std::optional<ShapeCastResult> hit = kDispatcher.shape_cast(start, Vector3(0, -1, 0), floors, ball, settings).value();
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 2.5f, kCastTolerance);
    expect_near(hit->witness1, Vector3(0.3f, 0, -0.2f), kCastTolerance);
    expect_near(hit->normal1, Vector3::UnitY(), kCastTolerance);

    // Reversed, with the ball first, the inverse pose and the opposite velocity: witness1 is now
    // the ball's lowest point in its own frame, and witness2 is the same floor point.
    const std::optional<ShapeCastResult> flipped =
        kDispatcher.shape_cast(start.inverse(), Vector3(0, 1, 0), ball, floors, settings).value();
    ASSERT_TRUE(flipped.has_value());
    EXPECT_NEAR(flipped->time_of_impact, 2.5f, kCastTolerance);
    expect_near(flipped->witness2, Vector3(0.3f, 0, -0.2f), kCastTolerance);
    expect_near(flipped->witness1, Vector3(0, -0.5f, 0), kCastTolerance);
}

}  // namespace
}  // namespace corvane::geometry
