// The four joint kinds: the four-wide kinds against the scalar kinds lane by
// lane, mirrored one-body joints, joints of a body with itself, rows that start
// every substep from zero impulse, and the stops of a broken invariant.
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/solver/joint/joint_island.hpp"
#include "dynamics/solver/joint/joint_kinds.hpp"
#include "dynamics/solver/joint/joint_rows_build.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::JointIsland;

// Reinterprets a float as its bit pattern, so every comparison built on it is exact to the bit: it
// tells +0 from -0 and treats two results as equal only when every bit matches.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Compares lane `lane` of a four-wide value with a scalar bit for bit; on failure it prints the
// scalar expression's source text, so the field that differs is named.
#define EXPECT_SAME(wide, lane, scalar) EXPECT_EQ(bits(lane_values(wide)[lane]), bits(scalar)) << #scalar

// Checks each of the three components of one lane, with `what` in the trace so a failure names the
// vector field.
void expect_same(const LaneVector3<Simd4f>& w, std::size_t lane, const LaneVector3<Real>& s, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_SAME(w.x, lane, s.x);
    EXPECT_SAME(w.y, lane, s.y);
    EXPECT_SAME(w.z, lane, s.z);
}

// Checks the fields that the two-body and one-body kinds share. `impulse_slot` is compared without
// a lane, so the four lanes of a row must share one slot, while `joint_index` and `solver_body2`
// are read per lane.
template <class Wide, class Scalar>
void expect_common_fields(const Wide& w, std::size_t lane, const Scalar& s) {
    EXPECT_EQ(w.impulse_slot, s.impulse_slot);
    EXPECT_EQ(lane_indices(w.joint_index)[lane], s.joint_index);
    EXPECT_SAME(w.impulse_min, lane, s.impulse_min);
    EXPECT_SAME(w.impulse_max, lane, s.impulse_max);
    EXPECT_SAME(w.impulse, lane, s.impulse);
    EXPECT_SAME(w.inv_lhs, lane, s.inv_lhs);
    EXPECT_SAME(w.rhs, lane, s.rhs);
    EXPECT_SAME(w.rhs_without_bias, lane, s.rhs_without_bias);
    EXPECT_SAME(w.compliance, lane, s.compliance);
    EXPECT_SAME(w.softness, lane, s.softness);
    expect_same(w.linear_jacobian, lane, s.linear_jacobian, "linear_jacobian");
    expect_same(w.angular2, lane, s.angular2, "angular2");
    expect_same(w.inv_mass2, lane, s.inv_mass2, "inv_mass2");
    EXPECT_EQ(lane_indices(w.solver_body2)[lane], s.solver_body2);
}

// The two-body kind also carries a body-1 side, whose index array `solver_body1` is read directly
// by lane.
void expect_lane(const JointTwoBodyConstraintSimd& w, std::size_t lane, const JointTwoBodyConstraint& s) {
    expect_common_fields(w, lane, s);
    expect_same(w.angular1, lane, s.angular1, "angular1");
    expect_same(w.inv_mass1, lane, s.inv_mass1, "inv_mass1");
    EXPECT_EQ(w.solver_body1[lane], s.solver_body1);
}

// The one-body kind has only the shared fields, because its other side is not a solver body.
void expect_lane(const JointOneBodyConstraintSimd& w, std::size_t lane, const JointOneBodyConstraint& s) {
    expect_common_fields(w, lane, s);
}

// Compares two velocity sets body by body and bit by bit. The ASSERT ends the check at once on a
// size mismatch, so no out-of-range index is read.
void expect_same(const std::vector<SolverVelocity>& a, const std::vector<SolverVelocity>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(bits(a[i].linear[k]), bits(b[i].linear[k])) << "body " << i;
            EXPECT_EQ(bits(a[i].angular[k]), bits(b[i].angular[k])) << "body " << i;
        }
    }
}

