// The rows a joint gets: how many and in which order for every combination of
// axes, the joint frame geometry they rest on (anchor, relative rotation,
// shortest angle), the motor's spring-damper and a link folded back on its
// neighbour.
#include "dynamics/solver/joint/joint_one_body_constraint.hpp"
#include "dynamics/solver/joint/joint_rows_build.hpp"
#include "dynamics/solver/joint/joint_two_body_constraint.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace corvane::dynamics {
namespace {

const StepParameters kSubstep = [] {
    StepParameters p;
    p.dt = p.dt / 4;
    return p;
}();

LaneQuaternion<Real> turn(const Vector3& axis, Real angle) {
    return to_lanes(Rotation(Eigen::AngleAxis<Real>(angle, axis.normalized())));
}

LanePose<Real> pose(const Vector3& axis, Real angle, const Vector3& t) { return {turn(axis, angle), to_lanes(t)}; }

JointRowBody<Real> row_body(std::size_t index, Real inv_mass, Real inv_sqrt_inertia, const Vector3& com) {
    JointRowBody<Real> b;
    b.sqrt_inv_inertia = {inv_sqrt_inertia, 0, 0, inv_sqrt_inertia, 0, inv_sqrt_inertia};
    b.solver_index = index;
    b.inv_mass = to_lanes(Vector3(inv_mass, inv_mass, inv_mass));
    b.world_com = to_lanes(com);
    return b;
}

// Builds the rows of `joint` in both scalar forms into slices of exactly
// `joint_row_count` rows (a row past the end stops the build) and returns
// their slots in build order.
std::vector<JointImpulseSlot> build_both(const GenericJoint& joint, JointRowSides sides) {
    const LanePose<Real> f1 = pose(Vector3(1, 2, 3), 0.4f, Vector3(0.1f, 0.2f, 0.3f));
    const LanePose<Real> f2 = pose(Vector3(-1, 0, 2), 0.9f, Vector3(0.3f, 0.1f, 0.2f));
    const JointRowBody<Real> b1 = row_body(0, 1, 2, Vector3(0, 0, 0));
    const JointRowBody<Real> b2 = row_body(1, 0.5f, 3, Vector3(0.5f, 0, 0));
    const std::size_t count = joint_row_count(joint, sides);
    std::vector<JointImpulseSlot> slots;
    if (sides == JointRowSides::TwoBodies) {
        std::vector<JointTwoBodyConstraint> rows(count);
        EXPECT_EQ(JointTwoBodyConstraintBuilder::build_rows(kSubstep, 7, b1, b2, f1, f2, joint, rows), count);
        for (const auto& r : rows) slots.push_back(r.impulse_slot);
    } else {
        const JointFixedSide<Real> fixed{to_lanes(Vector3(0.1f, 0, 0)), to_lanes(Vector3(0, 0.2f, 0)), b1.world_com};
        std::vector<JointOneBodyConstraint> rows(count);
        EXPECT_EQ(JointOneBodyConstraintBuilder::build_rows(kSubstep, 7, fixed, b2, f1, f2, joint, rows), count);
        for (const auto& r : rows) slots.push_back(r.impulse_slot);
    }
    return slots;
}

GenericJoint joint_with(JointAxisBits locked, JointAxisBits motors, JointAxisBits limits, JointAxisBits coupled) {
    GenericJoint joint = GenericJoint::with_axis_locks(locked);
    for (std::size_t axis = 0; axis < kJointAxisCount; ++axis) {
        if (motors & (1u << axis)) joint.set_motor(axis, 0.1f, 0.5f, 20, 2);
        joint.limits[axis] = {-0.2f, 0.25f, 0};
    }
    joint.limit_axes = limits;
    joint.coupled_axes = coupled;
    return joint;
}

TEST(JointRows, RowCountIsWhatBuildRowsWritesForEveryCombinationOfAxes) {
    const JointAxisBits couplings[] = {0x00, 0x03, 0x18, 0x1B, 0x2C};
    for (unsigned locked = 0; locked < 64; ++locked) {
        for (const unsigned motors : {0u, 0x3Fu, ~locked & 0x3Fu, 0x38u}) {
            for (const unsigned limits : {0u, 0x3Fu, 0x15u}) {
                for (const JointAxisBits coupled : couplings) {
                    for (const JointRowSides sides : {JointRowSides::TwoBodies, JointRowSides::OneBody}) {
                        SCOPED_TRACE(testing::Message() << "locked " << locked << " motors " << motors << " limits "
                                                        << limits << " coupled " << int(coupled) << " one-body "
                                                        << (sides == JointRowSides::OneBody));
                        const GenericJoint joint =
                            joint_with(JointAxisBits(locked), JointAxisBits(motors), JointAxisBits(limits), coupled);
                        const std::vector<JointImpulseSlot> slots = build_both(joint, sides);
                        // No two rows share a slot; motors come first, then
                        // the locks, then the limits.
                        std::set<std::pair<int, std::size_t>> seen;
                        int last_kind = -1;
                        const int order[] = {1, 2, 0};  // Locked, Limit, Motor
                        for (const JointImpulseSlot& s : slots) {
                            EXPECT_TRUE(seen.insert({int(s.kind), s.axis}).second);
                            EXPECT_LE(last_kind, order[int(s.kind)]);
                            last_kind = order[int(s.kind)];
                        }
                    }
                }
            }
        }
    }
}

TEST(JointRows, RowsOfTypicalJointsInSolvingOrder) {
    using S = JointImpulseSlot;
    struct Case {
        const char* name;
        GenericJoint joint;
        JointRowSides sides;
        std::vector<JointImpulseSlot> slots;
    };
    const GenericJoint rope = joint_with(0x07, 0x38, 0, 0);
    const Case cases[] = {
        {"spherical", GenericJoint::spherical(), JointRowSides::TwoBodies, {S::locked(0), S::locked(1), S::locked(2)}},
        {"rope link to link", rope, JointRowSides::TwoBodies,
         {S::motor(3), S::motor(4), S::motor(5), S::locked(0), S::locked(1), S::locked(2)}},
        {"rope link to anchor", rope, JointRowSides::OneBody,
         {S::motor(3), S::motor(4), S::motor(5), S::locked(0), S::locked(1), S::locked(2)}},
        {"all locked: angular locks first", joint_with(0x3F, 0, 0, 0), JointRowSides::TwoBodies,
         {S::locked(3), S::locked(4), S::locked(5), S::locked(0), S::locked(1), S::locked(2)}},
        {"motor and limit on a locked axis are dropped", joint_with(0x01, 0x03, 0x03, 0), JointRowSides::TwoBodies,
         {S::motor(1), S::locked(0), S::limit(1)}},
        {"limits: angular before linear", joint_with(0, 0, 0x21, 0), JointRowSides::OneBody,
         {S::limit(5), S::limit(0)}},
        // The two-body kind keys the coupled motor on any coupled motorised
        // translation, the one-body kind on the first coupled one only.
        {"coupled motor, two bodies", joint_with(0, 0x02, 0, 0x03), JointRowSides::TwoBodies, {S::motor(0)}},
        {"coupled motor, one body", joint_with(0, 0x02, 0, 0x03), JointRowSides::OneBody, {}},
        {"coupled limits", joint_with(0x04, 0, 0x3F, 0x1B), JointRowSides::TwoBodies,
         {S::locked(2), S::limit(5), S::limit(3), S::limit(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_both(c.joint, c.sides), c.slots);
    }
}

TEST(JointRows, CoupledAngularLimitNeedsTwoCoupledRotations) {
    EXPECT_STOPS_WITH(build_both(joint_with(0, 0, 0x08, 0x08), JointRowSides::TwoBodies),
                      "a coupled angular limit needs exactly two coupled rotations");
    EXPECT_STOPS_WITH(build_both(joint_with(0, 0, 0x08, 0x38), JointRowSides::OneBody),
                      "a coupled angular limit needs exactly two coupled rotations");
}

TEST(JointRows, ShortestAngleDifferenceTakesTheShorterWayRound) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        Real x, expected;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {-1, -1},
        // Target 3 rad, angle -3 rad: -6 rad is 0.2832 rad the other way.
        {-6, -6 + kTwoPi},
        {3.2f, 3.2f - kTwoPi},
        // Half a turn either way is a tie, which goes the other way.
        {kPi, -kPi},
        {-kPi, kPi},
        {kTwoPi, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(shortest_angle_difference(c.x), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(shortest_angle_difference(nan)));
}

void expect_near(const LaneQuaternion<Real>& a, const LaneQuaternion<Real>& b) {
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
    EXPECT_NEAR(a.w, b.w, 1e-6f);
}

TEST(JointRows, RelativeRotationHasANonNegativeScalarPartWhateverTheSigns) {
    const LaneQuaternion<Real> q = turn(Vector3(1, 2, 3), 0.7f);
    struct Case {
        const char* name;
        LaneQuaternion<Real> q1, q2, expected;
    };
    const Case cases[] = {
        {"same frames", q, q, {0, 0, 0, 1}},
        {"same rotation, opposite signs", q, q * Real(-1), {0, 0, 0, 1}},
        {"3 rad about z", {0, 0, 0, 1}, turn(Vector3::UnitZ(), 3), turn(Vector3::UnitZ(), 3)},
        // Past half a turn the quaternion's w is negative: the other sign.
        {"3.5 rad about z", {0, 0, 0, 1}, turn(Vector3::UnitZ(), 3.5f), turn(Vector3::UnitZ(), 3.5f) * Real(-1)},
        {"3.5 rad about z, q2 negated", {0, 0, 0, 1}, turn(Vector3::UnitZ(), 3.5f) * Real(-1),
         turn(Vector3::UnitZ(), 3.5f) * Real(-1)},
        // A dot product of -0 counts as negative.
        {"dot product -0", {1, 0, 0, 0}, {-0.0f, -0.6f, -0.8f, -0.0f}, {0, 0.8f, -0.6f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JointConstraintHelper<Real> h({c.q1, {}}, {c.q2, {}}, {}, {}, 0);
        expect_near(h.relative_rotation, c.expected);
        EXPECT_FALSE(std::signbit(h.relative_rotation.w) && h.relative_rotation.w != 0);
    }
    // Coinciding frames: the rotation rates are half the frame axes.
    const JointConstraintHelper<Real> h({q, to_lanes(Vector3(1, 2, 3))}, {q * Real(-1), to_lanes(Vector3(1, 2, 3))},
                                        {}, {}, 0x07);
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(h.rotation_rate_axes[k][c], 0.5f * h.frame1_axes[k][c], 1e-6f);
    }
}

// Body 1 is pushed at frame 2's origin moved onto frame 1 along the locked
// translations. With body 1's centre of mass at the world origin its lever
// terms are p x a_i, from which the point p reads back.
TEST(JointRows, AnchorOfBodyOneFollowsFrameTwoAlongFreeTranslations) {
    const Vector3 o1(1, 2, 3), o2(1.5f, 1, 3.25f);
    struct Case {
        const char* name;
        LaneQuaternion<Real> q1;
        JointAxisBits locked;
        Vector3 expected;
    };
    const Case cases[] = {
        {"spherical: frame 1's origin", {0, 0, 0, 1}, 0x07, o1},
        {"nothing locked: frame 2's origin", {0, 0, 0, 1}, 0x00, o2},
        {"x locked", {0, 0, 0, 1}, 0x01, Vector3(o1.x(), o2.y(), o2.z())},
        {"y and z locked", {0, 0, 0, 1}, 0x06, Vector3(o2.x(), o1.y(), o1.z())},
        {"rotations only", {0, 0, 0, 1}, 0x38, o2},
        {"frame-1 x along world y", turn(Vector3::UnitZ(), kHalfPi), 0x01, Vector3(o2.x(), o1.y(), o2.z())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JointConstraintHelper<Real> h({c.q1, to_lanes(o1)}, {turn(Vector3(0, 1, 1), 0.3f), to_lanes(o2)}, {},
                                            to_lanes(Vector3(9, 9, 9)), c.locked);
        // Solve p x a_i = l_i for p with the three frame-1 axes a_i.
        Matrix3 a, l;
        for (int i = 0; i < 3; ++i) {
            a.col(i) = from_lanes(h.frame1_axes[i]);
            l.col(i) = from_lanes(h.lever1_axes[i]);
        }
        // p x a_i = -[a_i]x p: stack the three systems and solve by least squares.
        Eigen::Matrix<Real, 9, 3> m;
        Eigen::Matrix<Real, 9, 1> rhs;
        for (int i = 0; i < 3; ++i) {
            const Vector3 ai = a.col(i);
            Matrix3 cx;
            cx << 0, -ai.z(), ai.y(), ai.z(), 0, -ai.x(), -ai.y(), ai.x(), 0;
            m.block<3, 3>(3 * i, 0) = -cx;
            rhs.segment<3>(3 * i) = l.col(i);
        }
        const Vector3 p = m.colPivHouseholderQr().solve(rhs);
        EXPECT_TRUE(p.isApprox(c.expected, 1e-5f)) << p.transpose();
    }
}

TEST(JointRows, LockRowsAskToCloseTheOffset) {
    // Frame origins 1 mm apart along frame-1 x, frames otherwise equal.
    const LanePose<Real> f1 = pose(Vector3(0, 0, 1), 0.6f, Vector3::Zero());
    LanePose<Real> f2 = f1;
    f2.translation = f1.translation + f1.rotation.axes()[0] * Real(0.001f);
    const JointConstraintHelper<Real> h(f1, f2, {}, {}, 0x07);
    const JointSpringConstants spring = JointSpringConstants::of(kSubstep);
    EXPECT_NEAR(linear_lock(h, spring, 0).rhs, spring.bias_rate * 0.001f, 1e-6f);
    EXPECT_NEAR(linear_lock(h, spring, 1).rhs, 0, 1e-6f);
    EXPECT_NEAR(linear_lock(h, spring, 2).rhs, 0, 1e-6f);
    EXPECT_EQ(angular_lock(h, spring, 2).rhs, 0);

    // One body: the fixed side's velocity along the row comes off both sides.
    const JointRowBody<Real> b2 = row_body(3, 1, 1, Vector3::Zero());
    const JointFixedSide<Real> moving{to_lanes(from_lanes(f1.rotation.axes()[0])), {}, {}};
    const JointOneBodyConstraint row = one_body_row(linear_lock(h, spring, 0), JointImpulseSlot::locked(0), 0, moving, b2);
    EXPECT_NEAR(row.rhs_without_bias, -1, 1e-6f);
    EXPECT_NEAR(row.rhs, spring.bias_rate * 0.001f - 1, 1e-5f);
}

// Limit, motor and coupled rows against what they must ask of their axis:
// frame 2 sits at offset `d` along frame-1 x (or turned by `turn` about x).
TEST(JointRows, LimitMotorAndCoupledRowsAskForTheirAxisVelocity) {
    const Real inf = std::numeric_limits<Real>::infinity();
    StepParameters params;
    params.dt = 0.01f;
    const JointSpringConstants spring = JointSpringConstants::of(params);
    const Real bias = spring.bias_rate;
    const auto at_offset = [](Real d) {
        return JointConstraintHelper<Real>({}, {{}, to_lanes(Vector3(d, 0, 0))}, {}, {}, 0);
    };
    MotorRowCoefficients motor;
    motor.target_velocity = 5;
    motor.max_impulse = 7;
    MotorRowCoefficients fast = motor;
    fast.target_velocity = 50;
    struct Case {
        const char* name;
        JointAxisRow<Real> row;
        Real rhs, impulse_min, impulse_max;
    };
    const Case cases[] = {
        {"linear limit, inside", linear_limit(at_offset(0.5f), spring, 0, {0, 1}), 0, 0, 0},
        {"linear limit, past the maximum", linear_limit(at_offset(1.2f), spring, 0, {0, 1}), bias * 0.2f, 0, inf},
        {"linear limit, below the minimum", linear_limit(at_offset(-0.5f), spring, 0, {0, 1}), -bias * 0.5f, -inf, 0},
        {"linear limit, min = max = d: a lock", linear_limit(at_offset(0.5f), spring, 0, {0.5f, 0.5f}), 0, -inf, inf},
        // (0 - 0.9) / dt = -90 <= v <= (1 - 0.9) / dt = 10.
        {"linear motor within its limits", linear_motor(at_offset(0.9f), spring, 0, motor, JointAxisLimits{0, 1}), -5,
         -7, 7},
        {"linear motor cut by its limits", linear_motor(at_offset(0.9f), spring, 0, fast, JointAxisLimits{0, 1}), -10,
         -7, 7},
        {"linear motor without limits", linear_motor(at_offset(0.9f), spring, 0, fast, std::nullopt), -50, -7, 7},
        {"coupled distance past its maximum", coupled_linear_limit(at_offset(0.4f), spring, 0x03, {0, 0.25f}),
         bias * 0.15f, 0, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.row.rhs, c.rhs, 1e-3f * (1 + std::fabs(c.rhs)));
        EXPECT_EQ(c.row.impulse_min, c.impulse_min);
        EXPECT_EQ(c.row.impulse_max, c.impulse_max);
    }

    // The cone between the frames' free x axes (rotations y and z coupled).
    const auto coned = [&](const Vector3& axis, Real angle) {
        const JointConstraintHelper<Real> h({}, {turn(axis, angle), {}}, {}, {}, 0);
        return coupled_angular_limit(h, spring, 0x30, {-0.2f, 0.25f});
    };
    const JointAxisRow<Real> open = coned(Vector3::UnitZ(), 0.5f);
    EXPECT_NEAR(open.rhs, bias * 0.25f, 1e-2f);
    EXPECT_NEAR(open.lever2.z, 1, 1e-6f);
    for (const JointAxisRow<Real>& row : {coned(Vector3::UnitX(), 1), coned(Vector3::UnitZ(), kPi)}) {
        // Parallel or opposite free axes: angle 0, a direction across the axis.
        EXPECT_EQ(row.rhs, 0);
        EXPECT_NEAR(row.lever2.x, 0, 1e-6f);
        EXPECT_NEAR(dot(row.lever2, row.lever2), 1, 1e-6f);
    }
}

// One projected Gauss-Seidel step moves the impulse to
// impulse + inv_lhs (u + rhs - compliance impulse), clamped by ordered
// comparisons: below the minimum the minimum, otherwise above the maximum the
// maximum, and a NaN stays NaN. The four-wide lanes step exactly alike.
TEST(JointRows, ImpulseStepIsSoftenedAndClampedInOrder) {
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        const char* name;
        Real impulse, u, rhs, compliance, inv_lhs, min, max, expected;
    };
    const Case cases[] = {
        {"rigid", 0, 1, 2, 0, 0.5f, -kMaxReal, kMaxReal, 1.5f},
        {"compliance pulls back the impulse already applied", 2, 1, 0, 0.5f, 0.5f, -kMaxReal, kMaxReal, 2},
        {"limit that may only push", 0, -10, 0, 0, 1, 0, inf, 0},
        {"motor at its force bound", 1, 10, 0, 0, 1, -2, 2, 2},
        // Crossed bounds show the order of the comparisons.
        {"crossed bounds, below the minimum", 0, -10, 0, 0, 1, 3, 1, 3},
        {"crossed bounds, not below the minimum", 0, 10, 0, 0, 1, 3, 1, 1},
        {"no effective mass", 1, 10, 0, 0, 0, -2, 2, 1},
        {"NaN velocity", 0, nan, 0, 0, 1, -2, 2, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Real impulse = c.impulse;
        const Real delta = step_row_impulse(impulse, c.u, c.rhs, c.compliance, c.inv_lhs, c.min, c.max);
        Simd4f wide = Simd4f::splat(c.impulse);
        const Simd4f wide_delta = step_row_impulse(wide, Simd4f::splat(c.u), Simd4f::splat(c.rhs),
                                                   Simd4f::splat(c.compliance), Simd4f::splat(c.inv_lhs),
                                                   Simd4f::splat(c.min), Simd4f::splat(c.max));
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(impulse) && std::isnan(delta));
        } else {
            EXPECT_EQ(impulse, c.expected);
            EXPECT_EQ(delta, c.expected - c.impulse);
        }
        for (std::size_t lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(wide.lanes()[lane]), std::bit_cast<std::uint32_t>(impulse));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(wide_delta.lanes()[lane]), std::bit_cast<std::uint32_t>(delta));
        }
    }
}

// After the finishing step a joint's lock rows are orthogonal in the metric of
// the bodies' masses: one Gauss-Seidel pass over them leaves every one met.
TEST(JointRows, OnePassMeetsEveryLockOfALoneJoint) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<Real> u(-1, 1);
    const auto vec = [&] { return Vector3(u(rng), u(rng), u(rng)); };
    const auto body = [&](std::size_t index) {
        JointRowBody<Real> b;
        const Matrix3 r = Rotation(u(rng), u(rng), u(rng), u(rng)).normalized().toRotationMatrix();
        b.sqrt_inv_inertia = to_lanes(SymmetricMatrix3::from_rotated_diagonal(r, Vector3(2, 5, 9)));
        b.solver_index = index;
        b.inv_mass = to_lanes(Vector3(0.5f, 0.5f, 0.5f));
        b.world_com = to_lanes(vec());
        return b;
    };
    for (const JointAxisBits locked : {JointAxisBits(0x07), JointAxisBits(0x3F), JointAxisBits(0x2B)}) {
        SCOPED_TRACE(int(locked));
        const JointRowBody<Real> b1 = body(0), b2 = body(1);
        const LanePose<Real> f1{turn(vec(), 0.7f), to_lanes(vec())};
        const LanePose<Real> f2{turn(vec(), 0.2f), f1.translation + to_lanes(Vector3(0.01f, 0, 0))};
        const GenericJoint joint = GenericJoint::with_axis_locks(locked);
        std::vector<JointTwoBodyConstraint> rows(joint_row_count(joint, JointRowSides::TwoBodies));
        JointTwoBodyConstraintBuilder::build_rows(kSubstep, 0, b1, b2, f1, f2, joint, rows);
        std::vector<SolverVelocity> v{{vec(), vec()}, {vec(), vec()}};
        for (JointTwoBodyConstraint& row : rows) row.solve(v);
        for (const JointTwoBodyConstraint& row : rows) {
            const Real velocity = (dot(LaneVector3<Real>(row.linear_jacobian), to_lanes(Vector3(v[1].linear - v[0].linear))) +
                                   dot(LaneVector3<Real>(row.angular2), to_lanes(v[1].angular))) -
                                  dot(LaneVector3<Real>(row.angular1), to_lanes(v[0].angular));
            EXPECT_NEAR(velocity + row.rhs, 0, 1e-4f * (1 + std::fabs(row.rhs)));
        }
    }
}

