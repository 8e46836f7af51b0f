// Joints with a multibody link on one side: the rows and Jacobian room each
// joint reserves against what its update builds, the motor's sine error, the
// row step, and a ball joint between a pendulum link and an ordinary body
// through the island's substep loop.
#include "dynamics/solver/joint/generic_joint_builder.hpp"
#include "dynamics/solver/joint/generic_joint_rows.hpp"

#include "dynamics/solver/joint/joint_island.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::JointIsland;

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

// A rod hanging from a fixed pivot at the origin, its centre of mass 0.5 m
// below it, on a joint of `locks`; an ordinary dynamic ball and a fixed
// block beside it.
struct LinkScene {
    JointIsland island;
    RigidBodyHandle pivot, rod, ball, block;
    ArenaIndex pendulum;

    explicit LinkScene(JointAxisBits locks = kAxesLin) {
        pivot = island.add_fixed();
        rod = island.add_dynamic(Pose::identity(), test::solid_box(2, Vector3(0.03f, 0.5f, 0.03f)));
        ball = island.add_dynamic(Pose::from_translation(Vector3(0.3f, -1, 0)), test::solid_ball(1, 0.1f));
        block = island.add_fixed(Pose::from_translation(Vector3(-2, 0, 0)));
        MultibodyJoint joint = MultibodyJoint::with_axis_locks(locks);
        joint.generic.local_frame2 = Pose::from_translation(Vector3(0, 0.5f, 0));
        Multibody mb = Multibody::with_root(pivot);
        mb.add_link(0, joint, rod);
        pendulum = island.multibodies.insert(std::move(mb));
        Multibody& m = island.multibodies[pendulum];
        m.update_root_type(island.bodies, RootPose::TakeFromBody);
        m.write_links_to_bodies(island.bodies, LinkPoseTarget::PositionAndNext, LinkBodyMass::Update, LinkBodyChanges::Untracked);
        m.update_dynamics(1.0f / 240.0f, island.bodies);
    }

    std::size_t dofs() const { return island.multibodies[pendulum].dof_count; }
};

GenericJoint joint_with(JointAxisBits locked, JointAxisBits motors, JointAxisBits limits, JointAxisBits coupled) {
    GenericJoint joint = GenericJoint::with_axis_locks(locked);
    joint.local_frame1 = Pose::from_translation(Vector3(0.1f, -0.2f, 0));
    joint.local_frame2 = Pose::from_translation(Vector3(0, 0.3f, 0.05f));
    for (std::size_t axis = 0; axis < kJointAxisCount; ++axis) {
        if (motors & (1u << axis)) joint.set_motor(axis, 0.2f, -0.5f, 50, 2);
        joint.limits[axis].min = -0.1f;
        joint.limits[axis].max = 0.15f;
    }
    joint.motor_axes = motors;
    joint.limit_axes = limits;
    joint.coupled_axes = coupled;
    return joint;
}

constexpr Real kSentinelImpulse = 123;

template <class Row>
void fill_sentinels(std::vector<Real>& jacobians, std::vector<Row>& rows) {
    std::fill(jacobians.begin(), jacobians.end(), kNaN);
    for (Row& row : rows) row.impulse = kSentinelImpulse;
}

