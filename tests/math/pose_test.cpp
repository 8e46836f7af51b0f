/*
 * Checks the rotation and pose helpers against quarter turns worked by hand, against the rotation
 * matrix, and against one another. Vectors are compared with an absolute tolerance per component,
 * except for the y-axis shortcut, which must equal `rotate` exactly. The pose tests cover point
 * and vector transforms, their inverses, composition, and `inv_mul` as the relative pose that maps
 * `a` onto `b`.
 */
#include "math/approx.hpp"
#include "math/pose.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

// The axis is normalised first, so callers can pass any nonzero direction, such as (1, 2, 3).
Rotation about(const Vector3& axis, Real angle) {
    return Rotation(Eigen::AngleAxis<Real>(angle, axis.normalized()));
}

// The 2e-6 tolerance is absolute and applies to each component separately.
void expect_near(const Vector3& a, const Vector3& b, Real tol = 2e-6f) {
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

TEST(Pose, QuarterTurnsMoveAxesByHand) {
    struct Case {
        Vector3 axis, v, expected;
    };
    // A positive quarter turn about z takes x to y, y to -x; about x takes y to z.
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {2, 3, 4}, {-3, 2, 4}},
    };
    for (const auto& c : cases) {
        // In the last case, a quarter turn about z takes (2, 3, 4) to (-3, 2, 4): x and y swap
        // with a sign change and z stays put.
        const Rotation q = about(c.axis, kHalfPi);
        expect_near(rotate(q, c.v), c.expected);
        // `inverse_rotate` must take each expected result back to the starting vector.
        expect_near(inverse_rotate(q, c.expected), c.v);
    }
}

TEST(Pose, RotateAgreesWithTheRotationMatrix) {
    const Rotation q = about(Vector3(1, 2, 3), 0.7f);
    const Pose p{q, Vector3(0, 0, 0)};
    const Vector3 v(0.3f, -1.2f, 2.5f);
    // A zero translation leaves only the rotation matrix to compare against.
    expect_near(rotate(q, v), mat_mul(p.rotation_matrix(), v));
}

// The y-axis shortcut leaves out only products with zero: the same bits.
TEST(Pose, RotateYAxisIsRotateBitForBit) {
    for (int i = 0; i < 200; ++i) {
        // Both the axis and the angle (up to about 9.95 rad) vary with i. The height is a mantissa
        // in [0.25, 2.25] scaled by 2^-4 through 2^4.
        const Rotation q = about(Vector3(std::sin(1.3f * i), std::cos(0.7f * i), 0.5f), 0.05f * i);
        const Real h = std::ldexp(1.25f + std::sin(0.3f * i), i % 9 - 4);
        const Vector3 full = rotate(q, Vector3(0, h, 0));
        const Vector3 shortcut = rotate_y_axis(q, h);
        EXPECT_EQ(full.x(), shortcut.x());
        EXPECT_EQ(full.y(), shortcut.y());
        EXPECT_EQ(full.z(), shortcut.z());
    }
}

TEST(Pose, TransformsAndInverses) {
    const Pose p{about(Vector3(0, 0, 1), kHalfPi), Vector3(1, 2, 3)};
    // Rotate first, then translate.
    expect_near(p.transform_point(Vector3(1, 0, 0)), Vector3(1, 3, 3));
    // `transform_vector` ignores the translation, so (1, 0, 0) only turns to (0, 1, 0).
    expect_near(p.transform_vector(Vector3(1, 0, 0)), Vector3(0, 1, 0));
    expect_near(p.inverse_transform_point(Vector3(1, 3, 3)), Vector3(1, 0, 0));
    expect_near(p.inverse_transform_vector(Vector3(0, 1, 0)), Vector3(1, 0, 0));
    expect_near(p.inverse().transform_point(Vector3(1, 3, 3)), Vector3(1, 0, 0));
    // Within tolerance, `p` composed with its inverse must have zero translation and leave vectors
    // unchanged.
    const Pose id = p * p.inverse();
    expect_near(id.translation, Vector3::Zero());
    expect_near(id.transform_vector(Vector3(0.5f, 0.25f, 1)), Vector3(0.5f, 0.25f, 1));
}

TEST(Pose, CompositionAppliesTheRightOperandFirst) {
    const Pose a{about(Vector3(0, 0, 1), kHalfPi), Vector3(10, 0, 0)};
    const Pose b{about(Vector3(1, 0, 0), kHalfPi), Vector3(0, 1, 0)};
    const Vector3 v(1, 2, 3);
    expect_near((a * b).transform_point(v), a.transform_point(b.transform_point(v)));
    // inv_mul gives the pose of b seen from a's frame.
    const Pose rel = a.inv_mul(b);
    // Composing `a` with the relative pose must reproduce `b`'s mapping of the same point.
    expect_near((a * rel).transform_point(v), b.transform_point(v));
}

}  // namespace
}  // namespace corvane
