/*
 * Checks the scalar Aabb: the empty box as the identity of merging, closed intersection and
 * containment tests with touching faces and NaN coordinates, center, half extents and bounding
 * sphere, the loosen margin check, boxing a turned box under a pose, and the debug text form. Each
 * case compares against bounds worked out by hand.
 */
#include "geometry/bounding_volume/aabb.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::geometry {
namespace {

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

Aabb box(Vector3 lo, Vector3 hi) { return {lo, hi}; }

// Compares component by component, with a default tolerance to absorb rotation rounding.
void expect_near(const Vector3& a, const Vector3& b, Real tol = 2e-6f) {
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

TEST(Aabb, EmptyBoxIsTheMergeIdentityAndTouchesNothing) {
    // The empty box has mins above maxs on every axis, so a merge takes the other box's bounds and
    // no overlap test can pass.
    const Aabb e = Aabb::new_empty();
    EXPECT_EQ(e.mins, Vector3::Constant(3.4028235e38f));
    EXPECT_EQ(e.maxs, Vector3::Constant(-3.4028235e38f));
    const Aabb b = box({-1, 0, 2}, {1, 3, 4});
    EXPECT_EQ(e.merged(b).mins, b.mins);
    EXPECT_EQ(e.merged(b).maxs, b.maxs);
    EXPECT_EQ(b.merged(e).mins, b.mins);
    EXPECT_FALSE(e.intersects(e));
    EXPECT_FALSE(e.intersects(b));
    EXPECT_FALSE(b.intersects(e));
}

TEST(Aabb, IntersectsAndContainsAreClosedTests) {
    struct Case {
        Aabb a, b;
        bool intersects, a_contains_b;
    };
    const Aabb unit = box({0, 0, 0}, {1, 1, 1});
    // Each case is checked both ways round because intersection must be symmetric; a NaN
    // coordinate fails every comparison, so that box intersects nothing.
    const Case cases[] = {
        {unit, unit, true, true},
        {unit, box({1, 0, 0}, {2, 1, 1}), true, false},           // touching face
        {unit, box({1.0001f, 0, 0}, {2, 1, 1}), false, false},    // a gap on x
        {unit, box({0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}), true, true},
        {unit, box({0.5f, 0.5f, -1}, {0.6f, 0.6f, -0.5f}), false, false},  // gap on z only
        {unit, box({-1, -1, -1}, {2, 2, 2}), true, false},
        {unit, box({kNaN, 0, 0}, {1, 1, 1}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.intersects) << c.b.debug_format();
        EXPECT_EQ(c.b.intersects(c.a), c.intersects) << c.b.debug_format();
        EXPECT_EQ(c.a.contains(c.b), c.a_contains_b) << c.b.debug_format();
    }
}

TEST(Aabb, CenterHalfExtentsAndBoundingSphere) {
    const Aabb b = box({0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(b.center(), Vector3(1, 1, 1));
    EXPECT_EQ(b.half_extents(), Vector3(1, 1, 1));
    // The center is (1, 1, 1), and the radius is the length of the half extents, √3.
    const BoundingSphere s = b.bounding_sphere();
    EXPECT_EQ(s.center, Vector3(1, 1, 1));
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(3.0f));
}

TEST(Aabb, LoosenAcceptsZeroAndRefusesNegativeOrNaN) {
    const Aabb b = box({0, 1, 2}, {3, 4, 5});
    // The 0.5 margin comes off each min and is added to each max.
    const Aabb l = b.loosen(0.5f);
    EXPECT_EQ(l.mins, Vector3(-0.5f, 0.5f, 1.5f));
    EXPECT_EQ(l.maxs, Vector3(3.5f, 4.5f, 5.5f));
    EXPECT_EQ(b.loosen(0.0f).mins, b.mins);
    // Negative zero compares equal to zero and is accepted, while a tiny negative margin and NaN
    // stop.
    EXPECT_EQ(b.loosen(-0.0f).maxs, b.maxs);
    EXPECT_STOPS_WITH(b.loosen(-1e-30f), "The loosening margin must be positive.");
    EXPECT_STOPS_WITH(b.loosen(kNaN), "The loosening margin must be positive.");
}

TEST(Aabb, TransformByBoxesTheTurnedBox) {
    struct Case {
        Aabb local;
        Pose pose;
        Aabb expected;
    };
    const Rotation quarter_z(Eigen::AngleAxis<Real>(kHalfPi, Vector3::UnitZ()));
    const Rotation eighth_z(Eigen::AngleAxis<Real>(kQuarterPi, Vector3::UnitZ()));
    const Rotation quarter_x(Eigen::AngleAxis<Real>(kHalfPi, Vector3::UnitX()));
    const Real s2 = std::sqrt(2.0f);
    // An eighth turn about z puts the unit cube's corners √2 out on x and y; the off-center box's
    // center (1, 0, 0) turns to (0, 1, 0) and moves to (5, 1, 0); the x quarter turn swaps the y
    // and z extents to 3 and 2 around z = 10.
    const Case cases[] = {
        {box({-1, -2, -3}, {1, 2, 3}), Pose::identity(), box({-1, -2, -3}, {1, 2, 3})},
        {box({-1, -2, -3}, {1, 2, 3}), Pose{quarter_z, Vector3::Zero()}, box({-2, -1, -3}, {2, 1, 3})},
        {box({-1, -1, -1}, {1, 1, 1}), Pose{eighth_z, Vector3::Zero()}, box({-s2, -s2, -1}, {s2, s2, 1})},
        // Off-center box: the center turns with the pose (0..2 on x becomes 0..2 on y).
        {box({0, -1, -1}, {2, 1, 1}), Pose{quarter_z, Vector3(5, 0, 0)}, box({4, 0, -1}, {6, 2, 1})},
        {box({-1, -2, -3}, {1, 2, 3}), Pose{quarter_x, Vector3(0, 0, 10)}, box({-1, -3, 8}, {1, 3, 12})},
    };
    for (const auto& c : cases) {
        const Aabb r = c.local.transform_by(c.pose);
        expect_near(r.mins, c.expected.mins);
        expect_near(r.maxs, c.expected.maxs);
    }
    // The identity pose changes nothing, bit for bit.
    const Aabb odd = box({-0.3f, 1.7f, 2.9f}, {0.1f, 2.2f, 3.3f});
    EXPECT_EQ(odd.transform_by(Pose::identity()).mins, odd.mins);
}

TEST(Aabb, BoundingSphereMovesWithThePose) {
    const BoundingSphere s{Vector3(1, 0, 0), 2};
    const Pose p{Rotation(Eigen::AngleAxis<Real>(kHalfPi, Vector3::UnitZ())), Vector3(0, 0, 3)};
    // (1, 0, 0) turns to (0, 1, 0) and shifts by 3 on z; the radius is unchanged.
    const BoundingSphere t = s.transform_by(p);
    expect_near(t.center, Vector3(0, 1, 3));
    EXPECT_EQ(t.radius, 2);
}

TEST(Aabb, DebugFormatIsTheStructureForm) {
    // Whole numbers print with .0, and 1e-7 prints in exponent form.
    EXPECT_EQ(box({1, -2.5f, 0}, {3, 4, 1e-7f}).debug_format(),
              "Aabb { mins: [1.0, -2.5, 0.0], maxs: [3.0, 4.0, 1e-7] }");
    EXPECT_EQ(Aabb::new_empty().debug_format(),
              "Aabb { mins: [3.4028235e38, 3.4028235e38, 3.4028235e38], "
              "maxs: [-3.4028235e38, -3.4028235e38, -3.4028235e38] }");
}

}  // namespace
}  // namespace corvane::geometry