// Over every locked mask, with motors and limits on none, all, the free or
// the locked axes (and coupled bits): a joint's update fills exactly the rows
// and Jacobian room it reserved, leaving the next joint's untouched.
TEST(GenericJointReservation, RowsBuiltFillExactlyWhatWasReserved) {
    struct Variant {
        const char* name;
        int motors;   // -1: the free axes, -2: the locked axes
        int limits;
        JointAxisBits coupled;
    };
    const Variant variants[] = {
        {"bare", 0, 0, 0},          {"motors", 0x3F, 0, 0},      {"limits", 0, 0x3F, 0},
        {"both", 0x3F, 0x3F, 0},    {"free axes", -1, -1, 0},    {"locked axes", -2, -2, 0},
        {"coupled", 0x3F, 0x3F, 0x3F},
    };
    LinkScene scene;
    const std::size_t n = scene.dofs();
    ASSERT_EQ(n, 3u);
    StepParameters params;
    params.dt = 1.0f / 240.0f;
    const std::vector<SolverBody> solver_bodies = [&] {
        std::vector<SolverBody> out;
        for (const RigidBodyHandle h : scene.island.island) out.push_back(solver_body_of(scene.island.body(h)));
        return out;
    }();

    for (unsigned locked = 0; locked < 64; ++locked) {
        for (const Variant& v : variants) {
            const auto bits = [&](int spec) {
                return JointAxisBits(spec == -1 ? (~locked & 0x3F) : spec == -2 ? locked : unsigned(spec));
            };
            const GenericJoint joint = joint_with(JointAxisBits(locked), bits(v.motors), bits(v.limits), v.coupled);
            const std::string what = std::string(v.name) + " locked " + std::to_string(locked);
            const std::size_t expected_rows = std::size_t(std::popcount(unsigned(joint.locked_axes)) +
                                                          std::popcount(unsigned(joint.motor_axes)) +
                                                          std::popcount(unsigned(joint.limit_axes)));
            ASSERT_EQ(generic_joint_row_count(joint), expected_rows) << what;

            JointIsland& is = scene.island;
            is.joints = ImpulseJointSet();
            const std::size_t tested = is.add_joint(scene.ball, scene.rod, joint);
            const std::size_t next = is.add_joint(scene.ball, scene.rod, GenericJoint::spherical());
            const std::size_t one_body = is.add_joint(scene.block, scene.rod, joint);
            const std::size_t one_body_next = is.add_joint(scene.rod, scene.block, GenericJoint::spherical());

            // Two-body: ordinary ball on side 1, the link on side 2.
            std::vector<Real> jacobians;
            GenericReservation two;
            const auto a = JointGenericTwoBodyBuilder::generate(tested, is.joints, is.bodies, is.multibodies, two,
                                                                jacobians);
            const auto b = JointGenericTwoBodyBuilder::generate(next, is.joints, is.bodies, is.multibodies, two,
                                                                jacobians);
            ASSERT_EQ(b.first_row, expected_rows) << what;
            ASSERT_EQ(b.jacobian_start, expected_rows * 2 * (6 + n)) << what;
            std::vector<JointGenericTwoBodyConstraint> rows(two.next_row);
            fill_sentinels(jacobians, rows);
            a.update(params, is.multibodies, solver_bodies, jacobians, rows);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                EXPECT_EQ(rows[r].impulse, r < b.first_row ? Real(0) : kSentinelImpulse) << what << " row " << r;
            }
            for (std::size_t e = 0; e < jacobians.size(); ++e) {
                ASSERT_EQ(std::isnan(jacobians[e]), e >= b.jacobian_start) << what << " entry " << e;
            }

            // One-body: the fixed block, the link; then the next joint's builder
            // (its bodies swapped).
            std::vector<Real> jacobians1;
            GenericReservation one{0, 0};
            const auto c = JointGenericOneBodyBuilder::generate(one_body, is.joints, is.bodies, is.multibodies, one,
                                                                jacobians1);
            const auto d = JointGenericOneBodyBuilder::generate(one_body_next, is.joints, is.bodies, is.multibodies,
                                                                one, jacobians1);
            ASSERT_EQ(c.kind, GenericOneBodyKind::External);
            ASSERT_EQ(d.first_row, expected_rows) << what;
            ASSERT_EQ(d.jacobian_start, expected_rows * 2 * n) << what;
            std::vector<JointGenericOneBodyConstraint> rows1(one.next_row);
            fill_sentinels(jacobians1, rows1);
            c.update(params, is.multibodies, jacobians1, rows1);
            for (std::size_t r = 0; r < rows1.size(); ++r) {
                EXPECT_EQ(rows1[r].impulse, r < d.first_row ? Real(0) : kSentinelImpulse) << what << " row " << r;
            }
            for (std::size_t e = 0; e < jacobians1.size(); ++e) {
                ASSERT_EQ(std::isnan(jacobians1[e]), e >= d.jacobian_start) << what << " entry " << e;
            }
        }
    }
}

