#include "world/handle_registry.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <cstring>

namespace corvane::world {
namespace {

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(World, StartsEmptyWithItsClockAndForceAtZero) {
    const World w(9.81);
    EXPECT_EQ(w.islands.num_islands(), 0u);
    EXPECT_TRUE(w.islands.active_dynamic_set.empty());
    EXPECT_TRUE(w.broad_phase.layers.empty());
    EXPECT_TRUE(w.broad_phase.proxy_of_collider.empty());
    EXPECT_TRUE(w.bodies.is_empty());
    EXPECT_TRUE(w.colliders.is_empty());
    EXPECT_TRUE(w.impulse_joints.is_empty());
    EXPECT_TRUE(w.multibody_joints.is_empty());
    EXPECT_TRUE(w.rope_links.empty());
    EXPECT_TRUE(w.gear.empty());
    EXPECT_TRUE(w.edge_contacts.empty());
    EXPECT_TRUE(w.last_failures.empty());
    EXPECT_EQ(w.total_time_s, 0.0);
    EXPECT_EQ(w.anchor_force_kn, 0.0);
    EXPECT_FALSE(w.climber);
    EXPECT_FALSE(w.rope_anchor);
    EXPECT_FALSE(w.belayer);
    EXPECT_EQ(w.belay_device_friction, 0.35f);
}

TEST(World, GravityPointsDownTheYAxisInSinglePrecision) {
    struct Case {
        double g;
        Vector3 expected;
    };
    const Case cases[] = {
        {9.81, Vector3(0, -9.81f, 0)},
        {3.71, Vector3(0, -3.71f, 0)},
        // Upward field.
        {-9.81, Vector3(0, 9.81f, 0)},
        // Weightless; the sign change after the conversion gives -0.0.
        {0.0, Vector3(0, -0.0f, 0)},
    };
    for (const Case& c : cases) {
        const World w(c.g);
        EXPECT_EQ(w.gravity, c.expected) << c.g;
        EXPECT_EQ(bits(w.gravity.y()), bits(c.expected.y())) << c.g;
    }
}

TEST(World, StepParametersHoldTheWorldsSettings) {
    const dynamics::StepParameters p = World(9.81).params;
    // Engine steps of 1/480 s in substeps of 1/6720 s, 3 passes: what holds
    // a light rope under a climber (the rope's physics tests say how well).
    EXPECT_EQ(p.substep_count, 14u);
    EXPECT_EQ(p.extra_friction_passes, 0u);
    EXPECT_EQ(p.gauss_seidel_passes, 3u);
    EXPECT_EQ(p.stabilization_passes, 2u);
    EXPECT_EQ(p.min_island_size, 128u);
    EXPECT_EQ(p.max_ccd_substeps, 1u);
    EXPECT_EQ(p.dt, static_cast<float>(1.0 / 240.0));
    EXPECT_EQ(bits(p.dt), bits(0.0041666669f));
    // One unit in the last place above the single nearest to 1/6000 s.
    const float nearest = static_cast<float>(1.0 / 6000.0);
    EXPECT_EQ(bits(p.min_ccd_dt), bits(nearest) + 1);
    EXPECT_EQ(p.min_ccd_dt, std::nextafter(nearest, 1.0f));
    // Contacts stiff enough to hold a light link against a loaded rope
    // (contact_settings.hpp).
    EXPECT_EQ(p.contact_damping_ratio, 40.0f);
    EXPECT_EQ(p.contact_natural_frequency, 3000.0f);
    EXPECT_EQ(p.joint_natural_frequency, 3500.0f);
    EXPECT_EQ(p.joint_damping_ratio, 1.0f);
    EXPECT_EQ(p.warm_start_factor, 1.0f);
    EXPECT_EQ(p.length_unit, 1.0f);
    EXPECT_EQ(p.allowed_penetration, 0.001f);
    EXPECT_EQ(p.max_bias_velocity, 10.0f);
    EXPECT_EQ(p.prediction_distance, 0.01f);
}

// A step of dt runs as the whole number of substeps nearest dt x 6720, all
// of one length, in engine steps of at most 14 of them (1/480 s), so that
// contacts are found at one rate and the substep's length, which sets how
// stiff the rope is, stays within a 28th of 1/6720 s. A step of k/480 s is k
// engine steps of 1/480 s, bit for bit.
TEST(World, EveryStepRunsAsEngineStepsOfAtMostFourteenSubstepsOfAbout1Over6720Seconds) {
    struct Case {
        double dt;
        std::uint64_t engine_steps;
        std::vector<std::uint64_t> substeps;
    };
    const Case cases[] = {
        {1.0 / 480, 1, {14}},
        {1.0 / 240, 2, {14, 14}},
        {1.0 / 120, 4, {14, 14, 14, 14}},
        // 33.6 substeps: 34, in three engine steps of 12, 11 and 11.
        {1.0 / 200, 3, {12, 11, 11}},
        // 14.03: 14, in one engine step a hair longer than 1/480 s.
        {1.0 / 479, 1, {14}},
        // 15.1: 15, as 8 and 7.
        {0.00225, 2, {8, 7}},
        {0.5, 240, std::vector<std::uint64_t>(240, 14)},
        {1.0, 480, std::vector<std::uint64_t>(480, 14)},
    };
    for (const Case& c : cases) {
        const Real dt32 = static_cast<Real>(c.dt);
        const EngineSteps steps = engine_steps(dt32);
        ASSERT_EQ(steps.count, c.engine_steps) << c.dt;
        std::uint64_t total = 0;
        for (std::uint64_t k = 0; k < steps.count; ++k) {
            EXPECT_EQ(steps.substeps_of(k), c.substeps[k]) << c.dt << " " << k;
            total += steps.substeps_of(k);
            // Every substep of one length, near 1/6720 s.
            const double h = double(steps.dt_of(k)) / double(steps.substeps_of(k));
            EXPECT_NEAR(h * 6720, 1.0, 1.0 / 28) << c.dt << " " << k;
            EXPECT_NEAR(h, c.dt / double(steps.substeps), 1e-9) << c.dt;
        }
        EXPECT_EQ(total, steps.substeps) << c.dt;
        World w(9.81);
        ASSERT_TRUE(w.step(c.dt).ok());
        EXPECT_EQ(w.params.substep_count, c.substeps[0]) << c.dt;
        EXPECT_EQ(w.params.dt, dt32) << c.dt;
    }
    // Engine steps of equal length are dt / count exactly: k/480 s is k steps
    // of 1/480 s.
    EXPECT_EQ(engine_steps(static_cast<Real>(1.0 / 120)).dt_of(3), static_cast<Real>(1.0 / 120) / 4);
}

TEST(HandleRegistry, HandsOutIndicesInPushOrderAndNeverReusesThem) {
    PyCorvaneWorld w(9.81);
    EXPECT_TRUE(w.handle_registry.empty());
    const RigidBodyHandle a = w.world.add_bolt({0, 0, 0}, 25).value();
    const RigidBodyHandle b = w.world.add_bolt({0, 1, 0}, 25).value();
    EXPECT_EQ(w.register_handle(a), 0u);
    EXPECT_EQ(w.register_handle(b), 1u);
    // The same body registered again gets a new index.
    EXPECT_EQ(w.register_handle(a), 2u);
    EXPECT_EQ(w.registered(0), a);
    EXPECT_EQ(w.registered(1), b);
    EXPECT_EQ(w.registered(2), a);
    EXPECT_FALSE(w.registered(3));
    EXPECT_FALSE(w.registered(UINT64_MAX));
}

}  // namespace
}  // namespace corvane::world
