/*
 * Drives the velocity solver on islands with no contacts or joints and checks its results against
 * closed-form motion: free fall and damping over many steps, how one step damps and averages its
 * substeps, the scaled angular velocity space, torque increments, reuse of the solver across
 * islands, and islands read from an island manager. The Island fixture owns a body set, the solver
 * and empty constraint sets, and adds bodies at offsets 0, 1, 2 in insertion order, which is where
 * the solver keeps them. A step runs apply_forces, then init_solver_bodies at the substep dt, then
 * solve_constraints over the substeps, then writeback_bodies with the full step, and finally
 * commits next_position.
 */
#include "dynamics/solver/velocity_solver.hpp"

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/solver/contact_constraints_set.hpp"
#include "dynamics/solver/joint_constraints_set.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/analytic_motion.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/solver/solver_scene.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/pipeline/step_stages.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::dynamics {
namespace {

// Gravity acts along -y only, so a body's x and z velocity are left alone unless a test sets them.
const Vector3 kGravity(0, -9.81f, 0);
// Substeps per step in Island::step; the default 1/240 s step gives 1/960 s substeps.
constexpr std::uint64_t kSubsteps = 4;

// One island of bodies at offsets 0, 1, ... in insertion order.
struct Island {
    // Each added body's active-set offset equals its index in `handles`.
    RigidBodySet bodies;
    std::vector<RigidBodyHandle> handles;
    // Passed through to every solver call; no test here adds a multibody.
    MultibodyJointSet multibodies;
    VelocitySolver solver;
    // Contacts and joints stay empty, so solve_constraints has only the bodies to integrate.
    ContactConstraintsSet contacts;
    JointConstraintsSet joints;
    // Used by apply_forces to wrap `handles` into one awake island.
    IslandManager islands;

    // The local mass and locks are set before update_world_mass_properties, so the world values
    // are computed from them and not from the builder's defaults.
    RigidBodyHandle add(RigidBodyBuilder builder, const geometry::MassProperties& mass) {
        RigidBody body = builder.build();
        body.mprops.local_mass_properties = mass;
        body.mprops.locked_axes = builder.locked_axes;
        body.mprops.update_world_mass_properties(body.position());
        // The offset passed is the count of bodies already added, so the first body sits at 0.
        handles.push_back(test::insert_at_offset(bodies, std::move(body), handles.size()));
        return handles.back();
    }

    // Mutable access, used to set a torque or an active-set offset directly.
    RigidBody& body(RigidBodyHandle h) { return bodies.index_mut_internal(h); }

    // The step's own force stage over every body as one awake island: its
    // mass properties at its pose, then per axis mass times `gravity` times
    // the gravity scale.
    void apply_forces(const Vector3& gravity = kGravity) {
        apply_mass_and_forces(test::as_one_awake_island(islands, handles), bodies, gravity);
    }

