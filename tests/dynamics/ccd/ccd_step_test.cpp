// Fast, thin bodies stepped by the physics step with and without continuous
// collision detection: with it they stop at what they hit; without it they
// pass through (the controls show that each scene would catch a miss).
#include "dynamics/pipeline/step_scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace corvane::dynamics {
namespace {

using test::StepScene;

enum class Ccd { On, OnWithSubsteps, BodyNotEnabled, NoSubsteps };

void configure(StepScene& scene, RigidBodyBuilder& body, Ccd ccd) {
    body.ccd_enabled = ccd != Ccd::BodyNotEnabled;
    if (ccd == Ccd::NoSubsteps) scene.params.max_ccd_substeps = 0;
    // Up to four substeps per step, cut at the earliest impact.
    if (ccd == Ccd::OnWithSubsteps) scene.params.max_ccd_substeps = 4;
}

// No gravity; a ball of radius 0.05 m flies at 50 m/s along x toward a fixed
// wall 0.02 m thick whose face is at x = 1. A step of 1/240 s covers
// 0.208 m, more than the 0.12 m over which ball and wall overlap.
constexpr Real kBallRadius = 0.05f;
constexpr Real kBallSpeed = 50.0f;
constexpr Real kWallFace = 1.0f;
constexpr Real kWallHalfThickness = 0.01f;
constexpr int kHalfSecondOfSteps = 120;

struct WallCase {
    const char* name;
    Ccd ccd;
    // Start of the ball's centre. From 0.0865 m the fourth step ends with the
    // centre at 0.9198 m (clear of the wall) and the fifth at 1.1281 m (past
    // it): no step ends overlapping the wall.
    Real start_x;
    bool stops;
};

class BallAtThinWall : public ::testing::TestWithParam<WallCase> {};

TEST_P(BallAtThinWall, StopsOnlyWithContinuousCollisionDetection) {
    const WallCase& c = GetParam();
    StepScene scene;
    scene.gravity = Vector3::Zero();
    scene.add_fixed(ColliderBuilder::cuboid(kWallHalfThickness, 1, 1),
                    Pose::from_translation(Vector3(kWallFace + kWallHalfThickness, 0, 0)));
    RigidBodyBuilder ball = RigidBodyBuilder::dynamic();
    ball.pose = Pose::from_translation(Vector3(c.start_x, 0, 0));
    ball.linear_velocity = Vector3(kBallSpeed, 0, 0);
    configure(scene, ball, c.ccd);
    const RigidBodyHandle handle = scene.add(ball, ColliderBuilder::ball(kBallRadius));

    Real largest_x = c.start_x;
    std::uint64_t substeps = 0;
    for (int i = 0; i < kHalfSecondOfSteps; ++i) {
        scene.step();
        substeps += scene.pipeline.counters.ccd_substeps;
        largest_x = std::fmax(largest_x, scene.body(handle).translation().x());
    }
    // Only the impact search before a substep cuts a step: in flight it
    // finds nothing within the step, at rest the ball is not moving fast.
    if (c.ccd == Ccd::OnWithSubsteps) {
        EXPECT_GT(substeps, std::uint64_t(kHalfSecondOfSteps)) << "the step reaching the wall is cut";
    } else {
        EXPECT_EQ(substeps, std::uint64_t(kHalfSecondOfSteps));
    }
    const RigidBody& body = scene.body(handle);
    if (!c.stops) {
        EXPECT_GT(body.translation().x(), kWallFace + 2 * kWallHalfThickness + kBallRadius) << "passed through";
        return;
    }
    EXPECT_LT(largest_x, kWallFace) << "the centre never crosses the face";
    const Real penetration = body.translation().x() + kBallRadius - kWallFace;
    EXPECT_LE(penetration, 0.0013f);
    EXPECT_GE(penetration, -scene.params.prediction_distance) << "resting in contact";
    EXPECT_LT(std::fabs(body.velocity.linear.x()), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Cases, BallAtThinWall,
                         ::testing::Values(WallCase{"CcdFaceOneMetreAway", Ccd::On, 0.0f, true},
                                           WallCase{"CcdPhaseBetweenSteps", Ccd::On, 0.0865f, true},
                                           WallCase{"CcdSubsteps", Ccd::OnWithSubsteps, 0.0865f, true},
                                           WallCase{"BodyWithoutCcdTunnels", Ccd::BodyNotEnabled, 0.0865f, false},
                                           WallCase{"NoCcdSubstepsTunnels", Ccd::NoSubsteps, 0.0865f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A rope link (capsule of radius 0.005 m, lying along x) falls at 10 m/s under
// gravity onto a ledge made of a two-triangle mesh at y = 0. A step covers
// more than 0.04 m, four link thicknesses.
constexpr Real kLinkRadius = 0.005f;
constexpr Real kLinkStartHeight = 0.32f;

struct LedgeCase {
    const char* name;
    Ccd ccd;
    bool stops;
};

class LinkOnLedge : public ::testing::TestWithParam<LedgeCase> {};

TEST_P(LinkOnLedge, StopsOnTheLedgeOnlyWithContinuousCollisionDetection) {
    const LedgeCase& c = GetParam();
    StepScene scene;
    scene.add_fixed(ColliderBuilder::trimesh({Vector3(-1, 0, -1), Vector3(1, 0, -1), Vector3(1, 0, 1),
                                              Vector3(-1, 0, 1)},
                                             {{0, 2, 1}, {0, 3, 2}}),
                    Pose());
    RigidBodyBuilder link = RigidBodyBuilder::dynamic();
    // Start height chosen so that no step without CCD ends within reach of
    // the mesh (the seventh step ends 0.024 m above it, the eighth 0.019 m
    // below).
    link.pose = Pose(Rotation(Eigen::AngleAxis<Real>(std::numbers::pi_v<Real> / 2, Vector3::UnitZ())),
                     Vector3(0, kLinkStartHeight, 0));
    link.linear_velocity = Vector3(0, -10, 0);
    configure(scene, link, c.ccd);
    const RigidBodyHandle handle = scene.add(link, ColliderBuilder::capsule_along_y(0.05f, kLinkRadius));

    Real lowest_y = kLinkStartHeight;
    for (int i = 0; i < kHalfSecondOfSteps; ++i) {
        scene.step();
        lowest_y = std::fmin(lowest_y, scene.body(handle).translation().y());
    }
    const RigidBody& body = scene.body(handle);
    if (!c.stops) {
        EXPECT_LT(body.translation().y(), -0.5f) << "fell through the ledge";
        return;
    }
    EXPECT_GT(lowest_y, 0.0f) << "the axis never goes below the ledge";
    EXPECT_NEAR(body.translation().y(), kLinkRadius, 0.0015f);
    EXPECT_LT(std::fabs(body.velocity.linear.y()), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkOnLedge,
                         ::testing::Values(LedgeCase{"Ccd", Ccd::On, true},
                                           LedgeCase{"CcdSubsteps", Ccd::OnWithSubsteps, true},
                                           LedgeCase{"BodyWithoutCcdTunnels", Ccd::BodyNotEnabled, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::dynamics