// Random bodies and joints: island offsets in insertion order for the dynamic
// bodies, masses and inertias of random boxes, random poses and velocities.
struct RandomScene {
    // A fixed seed makes every `RandomScene` draw the same sequence, so each mask in a loop gets
    // the same bodies and frames.
    std::mt19937 rng{2024};
    JointIsland island;

    // A new distribution is built on each call; only the engine's state carries over between
    // draws.
    Real uniform(Real lo, Real hi) { return std::uniform_real_distribution<Real>(lo, hi)(rng); }
    Vector3 vec(Real r) { return Vector3(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }
    // Four random components are normalized into a unit rotation.
    Rotation rot() { return Rotation(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).normalized(); }
    Pose pose(Real r) { return {rot(), vec(r)}; }

    // Adds a dynamic box with half extents in [0.05, 0.5] and mass in [0.5, 20], a pose within ±2
    // and velocities within ±3 per component. `add_dynamic` gives it the next island offset.
    RigidBodyHandle dynamic() {
        const Vector3 half(uniform(0.05f, 0.5f), uniform(0.05f, 0.5f), uniform(0.05f, 0.5f));
        return island.add_dynamic(pose(2), test::solid_box(uniform(0.5f, 20), half), vec(3), vec(3));
    }
    // A kinematic body moving and turning, or a fixed one.
    RigidBodyHandle not_dynamic(bool moving) {
        // Inserted straight into the body set and not into `island`, so it gets no active-set
        // offset and stays outside the solver's dynamic bodies.
        RigidBodyBuilder b = moving ? RigidBodyBuilder::of_type(RigidBodyType::KinematicVelocityBased)
                                    : RigidBodyBuilder::fixed();
        b.pose = pose(2);
        b.linear_velocity = moving ? vec(2) : Vector3::Zero();
        b.angular_velocity = moving ? vec(2) : Vector3::Zero();
        RigidBody body = b.build();
        // A random local centre of mass within ±0.2 gives the non-dynamic body's side an offset
        // centre rather than its origin.
        body.mprops.local_mass_properties.local_center_of_mass = vec(0.2f);
        body.mprops.update_world_mass_properties(body.position());
        return island.bodies.insert(std::move(body));
    }
    // Joins the two bodies with the given axes locked and random local frames within ±0.5, and
    // returns the joint's edge index.
    std::size_t joint(RigidBodyHandle a, RigidBodyHandle b, JointAxisBits locked) {
        GenericJoint j = GenericJoint::with_axis_locks(locked);
        j.local_frame1 = pose(0.5f);
        j.local_frame2 = pose(0.5f);
        return island.add_joint(a, b, j);
    }
};

// Solves the rows in order, `passes` times, the last pass without bias.
template <class Row>
void solve_passes(std::vector<Row>& rows, std::vector<SolverVelocity>& v, int passes) {
    // With `passes` of 1, the only pass already runs without bias. The bias is removed from each
    // row just before it is solved in the last pass, so the earlier rows of that pass have already
    // been solved with bias by then.
    for (int pass = 0; pass < passes; ++pass) {
        for (Row& row : rows) {
            if (pass + 1 == passes) row.remove_bias();
            row.solve(v);
        }
    }
}

// Each mask is one case; its set bits are the locked axes, so 0x02 builds one row and 0x1B builds
// four.
const JointAxisBits kLockMasks[] = {0x07, 0x05, 0x02, 0x38, 0x28, 0x3F, 0x1B};

// Whether the scalar kind builds the locks in the four-wide order: the scalar
// kinds put angular locks first, so only masks of one sort compare row by row.
bool one_sort_of_lock(JointAxisBits mask) { return (mask & kAxesLin) == 0 || (mask & kAxesAng) == 0; }

// Four joints, each between two new dynamic bodies, fill the four lanes of one group of four-wide
// rows.
TEST(JointKinds, TwoBodyFourWideKindComputesEachLaneAsTheScalarKind) {
    for (const JointAxisBits mask : kLockMasks) {
        SCOPED_TRACE(testing::Message() << "locked " << int(mask));
        RandomScene scene;
        std::array<std::size_t, 4> joints;
        for (std::size_t lane = 0; lane < 4; ++lane) joints[lane] = scene.joint(scene.dynamic(), scene.dynamic(), mask);
        JointIsland& island = scene.island;
        StepParameters substep = island.params;
        substep.dt /= 4;
        // The solver bodies must be set up first, because each builder's `update` reads them for
        // poses and masses.
        island.solver.init_solver_bodies(substep, island.island, island.bodies, island.multibodies);

        std::size_t wide_rows = 0;
        // `generate` counts the rows it will need into `wide_rows`, and the vector is then sized
        // from that count.
        const auto wide_builder = JointTwoBodyConstraintBuilderSimd::generate(island.joints, island.bodies, joints, wide_rows);
        std::vector<JointTwoBodyConstraintSimd> wide(wide_rows);
        wide_builder.update(substep, island.solver.bodies, wide);
        // Each locked axis builds one row.
        ASSERT_EQ(wide_rows, std::size_t(std::popcount(unsigned(mask))));
        // Linear locks first, then angular ones, each in axis order.
        for (std::size_t r = 0, axis = 0; axis < 6; ++axis) {
            // `r` moves only on a locked axis, so row r holds the r-th locked axis. For 0x05, rows
            // 0 and 1 take axes 0 and 2.
            if (mask & (1u << axis)) {
                EXPECT_EQ(wide[r++].impulse_slot, JointImpulseSlot::locked(axis));
            }
        }

        // The scalar builders append their rows: `scalar_rows` grows across lanes, and each
        // builder writes from its own `first_row` after the vector is resized.
        std::vector<JointTwoBodyConstraint> scalar;
        std::size_t scalar_rows = 0;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const auto builder = JointTwoBodyConstraintBuilder::generate(island.joints, island.bodies, joints[lane], scalar_rows);
            scalar.resize(scalar_rows);
            builder.update(substep, island.solver.bodies, scalar);
            // The lane's own build in the four-wide order, from the scalar
            // kind's frames and body views.
            const SolverBody& b1 = island.solver.bodies[builder.solver_body1];
            const SolverBody& b2 = island.solver.bodies[builder.solver_body2];
            std::vector<JointTwoBodyConstraint> lane_rows(wide_rows);
            // Builds this lane's rows in the four-wide order from the scalar builder's own frames
            // and body views. This gives a reference that matches row by row even for masks that
            // mix linear and angular locks.
            build_lock_rows(JointSpringConstants::of(substep), joints[lane],
                            TwoBodySides<Real>{joint_row_body(b1, builder.solver_body1), joint_row_body(b2, builder.solver_body2)},
                            to_lanes(b1.pose) * to_lanes(builder.joint.local_frame1),
                            to_lanes(b2.pose) * to_lanes(builder.joint.local_frame2), mask, std::span(lane_rows));
            for (std::size_t r = 0; r < wide_rows; ++r) {
                SCOPED_TRACE(testing::Message() << "lane " << lane << " row " << r);
                expect_lane(wide[r], lane, lane_rows[r]);
                // The scalar builder's own rows are compared only when its order matches the
                // four-wide order.
                if (one_sort_of_lock(mask)) expect_lane(wide[r], lane, scalar[builder.first_row + r]);
            }
        }
        // For mixed masks the row orders differ, so solving both and comparing the results would
        // not be meaningful.
        if (!one_sort_of_lock(mask)) continue;

        // Both kinds start from the same copy of the velocities.
        std::vector<SolverVelocity> v_wide = island.solver.velocities, v_scalar = v_wide;
        solve_passes(wide, v_wide, 3);
        solve_passes(scalar, v_scalar, 3);
        expect_same(v_wide, v_scalar);

        // Separate copies of the joint set keep the two writebacks apart; all six impulses of each
        // joint must then match bit for bit.
        ImpulseJointSet joints_wide = island.joints, joints_scalar = island.joints;
        for (const auto& row : wide) row.writeback_impulses(joints_wide);
        for (const auto& row : scalar) row.writeback_impulses(joints_scalar);
        for (const std::size_t j : joints) {
            for (std::size_t a = 0; a < 6; ++a) {
                EXPECT_EQ(bits(joints_wide.joint_at_edge(j).impulses[a]), bits(joints_scalar.joint_at_edge(j).impulses[a]));
            }
        }
    }
}