    // One step without constraints: solver bodies through the substep loop,
    // written back, then the next position committed.
    void step(const StepParameters& params, bool gravity) {
        apply_forces(gravity ? kGravity : Vector3::Zero());
        // The solver bodies get the substep dt, so each velocity increment covers one substep;
        // writeback gets the full step together with the substep count.
        StepParameters substep = params;
        substep.dt = params.dt / Real(kSubsteps);
        solver.init_solver_bodies(substep, handles, bodies, multibodies);
        solver.solve_constraints(substep, kSubsteps, bodies, multibodies, contacts, joints);
        solver.writeback_bodies(params, kSubsteps, handles, bodies, multibodies);
        // The step's result is read from next_position; copying it into position makes the next
        // step start from the moved pose.
        for (const RigidBodyHandle h : handles) body(h).pos.position = body(h).pos.next_position;
    }
};

geometry::MassProperties ball(Real mass) {
    geometry::MassProperties m = geometry::MassProperties::from_ball(0.1f, 1);
    m.set_mass(mass, true);
    return m;
}

// One body's start and its expected state after 240 default steps.
struct FreeFallCase {
    const char* name;
    Real linear_damping;
    bool gravity;
    Real initial_vy;
    Real expected_vy;
    Real expected_dy;  // NaN: not checked
};

TEST(VelocitySolver, FreeFallAndDampingOverOneSecondOfSteps) {
    const Real nan = std::nanf("");
    // The default dt is 1/240 s, so 240 steps cover one second; expected velocities come from the
    // closed-form damped step, and the drop from free fall summed over 1/960 s substeps.
    const double dt = StepParameters{}.dt, g = kGravity.y();
    // Only the undamped fall has a closed-form drop here; the damped cases check velocity only.
    const FreeFallCase cases[] = {
        {"free fall from rest", 0, true, 0, Real(test::damped_step_velocity(0, g, 0, dt, 240)),
         Real(-test::substepped_free_fall_drop(-g, 1, dt / 4))},
        {"free fall with linear damping 0.05", 0.05f, true, 0, Real(test::damped_step_velocity(0, g, 0.05, dt, 240)),
         nan},
        {"damped drift without gravity", 0.05f, false, 10, Real(test::damped_step_velocity(10, 0, 0.05, dt, 240)),
         nan},
    };
    for (const FreeFallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh island per case keeps solver state from carrying over between cases.
        Island island;
        RigidBodyBuilder b = RigidBodyBuilder::dynamic();
        b.linear_damping = c.linear_damping;
        b.linear_velocity = Vector3(0, c.initial_vy, 0);
        const RigidBodyHandle h = island.add(b, ball(2.5f));
        const StepParameters params;
        for (int i = 0; i < 240; ++i) island.step(params, c.gravity);
        const RigidBody& rb = island.bodies[h];
        EXPECT_NEAR(rb.velocity.linear.y(), c.expected_vy, 1e-4f);
        if (!std::isnan(c.expected_dy)) {
            EXPECT_NEAR(rb.translation().y(), c.expected_dy, 1e-3f);
        }
        // Gravity and the start velocity are both on y, so x and z must stay exactly zero.
        EXPECT_EQ(rb.velocity.linear.x(), 0);
        EXPECT_EQ(rb.velocity.linear.z(), 0);
    }
}

TEST(VelocitySolver, OneStepDampsOnceAndAveragesTheDampedSubsteps) {
    // Damping strong enough that the laws a solver might follow part far
    // beyond rounding: over 1/240 s the step's factor 1 / (1 + dt c) is
    // 0.92308, exp(-dt c) 0.92004, the substep's factor compounded four times
    // 0.92080 (at a damping of 0.05 all three agree to 2e-8).
    constexpr Real kDamping = 20;
    Island island;
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.linear_damping = kDamping;
    b.linear_velocity = Vector3(1, 2, 0);
    const RigidBodyHandle h = island.add(b, ball(3));
    const StepParameters params;
    // One step with gravity: four increments of g/960 each, then writeback.
    island.step(params, true);

    const Real dt = params.dt, h4 = dt / 4, g = kGravity.y();
    const RigidBody& rb = island.bodies[h];
    // The velocity is damped once, by the step's factor, after the four
    // substeps' increments.
    EXPECT_NEAR(rb.velocity.linear.x(), 0.92307692f, 1e-6f);
    // Worked: g h4 = -9.81/960 = -0.010219, four of them -0.040875; (2 - 0.040875) / 1.083333 =
    // 1.80842.
    EXPECT_NEAR(rb.velocity.linear.y(), (2 + 4 * (g * h4)) / (1 + dt * kDamping), 1e-6f);
    // Each substep moves the body with its velocity damped by the substep's
    // factor; the mean is of those.
    Real mean = 0;
    // The substep factor 1/(1 + 20/960) = 0.979592 is applied once to each substep's velocity, not
    // compounded from one substep to the next.
    for (int s = 1; s <= 4; ++s) mean += (2 + s * g * h4) / (1 + h4 * kDamping);
    EXPECT_NEAR(rb.mean_velocity.linear.y(), mean / 4, 1e-6f);
    // x has no increments, so every substep's moving velocity, and so their mean, is 1 × 0.979592.
    EXPECT_NEAR(rb.mean_velocity.linear.x(), 1 / (1 + h4 * kDamping), 1e-6f);
}

TEST(VelocitySolver, SubstepLoopAddsOneIncrementPerSubstepAndSumsTheMovingVelocities) {
    // Zero substeps checks that nothing moves or accumulates; 1 and 4 check that increments and
    // sums build up one per substep.
    for (const std::uint64_t k : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(4)}) {
        SCOPED_TRACE(testing::Message() << k << " substeps");
        Island island;
        RigidBodyBuilder b = RigidBodyBuilder::dynamic();
        b.linear_velocity = Vector3(1, 2, 0);
        island.add(b, ball(2));
        island.apply_forces();
        StepParameters params;
        // Passed straight to the solver as the substep dt, with no division.
        params.dt = 0.01f;
        island.solver.init_solver_bodies(params, island.handles, island.bodies, island.multibodies);
        const Pose start = island.solver.bodies[0].pose;
        // Read back from the solver so the loop below uses its exact rounded increment, letting
        // velocity and sum be compared with EXPECT_EQ.
        const Real increment = island.solver.velocity_increments[0].linear.y();
        island.solver.solve_constraints(params, k, island.bodies, island.multibodies, island.contacts, island.joints);

        // After substep s the velocity is v + (s + 1) increments; without
        // damping the pose moves with exactly that velocity.
        Real vy = 2, sum = 0, y = start.translation.y();
        // For 4 substeps: vy ends at 2 plus 4 increments, sum holds the four velocities taken
        // after each increment, and y advances by each of them times 0.01.
        for (std::uint64_t s = 0; s < k; ++s) {
            vy += increment;
            sum += vy;
            y += vy * params.dt;
        }
        const SolverBody& body = island.solver.bodies[0];
        EXPECT_EQ(island.solver.velocities[0].linear.y(), vy);
        EXPECT_EQ(body.linear_sum.y(), sum);
        // The x velocity is 1 in every substep, so its sum counts the substeps.
        EXPECT_EQ(body.linear_sum.x(), Real(k));
        // Pose integration may round differently from this loop, so only here is a tolerance used.
        EXPECT_NEAR(body.pose.translation.y(), y, 1e-6f);
        if (k == 0) {
            EXPECT_EQ(body.pose.translation, start.translation);
        }
    }
}

