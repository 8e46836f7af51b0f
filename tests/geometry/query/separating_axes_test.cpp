/*
 * Checks the separating-axis measures between two cuboids, and between a cuboid and a
 * support-mapped shape or a point, with everything in cuboid 1's frame and the second shape placed
 * by pos12. The results are compared with hand-worked cases, with a double-precision box
 * (qt::BoxD) that gives its radius along an axis and a full box-box depth, and with measuring each
 * axis one at a time. Each AxisSeparation carries a signed separation, negative when the shapes
 * overlap along that axis, and an axis that the tests expect to point toward the second shape.
 */
#include "geometry/query/sat/separating_axes.hpp"

#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/triangle.hpp"

#include "geometry/query/query_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::geometry {
namespace {

using qt::expect_near;
using qt::to_d;

// Half extents, so each cube spans -1 to 1 on every axis, and two of them separate along an axis
// by the centre offset minus 2.
const Vector3 kUnit(1, 1, 1);

TEST(SatCuboidCuboid, FaceAxesOfUnitCubes) {
    struct Case {
        Vector3 t;
        Real separation;
        Vector3 axis;
    };
    // Along each axis the separation is |t| minus 2, and the largest one wins: for (0, -2.5, 0.5)
    // the y gap 0.5 beats z at -1.5 and x at -2, and the axis turns to -y because t.y is negative.
    const Case cases[] = {
        {{3, 0, 0}, 1, {1, 0, 0}},
        {{-3, 0, 0}, 1, {-1, 0, 0}},
        {{1.5f, 0, 0}, -0.5f, {1, 0, 0}},
        {{0, -2.5f, 0.5f}, 0.5f, {0, -1, 0}},
        // All three tie at -2: x wins, turned by a clear sign bit.
        {{0, 0, 0}, -2, {1, 0, 0}},
        {{-0.0f, 0, 0}, -2, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A pose that only translates, so cuboid 2's face axes coincide with cuboid 1's.
        const AxisSeparation s = sat_cuboid_cuboid_face_axes(kUnit, kUnit, Pose::from_translation(c.t));
        EXPECT_FLOAT_EQ(s.separation, c.separation) << c.t.transpose();
        EXPECT_EQ(s.axis, c.axis) << c.t.transpose();
    }
}

TEST(SatCuboidCuboid, EdgeAxesSkipParallelPairs) {
    // Axis-aligned: the six non-parallel products are face axes again.
    const AxisSeparation aligned = sat_cuboid_cuboid_edge_axes(kUnit, kUnit, Pose::from_translation({0, 3, 0}));
    // Along y the gap is 3 - 2 = 1. The axis is compared within a tolerance because it comes from
    // a normalised cross product.
    EXPECT_FLOAT_EQ(aligned.separation, 1);
    expect_near(aligned.axis, {0, 1, 0}, 1e-6f);

    // Cube 2 turned 45 degrees about z and moved along the diagonal: the
    // best edge axis is x or y (from e_z x R e_x or e_z x R e_y); its
    // separation in double precision over the eight measured products.
    const Pose pos12{qt::about({0, 0, 1}, kQuarterPi), {3, 1, 0.5f}};
    const AxisSeparation turned = sat_cuboid_cuboid_edge_axes(kUnit, kUnit, pos12);
    const qt::BoxD b1(kUnit, Pose::identity()), b2(kUnit, pos12);
    // The reference takes the largest gap over the nine products, skipping those near zero as
    // edge-axes skips parallel pairs, and measures each gap as |n·centre2| minus both radii along
    // n.
    double best = -1e300;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const qt::Vec3d c = b1.rot.col(i).cross(b2.rot.col(j));
            if (c.norm() < 1e-6) continue;
            const qt::Vec3d n = c.normalized();
            best = std::max(best, std::abs(n.dot(b2.center)) - b1.radius(n) - b2.radius(n));
        }
    EXPECT_NEAR(turned.separation, best, 1e-5);
    // The axis must point from cuboid 1 toward cuboid 2, whose centre lies at pos12.translation.
    EXPECT_GT(dot(turned.axis, pos12.translation), 0);
}

TEST(SatCuboidCuboid, AxisSeparationIsOrientedTowardCuboid2) {
    qt::Random rng(17);
    for (int i = 0; i < 200; ++i) {
        const Vector3 h1 = rng.vector(0.1f, 1), h2 = rng.vector(0.1f, 1);
        const Pose pos12 = rng.pose(2);
        const Vector3 axis = rng.vector(-1, 1).normalized();
        // For any unit axis, the separation is the projected centre distance minus both projected
        // radii, and the returned axis is the given one or its negation, whichever faces the
        // translation.
        const AxisSeparation s = sat_cuboid_cuboid_axis_separation(h1, h2, pos12, axis);
        const qt::BoxD b1(h1, Pose::identity()), b2(h2, pos12);
        const qt::Vec3d n = to_d(axis);
        EXPECT_NEAR(s.separation, std::abs(n.dot(b2.center)) - b1.radius(n) - b2.radius(n), 1e-5);
        EXPECT_GE(dot(s.axis, pos12.translation), 0);
        EXPECT_NEAR(std::abs(dot(s.axis, axis)), 1, 1e-6f);
    }
}

TEST(SatCuboidCuboid, FifteenAxesDecideOverlapAndDepth) {
    qt::Random rng(19);
    for (int i = 0; i < 300; ++i) {
        const Vector3 h1 = rng.vector(0.1f, 1), h2 = rng.vector(0.1f, 1);
        const Pose pos12 = rng.pose(1.5f);
        // The face axes of cuboid 2 are measured from its own frame, with the half extents swapped
        // and the inverse pose. The largest of the three results over all fifteen axes must equal
        // minus the reference depth.
        const Real sep = std::max({sat_cuboid_cuboid_face_axes(h1, h2, pos12).separation,
                                   sat_cuboid_cuboid_face_axes(h2, h1, pos12.inverse()).separation,
                                   sat_cuboid_cuboid_edge_axes(h1, h2, pos12).separation});
        qt::Vec3d axis;
        const double depth = qt::box_box_depth(qt::BoxD(h1, Pose::identity()), qt::BoxD(h2, pos12), &axis);
        // The largest separation over the fifteen axes is minus the least overlap.
        EXPECT_NEAR(sep, -depth, 1e-5) << "case " << i;
    }
}

// The fifteen axes taken from one rotation matrix give what measuring each
// axis on its own with the rotation gives: the same separations within the
// rounding, and the same winning axis wherever the runner-up is not within
// that rounding. Random poses, and poses turned by quarter turns, where
// several axes tie.
TEST(SatCuboidCuboid, AxesFromOneMatrixMatchEachAxisMeasuredAlone) {
    qt::Random rng(23);
    // Keeps the largest separation and the next one. Because the test is strict, the first of a
    // tie wins, and a tying value falls to the else branch and becomes the runner-up, so a tie
    // leaves a gap of 0.
    const auto best_of = [](const std::vector<AxisSeparation>& all, Real* runner_up) {
        AxisSeparation best = AxisSeparation::nothing_found();
        *runner_up = -kMaxReal;
        for (const AxisSeparation& s : all) {
            if (s.separation > best.separation) {
                *runner_up = best.separation;
                best = s;
            } else if (s.separation > *runner_up) {
                *runner_up = s.separation;
            }
        }
        return best;
    };
    const auto check = [&](const AxisSeparation& got, const std::vector<AxisSeparation>& each, const char* what,
                           int i) {
        Real runner_up;
        const AxisSeparation expected = best_of(each, &runner_up);
        const Real tolerance = 1e-5f;
        EXPECT_NEAR(got.separation, expected.separation, tolerance) << what << ", case " << i;
        // The axes are compared only when the winner leads by more than twice the tolerance. Tied
        // quarter-turn cases have a gap of 0 and skip this check.
        if (expected.separation - runner_up > 2 * tolerance) {
            expect_near(got.axis, expected.axis, 1e-5f);
        }
    };
    for (int i = 0; i < 400; ++i) {
        const Vector3 h1 = rng.vector(0.1f, 1), h2 = rng.vector(0.1f, 1);
        Pose pos12 = rng.pose(1.5f);
        // Every fourth case replaces the rotation with quarter turns about y and x. For example, i
        // = 4 gives one quarter turn about y and a full turn about x, which makes axes parallel
        // and separations tie.
        if (i % 4 == 0) {
            pos12.rotation = qt::about({0, 1, 0}, kHalfPi * Real(i % 3)) * qt::about({1, 0, 0}, kHalfPi * Real(i % 5));
        }
        const CuboidPairAxes axes(h1, h2, pos12);
        const Pose pos21 = pos12.inverse();
        std::vector<AxisSeparation> face1, face2, edge;
        // Each face axis is measured alone: cuboid 2's from its own frame through pos21, with the
        // extents swapped.
        for (int k = 0; k < 3; ++k) {
            face1.push_back(sat_cuboid_cuboid_axis_separation(h1, h2, pos12, Vector3::Unit(k)));
            face2.push_back(sat_cuboid_cuboid_axis_separation(h2, h1, pos21, Vector3::Unit(k)));
        }
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                // Cuboid 2's axis j is carried into frame 1 and crossed with cuboid 1's axis k.
                // Parallel pairs give products near zero and are left out, as they are under
                // quarter turns.
                const Vector3 c = Vector3::Unit(k).cross(pos12.transform_vector(Vector3::Unit(j)));
                if (norm(c) > kEpsilon) {
                    edge.push_back(sat_cuboid_cuboid_axis_separation(h1, h2, pos12, c / norm(c)));
                }
            }
        }
        check(axes.face_axes1(), face1, "face axes of cuboid 1", i);
        check(axes.face_axes2(), face2, "face axes of cuboid 2", i);
        // The edge check runs only when some product survived, so the comparison never falls back
        // to nothing_found.
        if (!edge.empty()) check(axes.edge_axes(), edge, "edge axes", i);
    }
}