TEST(JointKinds, OneBodyFourWideKindComputesEachLaneAsTheScalarKind) {
    for (const JointAxisBits mask : kLockMasks) {
        // Mixed masks are skipped entirely, since the one-body comparison is made only against the
        // scalar builder's rows.
        if (!one_sort_of_lock(mask)) continue;
        SCOPED_TRACE(testing::Message() << "locked " << int(mask));
        RandomScene scene;
        std::array<std::size_t, 4> joints;
        // Lanes 1 and 3 have the non-dynamic body second: they are mirrored.
        for (std::size_t lane = 0; lane < 4; ++lane) {
            // Lanes 0 and 1 pair with a fixed body, lanes 2 and 3 with a moving kinematic one. Odd
            // lanes put the dynamic body first, which is the mirrored case.
            const RigidBodyHandle other = scene.not_dynamic(lane >= 2);
            const RigidBodyHandle body = scene.dynamic();
            joints[lane] = lane % 2 ? scene.joint(body, other, mask) : scene.joint(other, body, mask);
        }
        JointIsland& island = scene.island;
        StepParameters substep = island.params;
        substep.dt /= 4;
        island.solver.init_solver_bodies(substep, island.island, island.bodies, island.multibodies);

        std::size_t wide_rows = 0, scalar_rows = 0;
        const auto wide_builder = JointOneBodyConstraintBuilderSimd::generate(island.joints, island.bodies, joints, wide_rows);
        std::vector<JointOneBodyConstraintSimd> wide(wide_rows);
        wide_builder.update(substep, island.solver.bodies, wide);
        // Every scalar builder is generated before any update, so `scalar_rows` is the final total
        // when the vector is sized.
        std::vector<JointOneBodyConstraintBuilder> builders;
        for (const std::size_t j : joints) {
            builders.push_back(JointOneBodyConstraintBuilder::generate(island.joints, island.bodies, j, scalar_rows));
        }
        std::vector<JointOneBodyConstraint> scalar(scalar_rows);
        for (const auto& b : builders) b.update(substep, island.solver.bodies, scalar);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            for (std::size_t r = 0; r < wide_rows; ++r) {
                SCOPED_TRACE(testing::Message() << "lane " << lane << " row " << r);
                expect_lane(wide[r], lane, scalar[builders[lane].first_row + r]);
            }
        }
        std::vector<SolverVelocity> v_wide = island.solver.velocities, v_scalar = v_wide;
        solve_passes(wide, v_wide, 3);
        solve_passes(scalar, v_scalar, 3);
        expect_same(v_wide, v_scalar);
    }
}

