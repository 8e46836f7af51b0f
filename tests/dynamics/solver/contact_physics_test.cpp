// Contacts against the physics they model, through the physics step at the
// world's 1/240 s with its solver settings: a box resting on a fixed box, a
// box sliding to a stop, a box sliding down an incline, a ball that must not
// bounce.
#include "dynamics/pipeline/step_scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace corvane::dynamics {
namespace {

using ContactStepWorld = test::StepScene;

constexpr Real kG = 9.81f;
constexpr Real kDt = 1.0f / 240.0f;

ColliderBuilder box(Real hx, Real hy, Real hz) { return ColliderBuilder::cuboid(hx, hy, hz); }

// A fixed slab whose top face is the plane y = 0.
RigidBodyHandle add_floor(ContactStepWorld& world) {
    return world.add_fixed(box(20, 0.5f, 20), Pose::from_translation(Vector3(0, -0.5f, 0)));
}

TEST(ContactPhysics, RestingBoxSettlesAtTheAllowedPenetrationPlusItsSag) {
    // One box (the scalar one-body kind) and four boxes side by side (one
    // four-wide record).
    for (const std::size_t count : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << count << " boxes");
        ContactStepWorld world;
        const RigidBodyHandle floor = add_floor(world);
        std::vector<RigidBodyHandle> boxes;
        for (std::size_t i = 0; i < count; ++i) {
            // A 1 m box released touching the floor.
            boxes.push_back(world.add_dynamic(box(0.5f, 0.5f, 0.5f), Pose::from_translation(Vector3(3 * Real(i), 0.5f, 0))));
        }
        const int steps = 3 * 240;
        std::vector<Vector3> one_second_before(count);
        for (int s = 0; s < steps; ++s) {
            if (s == steps - 240) {
                for (std::size_t i = 0; i < count; ++i) one_second_before[i] = world.body(boxes[i]).translation();
            }
            world.step();
        }
        for (std::size_t i = 0; i < count; ++i) {
            const RigidBody& b = world.body(boxes[i]);
            const Real penetration = 0.5f - b.translation().y();
            EXPECT_NEAR(penetration, 0.00128f, 0.0002f) << "box " << i;
            EXPECT_LT(norm(b.velocity.linear), 1e-3f);
            // Without sleep the box keeps a creep of some 0.02 mm/s from the
            // order of the Gauss-Seidel sweeps; a sleeping box has none.
            const Vector3 drift = b.translation() - one_second_before[i];
            EXPECT_LT(std::hypot(drift.x(), drift.z()), 1e-4f) << "lateral drift of box " << i;
        }

        // At rest the points report the step's impulse m g dt and the
        // impulse carried in from the last step, a quarter of it with four
        // substeps: 1.25 m g dt in all.
        Real reported = 0;
        for (const ContactManifold& m : world.manifolds(floor, boxes[0])) {
            for (const ManifoldPoint& p : m.points) reported += p.data.impulse;
        }
        EXPECT_NEAR(reported, 1.25f * kG * kDt, 0.02f * kG * kDt);
    }
}

TEST(ContactPhysics, StackOfTwoBoxesRests) {
    // The upper contact is the two-body kind.
    ContactStepWorld world;
    add_floor(world);
    const RigidBodyHandle lower = world.add_dynamic(box(0.5f, 0.5f, 0.5f), Pose::from_translation(Vector3(0, 0.5f, 0)));
    const RigidBodyHandle upper = world.add_dynamic(box(0.5f, 0.5f, 0.5f), Pose::from_translation(Vector3(0, 1.5f, 0)));
    for (int s = 0; s < 3 * 240; ++s) world.step();
    const Real lower_penetration = 0.5f - world.body(lower).translation().y();
    const Real upper_penetration = world.body(lower).translation().y() + 1 - world.body(upper).translation().y();
    for (const Real penetration : {lower_penetration, upper_penetration}) {
        EXPECT_GT(penetration, 0.001f);
        EXPECT_LT(penetration, 0.002f);
    }
    EXPECT_LT(norm(world.body(lower).velocity.linear), 1e-3f);
    EXPECT_LT(norm(world.body(upper).velocity.linear), 1e-3f);
}