TEST(SatCuboidSupportMap, FaceAxesAgainstATriangle) {
    const Triangle tri({3, -1, -1}, {3, 1, -1}, {3, 0, 1});
    // The triangle lies in the plane x = 3 and the cube's face in x = 1, a gap of 2 along +x.
    const AxisSeparation s = sat_cuboid_support_map_face_axes(kUnit, tri, Pose::identity());
    EXPECT_FLOAT_EQ(s.separation, 2);
    EXPECT_EQ(s.axis, Vector3(1, 0, 0));
    // Below the cube: -z wins; the triangle's lowest point is at z = -3.5.
    const AxisSeparation below = sat_cuboid_support_map_face_axes(kUnit, tri, Pose::from_translation({-3, 0, -2.5f}));
    // Moved, the triangle's highest point sits at z = -1.5, 0.5 below the cube's bottom at z = -1.
    // Along x and y it overlaps the cube, so -z has the largest separation.
    EXPECT_FLOAT_EQ(below.separation, 0.5f);
    EXPECT_EQ(below.axis, Vector3(0, 0, -1));
}

TEST(SatSupportMap, AxisThroughAPoint) {
    const Cuboid cube(kUnit);
    const Pose above = Pose::from_translation({0, 0, 3});
    // With no axis there is nothing to measure, so the result is the lowest separation with a zero
    // axis.
    const AxisSeparation none = sat_support_map_axis_separation({0, 0, 0}, std::nullopt, cube, above);
    EXPECT_EQ(none.separation, -kMaxReal);
    EXPECT_EQ(none.axis, Vector3::Zero());
    for (const Vector3& axis : {Vector3(0, 0, 1), Vector3(0, 0, -1)}) {
        // The cube centred at z = 3 has its bottom at z = 2, 2 above the point. Either sign of the
        // axis comes back as +z, toward the cube.
        const AxisSeparation s = sat_support_map_axis_separation({0, 0, 0}, axis, cube, above);
        EXPECT_FLOAT_EQ(s.separation, 2);
        EXPECT_EQ(s.axis, Vector3(0, 0, 1));
    }
    // The point lies inside the cube. The axis is turned to -x, toward the cube's centre, and the
    // cube's lowest extent along -x, at -1, less the point's -0.5 gives -0.5.
    const AxisSeparation inside = sat_support_map_axis_separation({0.5f, 0, 2.5f}, Vector3(1, 0, 0), cube, above);
    EXPECT_FLOAT_EQ(inside.separation, -0.5f);
    EXPECT_EQ(inside.axis, Vector3(-1, 0, 0));
}

}  // namespace
}  // namespace corvane::geometry