// A dynamic body joined to a fixed one, either way round, its rotation about z
// driven by a critically damped motor to 0.5 rad of frame 2 against frame 1.
Real motor_driven_angle(bool dynamic_first) {
    JointIsland island;
    // The fixed base sits 1 above the ball, and the anchor offset of (0, -1, 0) in the base's
    // frame puts the joint at the ball's centre.
    const RigidBodyHandle base = island.add_fixed(Pose::from_translation(Vector3(0, 1, 0)));
    const RigidBodyHandle ball = island.add_dynamic(Pose::identity(), test::solid_ball(2, 0.1f));
    GenericJoint joint = GenericJoint::spherical();
    // From the mirrored test's checks, the arguments give target position 0.5, target velocity 0
    // and stiffness 400 on axis 5.
    joint.set_motor(5, 0.5f, 0, 400, 40);
    // The joint at the ball's centre, so the motor alone turns it.
    (dynamic_first ? joint.local_frame2 : joint.local_frame1).translation = Vector3(0, -1, 0);
    const RigidBodyHandle first = dynamic_first ? ball : base, second = dynamic_first ? base : ball;
    const std::size_t edge = island.add_joint(first, second, joint);
    // After 480 steps the motor has had time to settle. All four rows are scalar one-body rows
    // whichever way round the bodies are, and none are four-wide.
    for (int i = 0; i < 480; ++i) island.step();
    EXPECT_EQ(island.row_counts(), (std::array<std::size_t, 4>{0, 0, 4, 0}));
    EXPECT_NE(island.joints.joint_at_edge(edge).data.motors[5].impulse, 0);
    const Rotation relative = island.body(first).position().rotation.conjugate() * island.body(second).position().rotation;
    // The angle about z comes from the relative rotation's quaternion: a 0.5 rad turn has z = sin
    // 0.25 and w = cos 0.25, so 2·atan2(z, w) = 0.5.
    return 2 * std::atan2(relative.z(), relative.w());
}