TEST(GenericJointReservation, SphericalWithAngularMotorsBuildsMotorsThenLocks) {
    LinkScene scene;
    const GenericJoint joint = joint_with(kAxesLin, kAxesAng, 0, 0);
    const GenericRowPlan plan = generic_row_plan(joint);
    ASSERT_EQ(plan.count, 6u);
    EXPECT_EQ(plan.motor_count, 3u);
    const JointImpulseSlot expected[] = {JointImpulseSlot::motor(3),  JointImpulseSlot::motor(4),
                                         JointImpulseSlot::motor(5),  JointImpulseSlot::locked(0),
                                         JointImpulseSlot::locked(1), JointImpulseSlot::locked(2)};
    for (std::size_t r = 0; r < 6; ++r) EXPECT_EQ(plan.slots[r], expected[r]) << r;
    // Each row holds 2 (6 + N) entries: the room of six rows.
    EXPECT_EQ(generic_joint_jacobian_room(joint, 6, scene.dofs()), 12 * (6 + scene.dofs()));
}

TEST(GenericJointReservation, OneBodyJointOnAMultibodyWithoutCoordinatesIsEmpty) {
    LinkScene scene(kAxesLin | kAxesAng);
    ASSERT_EQ(scene.dofs(), 0u);
    JointIsland& is = scene.island;
    const std::size_t edge = is.add_joint(scene.block, scene.rod, GenericJoint::spherical());
    std::vector<Real> jacobians;
    GenericReservation reservation;
    const auto builder =
        JointGenericOneBodyBuilder::generate(edge, is.joints, is.bodies, is.multibodies, reservation, jacobians);
    EXPECT_EQ(builder.kind, GenericOneBodyKind::Empty);
    EXPECT_EQ(reservation.next_row, 0u);
    EXPECT_TRUE(jacobians.empty());
}

TEST(GenericJointRows, ShortestSineDifferenceTakesTheShorterWay) {
    // sigma = 0.9 towards 3 rad: x = 0.9 - sin(1.5) is shorter than x - 2.
    EXPECT_NEAR(shortest_sine_difference(0.9f, 3), 0.9f - std::sin(1.5f), 1e-6f);
    // sigma = -0.9: x = -1.8975, x + 2 = 0.1025 is shorter.
    EXPECT_NEAR(shortest_sine_difference(-0.9f, 3), -0.9f - std::sin(1.5f) + 2, 1e-6f);
    EXPECT_EQ(shortest_sine_difference(0.25f, 0), 0.25f);
    EXPECT_TRUE(std::isnan(shortest_sine_difference(kNaN, 1)));
}

TEST(GenericJointRows, LocksAndCrossedLimitsOpenToTheLargestFloat) {
    // Three linear locks and a limit on the rotation about z that the joint
    // (at angle 0) lies below: the locks push both ways without bound, the
    // limit only up, each bound the largest finite float, not infinity.
    LinkScene scene;
    GenericJoint joint = GenericJoint::with_axis_locks(kAxesLin);
    joint.limit_axes = kAxisAngZ;
    joint.limits[5].min = 0.2f;
    joint.limits[5].max = 0.5f;
    JointIsland& is = scene.island;
    const std::size_t edge = is.add_joint(scene.ball, scene.rod, joint);
    std::vector<Real> jacobians;
    GenericReservation reservation;
    const auto builder =
        JointGenericTwoBodyBuilder::generate(edge, is.joints, is.bodies, is.multibodies, reservation, jacobians);
    std::vector<SolverBody> solver_bodies;
    for (const RigidBodyHandle h : is.island) solver_bodies.push_back(solver_body_of(is.body(h)));
    StepParameters params;
    params.dt = 1.0f / 960.0f;
    std::vector<JointGenericTwoBodyConstraint> rows(reservation.next_row);
    ASSERT_EQ(rows.size(), 4u);
    builder.update(params, is.multibodies, solver_bodies, jacobians, rows);
    constexpr Real kMax = std::numeric_limits<Real>::max();
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[r].impulse_slot, JointImpulseSlot::locked(r));
        EXPECT_EQ(rows[r].impulse_min, -kMax);
        EXPECT_EQ(rows[r].impulse_max, kMax);
    }
    EXPECT_EQ(rows[3].impulse_slot, JointImpulseSlot::limit(5));
    EXPECT_EQ(rows[3].impulse_min, -kMax);
    EXPECT_EQ(rows[3].impulse_max, 0);
    // Below the lower limit: sin(0 / 2) - sin(0.2 / 2) < 0, pushed at the bias rate.
    EXPECT_NEAR(rows[3].rhs, params.joint_bias_rate() * -std::sin(0.1f), 1e-3f);
}

