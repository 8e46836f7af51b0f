// The engine's results bit for bit: every scene of `kEngineDigests` stepped
// again must give its pinned digest of every pose after every step. The test
// is skipped, with the reason, on a platform whose C library answers the
// probes of `kLibmProbes` otherwise than where the digests were pinned: the
// engine's results there differ in their last bits from the start, and the
// digests cannot tell a change of the engine from that.
#include "engine_digests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace corvane::world::test {
namespace {

TEST(EngineDigest, EveryPoseBitOfEveryStepIsAsPinned) {
    if (const std::string difference = libm_difference(); !difference.empty()) {
        GTEST_SKIP() << "the pinned digests need the C library they were pinned with: " << difference;
    }
    for (const EngineDigest& pinned : kEngineDigests) {
        char now[32];
        std::snprintf(now, sizeof now, "0x%016llxull", static_cast<unsigned long long>(pinned.run()));
        char was[32];
        std::snprintf(was, sizeof was, "0x%016llxull", static_cast<unsigned long long>(pinned.pinned));
        EXPECT_STREQ(now, was) << pinned.scene << ": the engine's results changed";
    }
}

// What the engine scenes are pinned for must happen in them, or their
// digests would hold nothing of it.

TEST(EngineDigestScenes, TheMultibodyIsDrivenRoundWithinItsLimitsAndStrikesTheBoxes) {
    MultibodyScene scene;
    std::vector<Vector3> boxes_at;
    for (const RigidBodyHandle box : scene.boxes) boxes_at.push_back(scene.bodies[box].translation());
    const auto& multibody = scene.multibodies[scene.multibody];
    ASSERT_EQ(multibody.links.size(), 4u);
    for (int i = 0; i < 480; ++i) {
        scene.step();
        // A limit is held by a spring: within a few millimetres.
        const Real slider = multibody.links[3].joint.coordinates[kLinY];
        ASSERT_GE(slider, -0.3f - 5e-3f) << "step " << i;
        ASSERT_LE(slider, 0.15f + 5e-3f) << "step " << i;
    }
    // 2 s at the motor's 1 rad/s; the collar sprung against its limit.
    EXPECT_NEAR(multibody.velocities[0], 1, 0.01);
    EXPECT_NEAR(multibody.links[1].joint.coordinates[kAngZ], 2, 0.05);
    EXPECT_NEAR(multibody.links[3].joint.coordinates[kLinY], 0.15f, 2e-3f);
    for (std::size_t k = 0; k < scene.boxes.size(); ++k) {
        EXPECT_GT((scene.bodies[scene.boxes[k]].translation() - boxes_at[k]).norm(), 0.03f) << "box " << k;
    }
}

// With continuous collision detection the ball stops at the wall's face, the
// cube on the plate and the plank at the wall's far side; without it each
// passes through.
TEST(EngineDigestScenes, FastBodiesStopAtThinThingsOnlyWithContinuousCollisionDetection) {
    for (const std::uint64_t substeps : {1u, 4u}) {
        for (const bool ccd : {true, false}) {
            SCOPED_TRACE(::testing::Message() << substeps << " substeps, CCD " << ccd);
            CcdScene scene(substeps, ccd);
            Real ball_x = -kMaxReal, cube_y = kMaxReal, plank_x = kMaxReal;
            // The cube's impact within its first quarter second; it hops
            // off the plate's edge later.
            for (int i = 0; i < 240; ++i) {
                scene.step();
                ball_x = std::max(ball_x, scene.bodies[scene.fast[0]].translation().x());
                if (i < 60) cube_y = std::min(cube_y, scene.bodies[scene.fast[1]].translation().y());
                plank_x = std::min(plank_x, scene.bodies[scene.fast[2]].translation().x());
            }
            EXPECT_EQ(ball_x < 1.99f, ccd) << ball_x;
            EXPECT_EQ(cube_y > 0.01f, ccd) << cube_y;
            EXPECT_EQ(plank_x > 2.01f, ccd) << plank_x;
        }
    }
}

TEST(EngineDigestScenes, TheJointsMotorsDriveThemIntoTheirLimits) {
    JointLimitsScene scene;
    const auto angle_of_arm = [&] {
        const Vector3 along = scene.bodies[scene.chain[0]].position().rotation * Vector3::UnitX();
        return std::atan2(along.y(), along.x());
    };
    const auto block_on_arm = [&] {
        return scene.bodies[scene.chain[0]].position().inverse_transform_point(
            scene.bodies[scene.chain[1]].translation());
    };
    for (int i = 0; i < 480; ++i) {
        scene.step();
        ASSERT_GE(angle_of_arm(), -0.7f - 0.01f) << "step " << i;
        ASSERT_LE(angle_of_arm(), 0.4f + 0.01f) << "step " << i;
        ASSERT_LE(std::fabs(block_on_arm().x() - 0.4f), 0.3f + 0.01f) << "step " << i;
    }
    // The hinge's motor holds the arm on its lower limit; sloping down, the
    // block and the bodies under it pull past the spring to its upper limit.
    EXPECT_NEAR(angle_of_arm(), -0.7f, 1e-3f);
    EXPECT_NEAR(block_on_arm().x() - 0.4f, 0.3f, 1e-3f);
    // The bar twists on its ball joint under its motor.
    const dynamics::RigidBody& bar = scene.bodies[scene.chain[2]];
    EXPECT_GT(bar.velocity.angular.dot(bar.position().rotation * Vector3::UnitY()), 1);
}

TEST(EngineDigestScenes, OneIslandSolvesTheHingesAndTheContactsTogether) {
    ContactsAndJointsScene scene;
    for (int i = 0; i < 480; ++i) scene.step();
    // Every plank and the boxes they rest on, awake in one island.
    ASSERT_EQ(scene.islands.active_islands.size(), 2u);
    EXPECT_GE(scene.islands.active_dynamic_set.size(), scene.planks.size() + 2);
    const dynamics::IslandSolveData& island = scene.pipeline.island_solvers.at(0);
    EXPECT_GE(island.contact_constraints.records.total_len(), 4u);
    EXPECT_EQ(island.joint_constraints.two_body_indices.size() + island.joint_constraints.one_body_indices.size(),
              scene.planks.size());
}

}  // namespace
}  // namespace corvane::world::test
