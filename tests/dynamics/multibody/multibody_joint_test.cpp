#include "dynamics/multibody/multibody_joint.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace corvane::dynamics {
namespace {

struct NumberingCase {
    const char* name;
    JointAxisBits locked;
    std::size_t ndofs;
    // With rates 1, 2, ..., ndofs.
    Vector3 linear;
    Vector3 angular;
};

// Free translations first in axis order, then the free rotations.
TEST(MultibodyJoint, CoordinatesNumberTheFreeTranslationsThenTheFreeRotations) {
    const NumberingCase cases[] = {
        {"free", 0x00, 6, {1, 2, 3}, {4, 5, 6}},
        {"spherical", kAxesLin, 3, {0, 0, 0}, {1, 2, 3}},
        {"slider along y with a hinge about x", kAxisLinX | kAxisLinZ | kAxisAngY | kAxisAngZ, 2, {0, 1, 0}, {2, 0, 0}},
        {"hinge about z", kAxesLin | kAxisAngX | kAxisAngY, 1, {0, 0, 0}, {0, 0, 1}},
        {"translations only", kAxesAng, 3, {1, 2, 3}, {0, 0, 0}},
        {"fixed", kAxesLin | kAxesAng, 0, {0, 0, 0}, {0, 0, 0}},
    };
    const std::vector<Real> rates = {1, 2, 3, 4, 5, 6};
    const Rotation turn = test::about_axis(Vector3(1, -2, 0.5f), 0.8f);
    for (const NumberingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MultibodyJoint joint = MultibodyJoint::with_axis_locks(c.locked);
        ASSERT_EQ(joint.ndofs(), c.ndofs);
        const RigidBodyVelocity v = joint.relative_velocity(std::span(rates).first(c.ndofs));
        test::expect_near(v.linear, c.linear, 0);
        test::expect_near(v.angular, c.angular, 0);

        // Column k of the Jacobian is the axis of coordinate k, turned: so
        // J * rates is the relative velocity turned.
        Matrix6X jacobian = Matrix6X::Zero(6, Eigen::Index(c.ndofs));
        joint.jacobian(turn, jacobian);
        Eigen::Matrix<Real, 6, 1> expected;
        expected.head<3>() = rotate(turn, c.linear);
        expected.tail<3>() = rotate(turn, c.angular);
        const Eigen::Map<const DVector> r(rates.data(), Eigen::Index(c.ndofs));
        const Eigen::Matrix<Real, 6, 1> jv = jacobian * r;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(jv[k], expected[k], 2e-6f) << k;
    }
}

TEST(MultibodyJoint, PoseInParentIsFrameOneThenTheJointMotionThenFrameTwoInverted) {
    MultibodyJoint fixed = MultibodyJoint::with_axis_locks(kAxesLin | kAxesAng);
    fixed.generic.local_frame1 = {test::about_axis(Vector3(0, 0, 1), 0.3f), Vector3(1, 2, 3)};
    fixed.generic.local_frame2 = {test::about_axis(Vector3(1, 0, 0), -0.2f), Vector3(0, 0.5f, 0)};
    fixed.joint_rotation = test::about_axis(Vector3(0, 1, 0), 0.7f);
    // Locked translations ignore their coordinates.
    fixed.coordinates = {9, 9, 9, 9, 9, 9};
    test::expect_near(fixed.pose_in_parent(), fixed.generic.local_frame1 * Pose{fixed.joint_rotation, Vector3::Zero()} *
                                                  fixed.generic.local_frame2.inverse());

    // A slider along x of frame 1 at 0.5, frame 2 0.2 above the child's origin.
    MultibodyJoint slider = MultibodyJoint::with_axis_locks(kAxisLinY | kAxisLinZ | kAxesAng);
    slider.generic.local_frame1 = {test::about_axis(Vector3(0, 0, 1), kHalfPi), Vector3(1, 0, 0)};
    slider.generic.local_frame2 = Pose::from_translation(Vector3(0, 0.2f, 0));
    slider.coordinates[0] = 0.5f;
    test::expect_near(slider.pose_in_parent(),
                      Pose{test::about_axis(Vector3(0, 0, 1), kHalfPi), Vector3(1.2f, 0.5f, 0)}, 1e-6f);
}

TEST(MultibodyJoint, IntegrationAdvancesTheCoordinatesAndTheJointRotation) {
    const Real dt = 0.01f;

    // A hinge about y: the angle and the rotation about y.
    MultibodyJoint hinge = MultibodyJoint::with_axis_locks(kAxesLin | kAxisAngX | kAxisAngZ);
    const std::vector<Real> rate = {3};
    EXPECT_EQ(hinge.integrate(dt, rate), 1u);
    EXPECT_FLOAT_EQ(hinge.coordinates[4], 0.03f);
    test::expect_near(hinge.joint_rotation, Rotation(std::cos(0.015f), 0, std::sin(0.015f), 0), 0);

    // A free joint: translations by rate dt; the rotation vector increments
    // accumulate, the rotation is turned on the left by exp(w dt).
    MultibodyJoint free = MultibodyJoint::with_axis_locks(0);
    const Rotation start = test::about_axis(Vector3(1, 1, 0), 0.5f);
    free.joint_rotation = start;
    const std::vector<Real> rates = {1, -2, 3, 0.4f, 0, -0.8f, 99};
    EXPECT_EQ(free.integrate(dt, rates), 6u);
    const std::array<Real, 6> expected = {0.01f, -0.02f, 0.03f, 0.004f, 0, -0.008f};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(free.coordinates[k], expected[k]) << k;
    const Vector3 w(0.004f, 0, -0.008f);
    test::expect_near(free.joint_rotation, test::about_axis(w, norm(w)) * start);

    // Zero angular rates keep the rotation as it is.
    MultibodyJoint still = MultibodyJoint::with_axis_locks(0);
    still.joint_rotation = start;
    const std::vector<Real> translation_only = {1, 1, 1, 0, 0, 0};
    still.integrate(dt, translation_only);
    EXPECT_EQ(still.joint_rotation.coeffs(), start.coeffs());
}

TEST(MultibodyJoint, UnsupportedAxisSetsAndShortInputsStop) {
    const std::vector<Real> rates = {1, 2, 3, 4, 5, 6};
    Matrix6X wide = Matrix6X::Zero(6, 6);

    // Two free rotations.
    MultibodyJoint two_free = MultibodyJoint::with_axis_locks(kAxesLin | kAxisAngX);
    EXPECT_STOPS_WITH(two_free.relative_velocity(rates), "not yet implemented");
    EXPECT_STOPS_WITH(two_free.jacobian(Rotation::Identity(), wide), "not yet implemented");
    EXPECT_STOPS_WITH(two_free.integrate(0.01f, rates), "not yet implemented");

    // Four set bits above the translations (two of them name no axis).
    MultibodyJoint overfull = MultibodyJoint::with_axis_locks(0x08 | 0x10 | 0x40 | 0x80);
    EXPECT_STOPS_WITH(overfull.relative_velocity(rates), "internal error: entered unreachable code");
    EXPECT_STOPS_WITH(overfull.integrate(0.01f, rates), "internal error: entered unreachable code");
    EXPECT_STOPS_WITH(MultibodyJoint::with_axis_locks(0xff).ndofs(), "Matrix slicing out of bounds.");

    // Too few rates, and a Jacobian view narrower than the joint.
    MultibodyJoint free = MultibodyJoint::with_axis_locks(0);
    EXPECT_STOPS_WITH(free.relative_velocity(std::span(rates).first(5)),
                      "index out of bounds: the len is 5 but the index is 5");
    EXPECT_STOPS_WITH(free.integrate(0.01f, std::span(rates).first(2)),
                      "index out of bounds: the len is 2 but the index is 2");
    Matrix6X narrow = Matrix6X::Zero(6, 5);
    EXPECT_STOPS_WITH(free.jacobian(Rotation::Identity(), narrow), "Matrix slicing out of bounds.");
}

TEST(MultibodyJoint, InternalRowsCountLimitAndMotorBitsOfUnlockedAxes) {
    struct Case {
        JointAxisBits locked, limits, motors;
        std::size_t rows;
    };
    const Case cases[] = {
        {kAxesLin | kAxesAng, 0x3f, 0x3f, 0},
        // x and y translations free, each with a limit and a motor.
        {kAxisLinZ | kAxesAng, 0x03, 0x03, 4},
        // Bits on locked axes add nothing.
        {kAxesLin | kAxisAngX | kAxisAngY, 0x21, 0x07, 1},
        {0, 0, 0x38, 3},
    };
    for (const Case& c : cases) {
        MultibodyJoint joint = MultibodyJoint::with_axis_locks(c.locked);
        joint.generic.limit_axes = c.limits;
        joint.generic.motor_axes = c.motors;
        EXPECT_EQ(joint.internal_row_count(), c.rows) << int(c.locked);
    }
}

}  // namespace
}  // namespace corvane::dynamics