TEST(GenericJointRows, NaNStepEndsAtTheLowerBoundAndInternalRowsAreNotWrittenBack) {
    std::vector<Real> jacobians{1, 0.5f};
    std::vector<Real> velocities{kNaN};
    JointGenericOneBodyConstraint row;
    row.dof_count2 = 1;
    row.inv_lhs = 1;
    row.impulse_min = -4;
    row.impulse_max = 4;
    row.joint_index = kNoJointIndex;
    row.impulse_slot = JointImpulseSlot::limit(0);
    solve_generic_row(row, jacobians, velocities);
    EXPECT_EQ(row.impulse, -4);

    ImpulseJointSet joints;
    writeback_generic_row(row, joints);  // no joint at all: must not be looked up
}

// A row's effective mass through the link's Jacobian and inverse constraint
// mass: a rod of mass m and inertia I about its centre, hinged 0.5 m above
// it, takes an impulse p at its tip 1 m below the pivot. Along the swing the
// tip speeds up by L^2 / (I + m 0.25) p; along the rod or the hinge axis it
// cannot move at all.
TEST(GenericJointRows, ALinkRowsEffectiveMassIsThatOfTheHingedRod) {
    LinkScene scene(kAxesLin | kAxisAngX | kAxisAngY);
    const Multibody& m = scene.island.multibodies[scene.pendulum];
    const RigidBody& rod = scene.island.body(scene.rod);
    const Real mass = 2;
    const double pivot_inertia = double(rod.mprops.local_mass_properties.principal_inertia().z()) + mass * 0.25;
    const Vector3 lever(0, -0.5f, 0);  // centre of mass to tip
    struct Case {
        Vector3 direction;
        double expected;
    };
    const Case cases[] = {{Vector3::UnitX(), 1.0 / pivot_inertia}, {Vector3::UnitY(), 0}, {Vector3::UnitZ(), 0}};
    for (const Case& c : cases) {
        std::vector<Real> jacobians(2 * m.dof_count);
        std::size_t j = 0;
        const auto [k, speed] = m.fill_jacobians(1, c.direction, cross(lever, c.direction), j, jacobians);
        EXPECT_NEAR(k, c.expected, 1e-5) << c.direction.transpose();
        EXPECT_EQ(j, 2 * m.dof_count);
    }
}

// The gap between the world anchors of a ball joint.
Real anchor_gap(const JointIsland& is, std::size_t edge) { return is.joint_gap(edge); }

TEST(GenericJointPhysics, BallJointBetweenPendulumLinkAndBodyHoldsOverASwing) {
    LinkScene scene(kAxesLin | kAxisAngX | kAxisAngY);
    JointIsland& is = scene.island;
    is.gravity = Vector3(0, -9.81f, 0);
    // The ball is held at its centre by the rod's lower end; the rod starts
    // swinging.
    GenericJoint ball_joint = GenericJoint::spherical();
    ball_joint.local_frame1 = Pose::from_translation(Vector3(0, -0.5f, 0));
    is.bodies.index_mut_internal(scene.ball).pos.position = Pose::from_translation(Vector3(0, -1, 0));
    const std::size_t edge = is.add_joint(scene.rod, scene.ball, ball_joint);
    is.multibodies[scene.pendulum].velocities[0] = 3;

    Real worst = 0;
    Real max_speed = 0;
    for (int s = 0; s < 480; ++s) {
        is.step();
        worst = std::max(worst, anchor_gap(is, edge));
        max_speed = std::max(max_speed, is.body(scene.ball).velocity.linear.norm());
    }
    EXPECT_EQ(is.rows.generic_two_body.size(), 3u);
    EXPECT_LT(worst, 1e-4f);
    // It did swing, and it is still hanging from the pivot.
    EXPECT_GT(max_speed, 1.0f);
    EXPECT_NEAR(is.body(scene.ball).position().translation.norm(), 1, 1e-3f);
}

}  // namespace
}  // namespace corvane::dynamics