// One solve of a lone angular motor row takes the axis velocity from u0 to
// (u0 - dt k e) / (1 + dt c + dt^2 k), whatever the body's inertia, until
// the motor's force bound cuts it.
TEST(JointRows, MotorRowIsAnImplicitSpringDamperPerUnitEffectiveMass) {
    const Real dt = kSubstep.dt;
    struct Case {
        Real inv_sqrt_inertia, k, c, e, u0, max_force;
    };
    const Case cases[] = {
        {1, 100, 0, 0.2f, 0, kMaxReal},   {20, 100, 0, 0.2f, 0, kMaxReal},  {3, 100, 20, -0.5f, 2, kMaxReal},
        {0.5f, 0, 5, 0.3f, -1, kMaxReal}, {7, 2000, 1, 1.0f, 0.5f, kMaxReal}, {2, 100, 0, 0.5f, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " c " << c.c << " e " << c.e);
        GenericJoint joint;
        joint.set_motor(5, 0, 0, c.k, c.c);
        joint.motors[5].max_force = c.max_force;
        const JointRowBody<Real> body = row_body(0, 1, c.inv_sqrt_inertia, Vector3::Zero());
        std::vector<JointOneBodyConstraint> rows(1);
        ASSERT_EQ(JointOneBodyConstraintBuilder::build_rows(kSubstep, 0, {}, body, {},
                                                            pose(Vector3::UnitZ(), c.e, Vector3::Zero()), joint, rows),
                  1u);
        const Real s = c.inv_sqrt_inertia;
        std::vector<SolverVelocity> v{{Vector3::Zero(), Vector3(0, 0, c.u0 / s)}};
        rows[0].solve(v);
        const Real u = s * v[0].angular.z();
        const Real free = (c.u0 - dt * c.k * c.e) / (1 + dt * c.c + dt * dt * c.k);
        const Real bound = c.max_force * dt * s * s;
        const Real expected = free < c.u0 - bound ? c.u0 - bound : free;
        EXPECT_NEAR(u, expected, 1e-5f * (1 + std::fabs(expected)));
    }
}