// The dynamic body is first and the fixed body second, so the one-body builder must swap the
// sides.
TEST(JointKinds, OneBodyJointWithTheDynamicBodyFirstIsSolvedMirrored) {
    RandomScene scene;
    const RigidBodyHandle body = scene.dynamic();
    const RigidBodyHandle fixed = scene.not_dynamic(false);
    GenericJoint joint = GenericJoint::spherical();
    joint.local_frame1 = scene.pose(0.5f);
    joint.local_frame2 = scene.pose(0.5f);
    joint.set_motor(3, 0.5f, 1, 10, 1);
    // Axes 1 and 4 are limited, and axis 1 is coupled.
    joint.limit_axes = 0x12;
    joint.coupled_axes = 0x02;
    joint.limits[4] = {-0.1f, 0.3f, 0};
    joint.limits[1] = {-0.2f, 0.4f, 0};
    const std::size_t edge = scene.island.add_joint(body, fixed, joint);

    std::size_t next_row = 0;
    const auto builder = JointOneBodyConstraintBuilder::generate(scene.island.joints, scene.island.bodies, edge, next_row);
    // Mirroring swaps the two frames exactly, with zero tolerance.
    test::expect_near(builder.joint.local_frame1, joint.local_frame2, 0);
    test::expect_near(builder.joint.local_frame2, joint.local_frame1, 0);
    // The motor's target velocity and position are negated while its stiffness is kept.
    EXPECT_EQ(builder.joint.motors[3].target_vel, -1);
    EXPECT_EQ(builder.joint.motors[3].target_pos, -0.5f);
    EXPECT_EQ(builder.joint.motors[3].stiffness, 10);
    // The uncoupled limit [-0.1, 0.3] on axis 4 is negated and swapped to [-0.3, 0.1].
    EXPECT_EQ(builder.joint.limits[4].min, -0.3f);
    EXPECT_EQ(builder.joint.limits[4].max, 0.1f);
    EXPECT_EQ(builder.joint.limits[1].min, -0.2f);  // coupled: kept
    EXPECT_EQ(builder.joint.locked_axes, joint.locked_axes);
    // The dynamic body's solver index is its island offset.
    EXPECT_EQ(builder.solver_body2, scene.island.body(body).ids.active_set_offset);
    const Pose fixed_frame = scene.island.body(fixed).position() * joint.local_frame2;
    // The fixed side's world frame is worked out once at generation and must match the fixed pose
    // times `local_frame2`.
    test::expect_near(from_lanes(builder.fixed_frame), fixed_frame, 1e-5f);
    EXPECT_EQ(next_row, 5u);

    // Its impulses go back as its mirrored rows found them.
    StepParameters substep = scene.island.params;
    substep.dt /= 4;
    scene.island.solver.init_solver_bodies(substep, scene.island.island, scene.island.bodies, scene.island.multibodies);
    std::vector<JointOneBodyConstraint> rows(next_row);
    builder.update(substep, scene.island.solver.bodies, rows);
    // A single pass, so the rows are solved without bias.
    solve_passes(rows, scene.island.solver.velocities, 1);
    // The motor row writes to `motors[3]` and row 1 writes to `impulses[0]`, so the mirrored rows
    // land in the joint's own slots.
    for (const auto& row : rows) row.writeback_impulses(scene.island.joints);
    const ImpulseJoint& stored = scene.island.joints.joint_at_edge(edge);
    EXPECT_EQ(rows[0].impulse_slot, JointImpulseSlot::motor(3));
    EXPECT_EQ(stored.data.motors[3].impulse, rows[0].impulse);
    EXPECT_EQ(stored.impulses[0], rows[1].impulse);

    // Either way round the motor holds frame 2 at 0.5 rad from frame 1.
    EXPECT_NEAR(motor_driven_angle(false), 0.5f, 1e-3f);
    EXPECT_NEAR(motor_driven_angle(true), 0.5f, 1e-3f);
}

