// Point queries of the convex shapes: projections, features, signed
// distances and containment, checked against closed forms in double precision.
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/triangle.hpp"

#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;
using qt::Vec3d;

// One expectation for a point: the solid flag, the expected projection, whether the point counts
// as inside, and the expected signed distance.
struct ProjectionCase {
    Vector3 point;
    bool solid;
    Vector3 projected;
    bool inside;
    Real distance;
};

// For each case, the projection, its inside flag and local_point_distance are all checked under
// the same solid flag. A solid shape gives 0 for an inside point, and a hollow one gives minus the
// depth.
void expect_projection_cases(const Shape& shape, const std::vector<ProjectionCase>& cases) {
    for (const ProjectionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point.transpose() << " solid " << c.solid);
        const PointProjection p = shape.local_point_projection(c.point, c.solid);
        expect_near(p.point, c.projected);
        EXPECT_EQ(p.is_inside, c.inside);
        EXPECT_NEAR(shape.local_point_distance(c.point, c.solid), c.distance, 2e-6f);
    }
}

TEST(BallPointQuery, ProjectionDistanceAndContainment) {
    const Ball ball(1);
    // For (0, -3, 4), at distance 5 from the centre, the projection is that point scaled to unit
    // length, (0, -0.6, 0.8), and the distance is 5 - 1 = 4. A point on the surface counts as
    // inside at distance 0.
    expect_projection_cases(ball, {
                                      {{2, 0, 0}, true, {1, 0, 0}, false, 1},
                                      {{2, 0, 0}, false, {1, 0, 0}, false, 1},
                                      {{0.5f, 0, 0}, true, {0.5f, 0, 0}, true, 0},
                                      {{0.5f, 0, 0}, false, {1, 0, 0}, true, -0.5f},
                                      {{1, 0, 0}, false, {1, 0, 0}, true, 0},
                                      {{0, -3, 4}, true, {0, -0.6f, 0.8f}, false, 4},
                                      // The centre still gets a boundary point, at depth r.
                                      {{0, 0, 0}, false, {0, 1, 0}, true, -1},
                                  });
    // Squared length 0.75 is within the unit ball, and 1.08 for 0.6 on each axis is not. The
    // surface point (1, 0, 0) is inside.
    EXPECT_TRUE(ball.local_point_inside({1, 0, 0}));
    EXPECT_TRUE(ball.local_point_inside({0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(ball.local_point_inside({0.6f, 0.6f, 0.6f}));
    const auto [proj, feature] = ball.local_point_projection_with_feature({0.5f, 0, 0});
    expect_near(proj.point, {1, 0, 0});
    EXPECT_TRUE(proj.is_inside);
    EXPECT_EQ(feature, FeatureId::face(0));
}

TEST(CuboidPointQuery, ProjectionDistanceAndContainment) {
    const Cuboid cuboid({1, 2, 3});
    // The half extents are (1, 2, 3). For (2, 3, 0) the excess over the box is (1, 1, 0), hence
    // √2. For (0, -1.5, 0.2) the nearest face is -y, 0.5 away, so the depth is 0.5. The corner (1,
    // 2, 3) is inside at distance 0.
    expect_projection_cases(cuboid, {
                                        {{0.5f, 0, 0}, false, {1, 0, 0}, true, -0.5f},
                                        {{0.5f, 0, 0}, true, {0.5f, 0, 0}, true, 0},
                                        {{3, 0, 0}, true, {1, 0, 0}, false, 2},
                                        {{2, 3, 0}, false, {1, 2, 0}, false, std::sqrt(2.0f)},
                                        {{-2, -3, -4}, true, {-1, -2, -3}, false, std::sqrt(3.0f)},
                                        {{0, -1.5f, 0.2f}, false, {0, -2, 0.2f}, true, -0.5f},
                                        {{0, 0, 2.9f}, false, {0, 0, 3}, true, -0.1f},
                                        {{1, 2, 3}, false, {1, 2, 3}, true, 0},
                                    });
    EXPECT_TRUE(cuboid.local_point_inside({1, -2, 3}));
    EXPECT_TRUE(cuboid.local_point_inside({0, 0, 0}));
    // Just past a face is outside, so the boundary itself is the limit of containment.
    EXPECT_FALSE(cuboid.local_point_inside({1.0001f, 0, 0}));
    EXPECT_FALSE(cuboid.local_point_inside({0, 0, -3.0001f}));
}

TEST(CuboidPointQuery, FeatureOfEveryRegion) {
    const Cuboid cuboid({1, 2, 3});
    struct Case {
        Vector3 point;
        Vector3 projected;
        FeatureId feature;
    };
    // The bits are x = 1, y = 2 and z = 4. For example, (0.5, -3, -4) goes to the x edge with y
    // and z negative, 0 + 4·6. (2, -3, 4) goes to the vertex with only y negative, 2. (1, 2, 3)
    // lies on three faces, and +x comes first.
    const Case cases[] = {
        // Faces: +x +y +z are 0 1 2, -x -y -z are 3 4 5; inside points go to the nearest face.
        {{0.5f, 0, 0}, {1, 0, 0}, FeatureId::face(0)},
        {{5, 1, 1}, {1, 1, 1}, FeatureId::face(0)},
        {{0, 7, 0}, {0, 2, 0}, FeatureId::face(1)},
        {{0, 0, 3.5f}, {0, 0, 3}, FeatureId::face(2)},
        {{-0.8f, 0, 0}, {-1, 0, 0}, FeatureId::face(3)},
        {{0, -1.9f, 0}, {0, -2, 0}, FeatureId::face(4)},
        {{0.2f, 0.1f, -9}, {0.2f, 0.1f, -3}, FeatureId::face(5)},
        // Edges: axis of the edge plus four times the negative-side bits.
        {{2, 3, 0}, {1, 2, 0}, FeatureId::edge(2)},
        {{-2, 3, 0}, {-1, 2, 0}, FeatureId::edge(2 + 4 * 1)},
        {{0.5f, -3, -4}, {0.5f, -2, -3}, FeatureId::edge(0 + 4 * 6)},
        {{-2, 0, 4}, {-1, 0, 3}, FeatureId::edge(1 + 4 * 1)},
        // Vertices: the negative-side bits.
        {{2, 3, 4}, {1, 2, 3}, FeatureId::vertex(0)},
        {{-2, -3, -4}, {-1, -2, -3}, FeatureId::vertex(7)},
        {{2, -3, 4}, {1, -2, 3}, FeatureId::vertex(2)},
        // On the boundary: the first face within the tolerance, +x before -x before +y ...
        {{0.5f, 2, 0}, {0.5f, 2, 0}, FeatureId::face(1)},
        {{-1, 0.5f, 0}, {-1, 0.5f, 0}, FeatureId::face(3)},
        {{0, 0, -3}, {0, 0, -3}, FeatureId::face(5)},
        {{1, 2, 3}, {1, 2, 3}, FeatureId::face(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point.transpose());
        const auto [proj, feature] = cuboid.local_point_projection_with_feature(c.point);
        expect_near(proj.point, c.projected);
        EXPECT_EQ(feature, c.feature);
        // The feature's normal points from the projection toward an outside point.
        const std::optional<Vector3> n = cuboid.feature_normal(feature);
        ASSERT_TRUE(n.has_value());
        if (!proj.is_inside) {
            EXPECT_GT(dot(*n, c.point - proj.point), 0);
        }
    }
}

TEST(CapsulePointQuery, ProjectionDistanceAndContainment) {
    const Capsule capsule({0, -1, 0}, {0, 1, 0}, 0.5f);
    // The segment runs from y = -1 to 1 with radius 0.5. (0.3, -1.4, 0) is 0.5 from the bottom
    // end, so it lies on the surface, inside at distance 0. (0, 3, 0) is 1.5 above the top of the
    // cap at y = 1.5.
    expect_projection_cases(capsule, {
                                         {{0, 0, 0}, false, {0.5f, 0, 0}, true, -0.5f},
                                         {{0, 0, 0}, true, {0, 0, 0}, true, 0},
                                         {{2, 0.5f, 0}, false, {0.5f, 0.5f, 0}, false, 1.5f},
                                         {{0, 3, 0}, true, {0, 1.5f, 0}, false, 1.5f},
                                         {{0.3f, -1.4f, 0}, false, {0.3f, -1.4f, 0}, true, 0},
                                         {{0, 0.2f, 0.4f}, false, {0, 0.2f, 0.5f}, true, -0.1f},
                                     });
    const Capsule dot_capsule({0, 0, 0}, {0, 0, 0}, 1);
    // A capsule with a zero-length segment behaves as a unit ball. Its centre goes to (0, 1, 0),
    // as the ball's centre does.
    expect_projection_cases(dot_capsule, {{{0, 0, 0}, false, {0, 1, 0}, true, -1}});
    // An on-axis point of a slanted capsule goes out perpendicular to the axis.
    const Capsule slanted({-1, -1, -1}, {1, 1, 1}, 2);
    // For a point on the axis, the hollow projection lies one radius, 2, away, at right angles to
    // the direction (1, 1, 1).
    const PointProjection p = slanted.local_point_projection({0.5f, 0.5f, 0.5f}, false);
    EXPECT_TRUE(p.is_inside);
    EXPECT_NEAR(norm(p.point - Vector3(0.5f, 0.5f, 0.5f)), 2, 1e-5f);
    EXPECT_NEAR(dot(p.point - Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 1, 1)), 0, 1e-5f);

    EXPECT_TRUE(capsule.local_point_inside({0, 1.5f, 0}));
    EXPECT_TRUE(capsule.local_point_inside({0, 0, 0}));
    // (0.4, 1.4, 0) is about 0.566 from the end (0, 1, 0), more than the radius 0.5.
    EXPECT_FALSE(capsule.local_point_inside({0.4f, 1.4f, 0}));
    EXPECT_EQ(capsule.local_point_projection_with_feature({3, 0, 0}).second, FeatureId::face(0));
}

TEST(CylinderPointQuery, ProjectionDistanceAndContainment) {
    const Cylinder cylinder(1, 1);
    // Half height 1 and radius 1. For (0, 0.5, 0.8) the side is 0.2 away and the cap 0.5, so the
    // side wins. For (3, 3, 0) both excesses are 2, giving √8.
    expect_projection_cases(cylinder, {
                                          // Equidistant from both caps and the side: the side.
                                          {{0, 0, 0}, false, {1, 0, 0}, true, -1},
                                          {{0, 0.9f, 0}, false, {0, 1, 0}, true, -0.1f},
                                          {{0, -0.9f, 0}, false, {0, -1, 0}, true, -0.1f},
                                          {{0, 0.5f, 0.8f}, false, {0, 0.5f, 1}, true, -0.2f},
                                          {{0.5f, 3, 0}, false, {0.5f, 1, 0}, false, 2},
                                          {{3, 3, 0}, false, {1, 1, 0}, false, std::sqrt(8.0f)},
                                          {{0, -3, -3}, true, {0, -1, -1}, false, std::sqrt(8.0f)},
                                          {{0, 0.2f, -4}, false, {0, 0.2f, -1}, false, 3},
                                          {{0.1f, 0.2f, 0.3f}, true, {0.1f, 0.2f, 0.3f}, true, 0},
                                      });
    EXPECT_TRUE(cylinder.local_point_inside({1, 1, 0}));
    // The radial distance is about 1.13, past the radius 1.
    EXPECT_FALSE(cylinder.local_point_inside({0.8f, 0, 0.8f}));
    EXPECT_FALSE(cylinder.local_point_inside({0, 1.01f, 0}));
    // Unlike the ball, the capsule and the cuboid, the cylinder reports no feature.
    EXPECT_EQ(cylinder.local_point_projection_with_feature({3, 0, 0}).second, FeatureId::unknown());
}

TEST(TrianglePointQuery, ProjectionFeatureAndContainment) {
    const Triangle tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    struct Case {
        Vector3 point;
        Vector3 projected;
        bool inside;
        FeatureId feature;
    };
    // Faces 0 and 1 are the +z and -z sides, and a point in the plane gets face 0. The edges are
    // a-b, b-c and c-a as 0, 1 and 2, so (1, 1, 0) goes to the middle of b-c, (0.5, 0.5, 0).
    const Case cases[] = {
        {{0.2f, 0.3f, 1}, {0.2f, 0.3f, 0}, false, FeatureId::face(0)},
        {{0.2f, 0.3f, -1}, {0.2f, 0.3f, 0}, false, FeatureId::face(1)},
        {{0.2f, 0.3f, 0}, {0.2f, 0.3f, 0}, true, FeatureId::face(0)},
        {{-1, -1, 0.5f}, {0, 0, 0}, false, FeatureId::vertex(0)},
        {{2, -0.5f, 0}, {1, 0, 0}, false, FeatureId::vertex(1)},
        {{0.5f, -1, 0}, {0.5f, 0, 0}, false, FeatureId::edge(0)},
        {{1, 1, 0}, {0.5f, 0.5f, 0}, false, FeatureId::edge(1)},
        {{-1, 0.5f, 0}, {0, 0.5f, 0}, false, FeatureId::edge(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point.transpose());
        const auto [proj, feature] = tri.local_point_projection_with_feature(c.point);
        expect_near(proj.point, c.projected);
        EXPECT_EQ(proj.is_inside, c.inside);
        EXPECT_EQ(feature, c.feature);
        EXPECT_EQ(tri.local_point_inside(c.point), c.inside);
        // The distance is negative only for an inside point, which for a triangle means a point on
        // it, so it is -0 there.
        EXPECT_NEAR(tri.local_point_distance(c.point, false), (c.inside ? -1 : 1) * norm(c.point - c.projected),
                    2e-6f);
    }
    // A flat triangle taken as solid holds the point itself.
    const Triangle flat({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    // Even with all three corners on one line, a point off that line reports face 0 rather than an
    // edge or a vertex.
    EXPECT_EQ(flat.local_point_projection_with_feature({0.5f, 1, 0}).second, FeatureId::face(0));
}

// Closed forms in double precision: signed distance to each shape in the
// hollow reading (negative inside), for random points around it.
double cuboid_signed_distance(const Vec3d& h, const Vec3d& p) {
    // Outside, the distance is the length of the positive excess over the half extents. Inside, it
    // is minus the least gap to a face: h = (1, 2, 3) and p = (0, -1.5, 0.2) give gaps (1, 0.5,
    // 2.8), hence -0.5.
    const Vec3d excess = (p.cwiseAbs() - h).cwiseMax(0.0);
    if (excess.squaredNorm() > 0) return excess.norm();
    return -(h - p.cwiseAbs()).minCoeff();
}

double cylinder_signed_distance(double hh, double r, const Vec3d& p) {
    // Inside both the radius and the half height, the distance is the larger of the two negatives.
    // Otherwise it is the length of their positive parts: radial 2 with axial -0.5 gives 2.
    const double radial = std::hypot(p.x(), p.z()) - r;
    const double axial = std::fabs(p.y()) - hh;
    if (radial <= 0 && axial <= 0) return std::max(radial, axial);
    return std::hypot(std::max(radial, 0.0), std::max(axial, 0.0));
}

TEST(ConvexPointQuery, SignedDistanceMatchesClosedFormsForRandomPoints) {
    const Cuboid cuboid({0.5f, 1.5f, 2});
    const Capsule capsule({0.3f, -1, 0.2f}, {-0.4f, 1.2f, 0.5f}, 0.6f);
    const Cylinder cylinder(0.8f, 1.3f);
    const Ball ball(1.7f);
    const Triangle tri({0.1f, -0.3f, 0.2f}, {1.4f, 0.2f, -0.5f}, {-0.6f, 1.1f, 0.3f});
    qt::Random rng(7);
    // The points lie in [-3, 3] on each axis, so they fall inside, on and beyond every shape.
    for (int i = 0; i < 2000; ++i) {
        const Vector3 p = rng.vector(-3, 3);
        const Vec3d pd = to_d(p);
        const struct {
            const Shape* shape;
            double expected;
        } rows[] = {
            {&cuboid, cuboid_signed_distance(to_d(cuboid.half_extents), pd)},
            {&capsule, qt::segment_distance(to_d(capsule.segment.a), to_d(capsule.segment.b), pd) - capsule.radius},
            {&cylinder, cylinder_signed_distance(cylinder.half_height, cylinder.radius, pd)},
            {&ball, pd.norm() - ball.radius},
            {&tri, qt::triangle_distance(to_d(tri.a), to_d(tri.b), to_d(tri.c), pd)},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "kind " << int(row.shape->shape_type()) << " point " << p.transpose());
            const Real hollow = row.shape->local_point_distance(p, false);
            const Real solid = row.shape->local_point_distance(p, true);
            EXPECT_NEAR(hollow, row.expected, 1e-5);
            // Taken as solid, the shape clamps every inside distance to 0.
            EXPECT_NEAR(solid, std::max(row.expected, 0.0), 1e-5);
            const bool inside = row.shape->local_point_inside(p);
            // Containment is compared only more than 1e-5 from the boundary, where rounding cannot
            // flip it. The triangle is expected never to contain these points.
            if (std::fabs(row.expected) > 1e-5) {
                EXPECT_EQ(inside, row.expected < 0 && row.shape != &tri);
            }
            // The hollow projection lies on the boundary, at the distance's magnitude.
            const PointProjection proj = row.shape->local_point_projection(p, false);
            // The hollow projection is |distance| away from the point and lies on the boundary, so
            // its own solid distance is 0.
            EXPECT_NEAR(norm(proj.point - p), std::fabs(row.expected), 1e-5);
            EXPECT_NEAR(row.shape->local_point_distance(proj.point, true), 0, 1e-5);
            EXPECT_EQ(proj.is_inside, inside);
        }
    }
}

TEST(ConvexPointQuery, WithinKeepsAProjectionExactlyAtTheBound) {
    const Ball ball(1);
    // Distance 2 with a bound of 2 keeps the projection, so the bound is inclusive.
    const std::optional<PointProjection> at = ball.local_point_projection_within({3, 0, 0}, true, 2);
    ASSERT_TRUE(at.has_value());
    expect_near(at->point, {1, 0, 0});
    EXPECT_FALSE(ball.local_point_projection_within({3, 0, 0}, true, 1.9f).has_value());
    // A hollow shape measures an inside point to its boundary.
    const Cuboid cuboid({1, 1, 1});
    // Taken as solid, an inside point is at distance 0, within a bound of 0. Taken as hollow, it
    // is 0.5 deep, which needs a bound of at least 0.5.
    EXPECT_TRUE(cuboid.local_point_projection_within({0.5f, 0, 0}, true, 0).has_value());
    EXPECT_FALSE(cuboid.local_point_projection_within({0.5f, 0, 0}, false, 0.4f).has_value());
    EXPECT_TRUE(cuboid.local_point_projection_within({0.5f, 0, 0}, false, 0.5f).has_value());
}

TEST(ConvexPointQuery, PosedFormsMoveTheLocalAnswer) {
    const Pose poses[] = {
        Pose::identity(),
        Pose{qt::about({0, 0, 1}, kHalfPi), Vector3(1, 2, 3)},
        Pose{qt::about({1, 2, 3}, 0.8f), Vector3(0.25f, -1, 7)},
    };
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Ball>(1.2f));
    shapes.push_back(std::make_unique<Cuboid>(Vector3(0.5f, 1, 1.5f)));
    shapes.push_back(std::make_unique<Capsule>(Vector3(0, -1, 0), Vector3(0, 1, 0), 0.4f));
    shapes.push_back(std::make_unique<Cylinder>(0.7f, 0.9f));
    shapes.push_back(std::make_unique<Triangle>(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0.5f)));
    const Vector3 locals[] = {{2, 0.3f, -0.2f}, {0.1f, 0.2f, 0.3f}, {-0.4f, 3, 1}};
    for (const auto& shape : shapes) {
        for (const Pose& pose : poses) {
            for (const Vector3& local : locals) {
                // The world point is made from the local one, so each posed answer must equal the
                // local answer carried through the same pose.
                const Vector3 world = pose.transform_point(local);
                for (bool solid : {false, true}) {
                    const PointProjection expected = shape->local_point_projection(local, solid);
                    const PointProjection got = shape->point_projection(pose, world, solid);
                    expect_near(got.point, pose.transform_point(expected.point), 2e-5f);
                    EXPECT_EQ(got.is_inside, expected.is_inside);
                    EXPECT_NEAR(shape->point_distance(pose, world, solid), shape->local_point_distance(local, solid),
                                2e-5f);
                    const Real d = std::fabs(shape->local_point_distance(local, solid));
                    // Bounds just above and just below |d| show that the posed within test cuts at
                    // the local distance. The margins allow for the rounding of the pose.
                    EXPECT_TRUE(shape->point_projection_within(pose, world, solid, d + 1e-4f).has_value());
                    EXPECT_FALSE(shape->point_projection_within(pose, world, solid, d - 1e-3f).has_value());
                }
                const auto [proj, feature] = shape->point_projection_with_feature(pose, world);
                expect_near(proj.point, pose.transform_point(shape->local_point_projection_with_feature(local).first.point),
                            2e-5f);
                EXPECT_EQ(feature, shape->local_point_projection_with_feature(local).second);
                EXPECT_EQ(shape->point_inside(pose, world), shape->local_point_inside(local));
            }
        }
    }
}

TEST(ConvexPointQuery, FiniteInputsGiveFiniteAnswers) {
    // Centres, axes, corners and boundary points: the places where a
    // direction is undefined.
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Ball>(1));
    shapes.push_back(std::make_unique<Cuboid>(Vector3(1, 1, 1)));
    shapes.push_back(std::make_unique<Capsule>(Vector3(0, -1, 0), Vector3(0, 1, 0), 0.5f));
    // The shapes include a capsule with a zero-length segment, a cylinder of zero size, a triangle
    // with its corners on one line and a triangle with all its corners coincident.
    shapes.push_back(std::make_unique<Capsule>(Vector3(1, 1, 1), Vector3(1, 1, 1), 0.5f));
    shapes.push_back(std::make_unique<Cylinder>(1, 1));
    shapes.push_back(std::make_unique<Cylinder>(0, 0));
    shapes.push_back(std::make_unique<Triangle>(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)));
    shapes.push_back(std::make_unique<Triangle>(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1)));
    const Vector3 points[] = {{0, 0, 0}, {0, 1, 0}, {0, -1, 0}, {1, 1, 1}, {0, 0.5f, 0}, {1, 0, 0}, {0, 5, 0}};
    for (const auto& shape : shapes) {
        for (const Vector3& p : points) {
            for (bool solid : {false, true}) {
                EXPECT_TRUE(shape->local_point_projection(p, solid).point.allFinite());
                EXPECT_TRUE(std::isfinite(shape->local_point_distance(p, solid)));
            }
            EXPECT_TRUE(shape->local_point_projection_with_feature(p).first.point.allFinite());
        }
    }
}

}  // namespace
}  // namespace corvane::geometry
