// The island solver's generalised velocities: which link registers a
// multibody, where its run lies, and how the run goes in and out.
#include "dynamics/solver/island_multibodies.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/multibody/multibody_scene.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using test::MultibodyScene;

// One substep, in seconds. Every expected increment below is this times an acceleration.
constexpr Real kSubstep = 1.0f / 960.0f;

// Island: an ordinary body, a pendulum hung from a fixed pivot (registered at
// its link 1), a free body as a multibody of its own (registered at its root),
// another ordinary body.
struct MixedIsland {
    // The scene owns bodies, multibodies, island and solver. The handles and arena indices name
    // the parts the tests inspect.
    MultibodyScene scene;
    RigidBodyHandle plain1, plain2, bob, free_body;
    ArenaIndex pendulum, floater;
    StepParameters params;

    // Bodies are added in this order: pivot, plain1, bob, free_body, plain2. The pendulum is
    // inserted before the floater, which fixes their run order. Links are placed and gravity
    // applied before init_solver_bodies, so the increments it takes are dt times gravity-driven
    // accelerations.
    MixedIsland() {
        scene.gravity = Vector3(0, -9.81f, 0);
        const RigidBodyHandle pivot = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
        plain1 = scene.add_body(RigidBodyType::Dynamic, Pose::from_translation(Vector3(5, 0, 0)), test::ball_mass(1));
        bob = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(2));
        free_body = scene.add_body(RigidBodyType::Dynamic, Pose::from_translation(Vector3(0, 3, 0)), test::ball_mass(3));
        plain2 = scene.add_body(RigidBodyType::Dynamic, Pose::from_translation(Vector3(-5, 0, 0)), test::ball_mass(1));
        Multibody p = Multibody::with_root(pivot);
        p.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, 1, 0)), bob);
        // Tilts the hinge by 0.5 rad so gravity pulls the pendulum back. A rate of 0.25 becomes
        // its generalised velocity.
        test::set_angle(p.links[1].joint, 2, 0.5f);
        p.velocities << 0.25f;
        pendulum = scene.multibodies.insert(std::move(p));
        floater = scene.multibodies.insert(Multibody::with_root(free_body));
        scene.place_links();
        scene.apply_gravity();
        params.dt = kSubstep;
        scene.solver.init_solver_bodies(params, scene.island, scene.bodies, scene.multibodies);
    }
};

// Seven generalised velocities: the pendulum's one coordinate at offset 0, and the floater's six
// at offsets 1 to 6. The pendulum registers at link 1 because its root is the fixed pivot, while
// the floater registers at its root link 0.
TEST(MultibodySolver, EachMultibodyGetsOneRunOfTheGeneralisedVelocities) {
    MixedIsland island;
    const VelocitySolver& solver = island.scene.solver;
    ASSERT_EQ(solver.registered_multibodies.size(), 2u);
    EXPECT_EQ(solver.registered_multibodies[0].handle, island.pendulum);
    EXPECT_EQ(solver.registered_multibodies[0].link.link, 1u);
    EXPECT_EQ(solver.registered_multibodies[1].handle, island.floater);
    EXPECT_EQ(solver.registered_multibodies[1].link.link, 0u);

    const Multibody& pendulum = island.scene.multibodies[island.pendulum];
    const Multibody& floater = island.scene.multibodies[island.floater];
    EXPECT_EQ(pendulum.solver_offset, 0u);
    EXPECT_EQ(floater.solver_offset, 1u);
    ASSERT_EQ(solver.generic_velocities.size(), 7u);
    ASSERT_EQ(solver.generic_velocity_increments.size(), 7u);

    // Velocities from the rates, increments dt times the accelerations: the
    // free body falls at g, the pendulum swings back.
    EXPECT_EQ(solver.generic_velocities[0], 0.25f);
    EXPECT_LT(solver.generic_velocity_increments[0], 0);
    EXPECT_EQ(solver.generic_velocity_increments[0], kSubstep * pendulum.accelerations[0]);
    // Index 2 is the floater's second coordinate (its velocities[1]), the one gravity acts on.
    EXPECT_FLOAT_EQ(solver.generic_velocity_increments[2], kSubstep * -9.81f);
    // The floater's other five coordinates get no increment.
    for (const std::size_t k : {1, 3, 4, 5, 6}) EXPECT_EQ(solver.generic_velocity_increments[k], 0) << k;

    // Link slots keep default solver bodies; the ordinary bodies are filled.
    const std::size_t bob_slot = island.scene.bodies[island.bob].ids.active_set_offset;
    // The bob is solved through the pendulum's run, so its rigid slot stays a default body with
    // zero inverse mass. A ball of mass 1 has unit inverse mass.
    EXPECT_EQ(solver.bodies[bob_slot].inv_mass, Vector3::Zero());
    EXPECT_EQ(solver.velocity_increments[bob_slot], SolverVelocity::zero());
    const std::size_t plain_slot = island.scene.bodies[island.plain2].ids.active_set_offset;
    EXPECT_EQ(solver.bodies[plain_slot].inv_mass, Vector3::Ones());
}