// A joint whose two bodies are one: both kinds of two-body joint leave the
// body moving freely, with zero impulses and no NaN.
TEST(JointKinds, JointOfABodyWithItselfAppliesNoImpulse) {
    JointIsland island;
    // Every body starts with the same linear and angular velocity.
    const Vector3 v(0.5f, -1, 2), w(3, 1, -2);
    std::vector<RigidBodyHandle> bodies;
    for (int i = 0; i < 5; ++i) {
        bodies.push_back(island.add_dynamic(Pose::from_translation(Vector3(2.0f * i, 0, 0)),
                                            test::solid_box(1 + i, Vector3(0.1f, 0.2f, 0.3f)), v, w));
        GenericJoint joint = GenericJoint::spherical();
        joint.local_frame1.translation = Vector3(0.3f, 0, 0);
        joint.local_frame2 = {Rotation(Eigen::AngleAxis<Real>(1, Vector3::UnitY())), Vector3(-0.2f, 0.1f, 0)};
        // The first has motors too, so it stays in the scalar kind.
        if (i == 0) {
            // Joint 0 alone has motors, on axes 3 to 5.
            for (std::size_t axis = 3; axis < 6; ++axis) joint.set_motor(axis, 0.3f, 1, 50, 5);
        }
        island.add_joint(bodies.back(), bodies.back(), joint);
    }
    for (int step = 0; step < 30; ++step) island.step();
    // Joint 0 builds six scalar rows, three locks and three motors. The other four joints fill the
    // lanes of three four-wide rows.
    EXPECT_EQ(island.row_counts(), (std::array<std::size_t, 4>{6, 3, 0, 0}));
    for (std::size_t e = 0; e < 5; ++e) {
        const ImpulseJoint& joint = island.joints.joint_at_edge(e);
        for (std::size_t a = 0; a < 6; ++a) {
            EXPECT_EQ(joint.impulses[a], 0) << "joint " << e;
            EXPECT_EQ(joint.data.motors[a].impulse, 0) << "joint " << e;
        }
        const RigidBody& body = island.body(bodies[e]);
        // Gravity is zero and no impulse acts, so the linear velocity must be unchanged exactly.
        // The angular velocity is only checked to be finite.
        EXPECT_EQ(body.velocity.linear, v);
        EXPECT_TRUE(body.velocity.angular.allFinite() && body.position().translation.allFinite());
    }
}