TEST(VelocitySolver, AngularVelocityRoundTripsThroughTheScaledSpace) {
    Island island;
    const Rotation turned = test::about_axis(Vector3(1, 2, 3), 0.7f);
    geometry::MassProperties box = geometry::MassProperties::from_cuboid(Vector3(0.1f, 0.4f, 0.9f), 50);
    const Vector3 w(0.3f, -1.2f, 2.5f);
    // The four bodies share a turned pose and angular velocity: free, x rotation locked, all
    // rotation locked, and zero mass properties, at offsets 0 to 3.
    const auto build = [&](AxisLocks locks) {
        RigidBodyBuilder b = RigidBodyBuilder::dynamic();
        b.pose.rotation = turned;
        b.angular_velocity = w;
        b.locked_axes = locks;
        return b;
    };
    const RigidBodyHandle free_body = island.add(build(0), box);
    const RigidBodyHandle no_x_turn = island.add(build(kAxisAngX), box);
    const RigidBodyHandle no_turn = island.add(build(kAxesAng), box);
    const RigidBodyHandle no_inertia = island.add(build(0), geometry::MassProperties::zero());

    StepParameters params;
    island.solver.init_solver_bodies(params, island.handles, island.bodies, island.multibodies);
    const auto& v = island.solver.velocities;
    // The solver holds M+ w: M times it gives w back on the free axes.
    test::expect_near(island.bodies[free_body].mprops.effective_world_inv_inertia_sqrt * v[0].angular, w, 1e-5f);
    // With every rotation locked, or with no inertia, the scaled velocity is zero.
    EXPECT_EQ(v[2].angular, Vector3::Zero());
    EXPECT_EQ(v[3].angular, Vector3::Zero());

    // Writeback with one substep maps the stored velocities back to world angular velocity.
    island.solver.writeback_bodies(params, 1, island.handles, island.bodies, island.multibodies);
    test::expect_near(island.bodies[free_body].velocity.angular, w, 1e-5f);
    // The locked x component is dropped, while y and z come back as they were set.
    test::expect_near(island.bodies[no_x_turn].velocity.angular, Vector3(0, w.y(), w.z()), 1e-5f);
    EXPECT_EQ(island.bodies[no_turn].velocity.angular, Vector3::Zero());
    EXPECT_EQ(island.bodies[no_inertia].velocity.angular, Vector3::Zero());
}

TEST(VelocitySolver, ATorqueGivesTheInverseInertiaTimesTorqueTimesDtPerSubstep) {
    Island island;
    const Rotation turned = test::about_axis(Vector3(1, 2, 3), 0.7f);
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.pose.rotation = turned;
    const RigidBodyHandle h = island.add(b, geometry::MassProperties::from_cuboid(Vector3(0.1f, 0.4f, 0.9f), 50));
    const Vector3 torque(0.7f, -1.3f, 2.1f);
    island.body(h).forces.torque = torque;
    StepParameters params;
    // One world substep, as the solver receives it inside Island::step.
    params.dt = 1.0f / 960.0f;
    island.solver.init_solver_bodies(params, island.handles, island.bodies, island.multibodies);

    // In world terms the increment is I^-1 torque dt.
    const RigidBody& rb = island.bodies[h];
    const SymmetricMatrix3& m = rb.mprops.effective_world_inv_inertia_sqrt;
    const Vector3 increment = island.solver.velocity_increments[0].angular;
    const Vector3 expected = mat_mul(rb.mprops.world_angular_inertia().to_matrix().inverse(), torque) * params.dt;
    // The tolerance scales with the size of the expected increment.
    test::expect_near(m * increment, expected, 1e-5f * norm(expected));
    // Scaled as dt M, then applied to the torque.
    ASSERT_NE((params.dt * m) * torque, (m * torque) * params.dt);
    // The assert above shows the two groupings round differently for these numbers, so this exact
    // match fixes the order of operations.
    EXPECT_EQ(increment, (params.dt * m) * torque);
}