TEST(MultibodySolver, SubstepsMoveTheLinksAndTheWriteBackReturnsTheRates) {
    MixedIsland island;
    VelocitySolver& solver = island.scene.solver;
    const Pose bob_before = island.scene.bodies[island.bob].position();

    // The substep order: add increments to velocities, integrate rigid bodies, then integrate the
    // multibodies. That last call also renews the increments.
    solver.add_velocity_increments();
    solver.integrate_bodies(kSubstep);
    integrate_island_multibodies(solver, kSubstep, false, island.scene.bodies, island.scene.multibodies);
    const Multibody& floater = island.scene.multibodies[island.floater];
    // Starting from rest, one added increment gives dt times -9.81.
    EXPECT_FLOAT_EQ(floater.velocities[1], kSubstep * -9.81f);
    // Only the next positions move; the increments are renewed.
    const RigidBody& free_body = island.scene.bodies[island.free_body];
    // Only next_position moves, by dt times the velocity: 3 + dt·dt·(-9.81). The current
    // translation stays at 3.
    EXPECT_FLOAT_EQ(free_body.pos.next_position.translation.y(), 3 + kSubstep * kSubstep * -9.81f);
    EXPECT_EQ(free_body.translation().y(), 3);
    EXPECT_FLOAT_EQ(solver.generic_velocity_increments[2], kSubstep * -9.81f);
    EXPECT_NE(island.scene.bodies[island.bob].pos.next_position.translation, bob_before.translation);

    solver.generic_velocities[0] = 4;
    solver.generic_velocities[6] = -2;
    // Copies each run back into its multibody. Solver index 0 maps to the pendulum's
    // velocities[0], and index 6 maps to the floater's velocities[5] (offset 1 plus 5).
    writeback_island_multibodies(solver, island.scene.multibodies);
    EXPECT_EQ(island.scene.multibodies[island.pendulum].velocities[0], 4);
    EXPECT_EQ(island.scene.multibodies[island.floater].velocities[5], -2);
}

TEST(MultibodySolver, RunMismatchesStop) {
    {
        MixedIsland island;
        // Six entries cannot hold the floater's run at offsets 1 to 6.
        island.scene.solver.generic_velocities.resize(6);
        EXPECT_STOPS_WITH(integrate_island_multibodies(island.scene.solver, kSubstep, true, island.scene.bodies,
                                                       island.scene.multibodies),
                          "Matrix slicing out of bounds.");
    }
    {
        MixedIsland island;
        // A run of six cannot be copied into five velocities.
        island.scene.multibodies[island.floater].velocities.resize(5);
        EXPECT_STOPS_WITH(writeback_island_multibodies(island.scene.solver, island.scene.multibodies),
                          "Unable to copy from a matrix with a different shape.");
    }
    {
        MixedIsland island;
        // Six increments cannot be added to seven velocities.
        island.scene.solver.generic_velocity_increments.resize(6);
        EXPECT_STOPS_WITH(island.scene.solver.add_velocity_increments(),
                          "Matrix addition/subtraction dimensions mismatch.");
    }
}

}  // namespace
}  // namespace corvane::dynamics