TEST(ContactPhysics, SlidingBoxStopsAfterTheCoulombDistance) {
    // v^2 / (2 mu g) and v / (mu g) with mu = 0.5 (both surfaces 0.5,
    // averaged).
    for (const bool four_wide : {false, true}) {
        SCOPED_TRACE(four_wide ? "four-wide" : "scalar");
        ContactStepWorld world;
        add_floor(world);
        std::vector<RigidBodyHandle> boxes;
        for (int i = 0; i < (four_wide ? 4 : 1); ++i) {
            boxes.push_back(world.add_dynamic(box(0.5f, 0.5f, 0.5f),
                                              Pose::from_translation(Vector3(0, 0.5f - 0.00128f, 3 * Real(i))),
                                              Vector3(2, 0, 0)));
        }
        const Real distance = 2 * 2 / (2 * 0.5f * kG);
        const Real stop_time = 2 / (0.5f * kG);
        int stopped_at = -1;
        for (int s = 0; s < 240 && stopped_at < 0; ++s) {
            world.step();
            if (world.body(boxes[0]).velocity.linear.x() < 1e-3f) stopped_at = s + 1;
        }
        ASSERT_GT(stopped_at, 0);
        EXPECT_NEAR(Real(stopped_at) * kDt, stop_time, 0.03f * stop_time);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Vector3& p = world.body(boxes[i]).translation();
            EXPECT_NEAR(p.x(), distance, 0.03f * distance) << "box " << i;
            EXPECT_NEAR(p.z(), 3 * Real(i), 1e-4f) << "box " << i;
        }
    }
}

TEST(ContactPhysics, BoxSlidesDownAnInclineWithTheCoulombAcceleration) {
    const Real theta = 35 * kPi / 180;
    const Rotation tilt(Eigen::AngleAxis<Real>(theta, Vector3::UnitZ()));
    ContactStepWorld world;
    // A slab whose top face passes through the origin, tilted about z: the
    // slope descends along -x.
    world.add_fixed(box(20, 0.5f, 20), Pose{tilt, rotate(tilt, Vector3(0, -0.5f, 0))});
    const Vector3 up_slope = rotate(tilt, Vector3::UnitX());
    const RigidBodyHandle b =
        world.add_dynamic(box(0.5f, 0.5f, 0.5f), Pose{tilt, rotate(tilt, Vector3(0, 0.5f - 0.00128f, 0))});

    const auto speed_down = [&] { return -dot(world.body(b).velocity.linear, up_slope); };
    for (int s = 0; s < 60; ++s) world.step();
    const Real v1 = speed_down();
    for (int s = 0; s < 120; ++s) world.step();
    const Real v2 = speed_down();
    const Real expected = kG * (std::sin(theta) - 0.5f * std::cos(theta));
    EXPECT_NEAR((v2 - v1) / (120 * kDt), expected, 0.03f * expected);
}

TEST(ContactPhysics, BallWithoutRestitutionDoesNotRebound) {
    ContactStepWorld world;
    add_floor(world);
    const Real radius = 0.25f;
    const RigidBodyHandle ball =
        world.add_dynamic(ColliderBuilder::capsule_along_y(0, radius), Pose::from_translation(Vector3(0, 1, 0)));
    bool touched = false;
    Real highest_after_touch = -1;
    for (int s = 0; s < 2 * 240; ++s) {
        world.step();
        const Real height = world.body(ball).translation().y() - radius;
        touched = touched || height < 0.002f;
        if (touched) highest_after_touch = std::max(highest_after_touch, height);
    }
    ASSERT_TRUE(touched);
    EXPECT_LT(highest_after_touch, 0.002f);
    EXPECT_LT(norm(world.body(ball).velocity.linear), 1e-3f);
}

}  // namespace
}  // namespace corvane::dynamics