TEST(JointKinds, RowsStartEverySubstepFromZeroImpulse) {
    JointIsland island;
    // The anchors of both balls meet at (0.5, 0, 0). Only `b` moves, at 3 along y, so the y row
    // (row 1) must push.
    const RigidBodyHandle a = island.add_dynamic(Pose::identity(), test::solid_ball(1, 0.1f));
    const RigidBodyHandle b = island.add_dynamic(Pose::from_translation(Vector3(1, 0, 0)), test::solid_ball(2, 0.1f),
                                                 Vector3(0, 3, 0));
    GenericJoint joint = GenericJoint::spherical();
    joint.local_frame1.translation = Vector3(0.5f, 0, 0);
    joint.local_frame2.translation = Vector3(-0.5f, 0, 0);
    const std::size_t edge = island.add_joint(a, b, joint);

    StepParameters substep = island.params;
    substep.dt /= 4;
    island.solver.init_solver_bodies(substep, island.island, island.bodies, island.multibodies);
    std::size_t next_row = 0;
    const auto builder = JointTwoBodyConstraintBuilder::generate(island.joints, island.bodies, edge, next_row);
    // A spherical joint builds three rows here.
    std::vector<JointTwoBodyConstraint> rows(3);
    builder.update(substep, island.solver.bodies, rows);
    solve_passes(rows, island.solver.velocities, 1);
    EXPECT_NE(rows[1].impulse, 0);
    // A second `update` without stepping must reset every impulse to zero rather than carry the
    // last one over.
    builder.update(substep, island.solver.bodies, rows);
    for (const auto& row : rows) EXPECT_EQ(row.impulse, 0);
    solve_passes(rows, island.solver.velocities, 1);
    const Real last = rows[1].impulse;
    for (const auto& row : rows) row.writeback_impulses(island.joints);
    // The writeback stores the impulse from the last solve alone, not a sum over substeps.
    EXPECT_EQ(island.joints.joint_at_edge(edge).impulses[1], last);
}

TEST(JointKinds, BrokenInvariantsStop) {
    RandomScene scene;
    const RigidBodyHandle body = scene.dynamic();
    // Handle 77 was never inserted, so looking it up stops with "No element at index" in both
    // kinds.
    const std::size_t joint = scene.joint(body, RigidBodyHandle{77, 0}, 0x07);
    std::size_t next_row = 0;
    EXPECT_STOPS_WITH(JointTwoBodyConstraintBuilder::generate(scene.island.joints, scene.island.bodies, joint, next_row),
                      "No element at index");
    EXPECT_STOPS_WITH(JointOneBodyConstraintBuilder::generate(scene.island.joints, scene.island.bodies, joint, next_row),
                      "No element at index");

    const std::size_t good = scene.joint(body, scene.dynamic(), 0x07);
    JointTwoBodyConstraintBuilder builder =
        JointTwoBodyConstraintBuilder::generate(scene.island.joints, scene.island.bodies, good, next_row);
    scene.island.solver.init_solver_bodies(scene.island.params, scene.island.island, scene.island.bodies,
                                           scene.island.multibodies);
    // Mask 0x07 builds three rows, but only two slots are given, so the third write, at index 2,
    // stops.
    std::vector<JointTwoBodyConstraint> rows(2);
    // Three rows do not fit in two.
    EXPECT_STOPS_WITH(builder.update(scene.island.params, scene.island.solver.bodies, rows),
                      "index out of bounds: the len is 2 but the index is 2");
    // Starting at row 3, the very first write falls outside the vector.
    builder.first_row = 3;
    EXPECT_STOPS_WITH(builder.update(scene.island.params, scene.island.solver.bodies, rows),
                      "index out of bounds: the len is 2 but the index is 3");

    JointTwoBodyConstraint row;
    row.joint_index = good;
    // Motor index 6 is one past the joint's six motors.
    row.impulse_slot = {JointImpulseKind::Motor, std::stoul("6")};
    EXPECT_STOPS_WITH(row.writeback_impulses(scene.island.joints), "index out of bounds: the len is 6 but the index is 6");
    // Only two joints exist, so joint index 9 is out of range.
    row.joint_index = 9;
    EXPECT_STOPS_WITH(row.writeback_impulses(scene.island.joints), "index out of bounds: the len is 2 but the index is 9");
}

}  // namespace
}  // namespace corvane::dynamics