// Two links folded back on each other by exactly half a turn about x: the
// relative rotation's x component rounds one ulp beyond 1.
TEST(JointRows, LinkFoldedByHalfATurnGivesAFiniteMotorRow) {
    const LaneQuaternion<Real> q1{-0.351357639f, -0.656304955f, -0.147774458f, 0.65113318f};
    const LaneQuaternion<Real> q2 = q1 * LaneQuaternion<Real>{1, 0, 0, 0};
    const JointConstraintHelper<Real> h({q1, {}}, {q2, {}}, {}, {}, 0x07);
    ASSERT_GT(std::fabs(h.relative_rotation.x), 1.0f);  // asin of it would be NaN

    GenericJoint joint = GenericJoint::spherical();
    for (std::size_t axis = 3; axis < 6; ++axis) joint.set_motor(axis, 0, 0, 50, 5);
    const JointRowBody<Real> b1 = row_body(0, 1, 2, Vector3::Zero());
    const JointRowBody<Real> b2 = row_body(1, 1, 2, Vector3::Zero());
    std::vector<JointTwoBodyConstraint> rows(6);
    ASSERT_EQ(JointTwoBodyConstraintBuilder::build_rows(kSubstep, 0, b1, b2, {q1, {}}, {q2, {}}, joint, rows), 6u);
    // Half a turn is pi either way round.
    const MotorRowCoefficients motor = joint.motors[3].row_coefficients(kSubstep.dt);
    EXPECT_NEAR(std::fabs(rows[0].rhs), motor.bias_rate * kPi, 1e-3f);
    std::vector<SolverVelocity> v(2);
    for (int pass = 0; pass < 3; ++pass) {
        for (JointTwoBodyConstraint& row : rows) {
            row.solve(v);
            EXPECT_TRUE(std::isfinite(row.rhs) && std::isfinite(row.impulse));
        }
    }
    for (const SolverVelocity& s : v) EXPECT_TRUE(s.angular.allFinite() && s.linear.allFinite());
}

}  // namespace
}  // namespace corvane::dynamics