TEST(VelocitySolver, FillReplacesEverythingAndRefusesOffsetsBeyondTheIsland) {
    Island island;
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    b.linear_velocity = Vector3(1, 0, 0);
    island.add(b, ball(1));
    // Two bodies at offsets 0 and 1, integrated once so that their sums are nonzero before the
    // solver is reused.
    island.add(b, ball(1));
    const StepParameters params;
    island.solver.init_solver_bodies(params, island.handles, island.bodies, island.multibodies);
    island.solver.integrate_bodies(params.dt);
    ASSERT_NE(island.solver.bodies[0].linear_sum, Vector3::Zero());

    // A smaller island reusing the solver: one fresh entry, sums at 0.
    const std::vector<RigidBodyHandle> first{island.handles[0]};
    // Initialising again with a one-body list must shrink the arrays and clear the sums left from
    // the earlier run.
    island.solver.init_solver_bodies(params, first, island.bodies, island.multibodies);
    ASSERT_EQ(island.solver.bodies.size(), 1u);
    EXPECT_EQ(island.solver.bodies[0].linear_sum, Vector3::Zero());
    // No multibody in the island, so no generic velocities are kept.
    EXPECT_TRUE(island.solver.generic_velocities.empty());

    // The second body's offset, 1, lies beyond a one-body island.
    const std::vector<RigidBodyHandle> second{island.handles[1]};
    // The body's stored offset, not its place in the list, picks its slot, so offset 1 indexes
    // past the single entry.
    EXPECT_STOPS_WITH(island.solver.init_solver_bodies(params, second, island.bodies, island.multibodies),
                      "index out of bounds: the len is 1 but the index is 1");
    // A handle that names no body in the set stops in the body lookup instead.
    const std::vector<RigidBodyHandle> missing{RigidBodyHandle{7, 0}};
    EXPECT_STOPS_WITH(island.solver.init_solver_bodies(params, missing, island.bodies, island.multibodies),
                      "No element at index");
}

TEST(VelocitySolver, TakesTheIslandsBodiesFromTheIslandManager) {
    // Two islands in one active list; the second holds bodies at offsets 0, 1.
    Island island;
    RigidBodyBuilder b = RigidBodyBuilder::dynamic();
    for (Real vx : {1.0f, 2.0f, 3.0f}) {
        b.linear_velocity = Vector3(vx, 0, 0);
        island.add(b, ball(1));
    }
    // Offsets are relative to the island: island 1 starts at handles[1], so its two bodies take 0
    // and 1, while handles[0] keeps 0 in island 0.
    island.body(island.handles[1]).ids.active_set_offset = 0;
    island.body(island.handles[2]).ids.active_set_offset = 1;
    IslandManager islands;
    islands.active_dynamic_set = island.handles;
    // Island bounds into active_dynamic_set: island 0 is [0, 1) and island 1 is [1, 3).
    islands.active_islands = {0, 1, 3};

    StepParameters params;
    params.dt = 0.5f;
    // Island 1 picks handles[1] and handles[2], whose x velocities are 2 and 3.
    island.solver.init_solver_bodies(params, 1, islands, island.bodies, island.multibodies);
    ASSERT_EQ(island.solver.velocities.size(), 2u);
    EXPECT_EQ(island.solver.velocities[0].linear.x(), 2.0f);
    EXPECT_EQ(island.solver.velocities[1].linear.x(), 3.0f);

    island.solver.velocities[1].linear.x() = 5;
    // Only island 1 is written back: the changed slot reaches handles[2], while handles[0] in
    // island 0 keeps 1.
    island.solver.writeback_bodies(params, 1, islands, 1, island.bodies, island.multibodies);
    EXPECT_EQ(island.bodies[island.handles[2]].velocity.linear.x(), 5.0f);
    EXPECT_EQ(island.bodies[island.handles[0]].velocity.linear.x(), 1.0f);
    // Island 2 would need active_islands[3], which lies past its three entries.
    EXPECT_STOPS_WITH(island.solver.init_solver_bodies(params, 2, islands, island.bodies, island.multibodies),
                      "index out of bounds: the len is 3 but the index is 3");
}

}  // namespace
}  // namespace corvane::dynamics
