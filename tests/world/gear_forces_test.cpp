#include "math/vector_ops.hpp"
#include "world/handle_registry.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::world {
namespace {

bool same_bits(Real a, Real b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Two ropes, a bolt and a cam: rope 1's links 2 and 3 clipped to the bolt
// where they meet (link 3 twice, from both sides), rope 2's fixed first link
// to the cam, the climber under the bolt. Each joint at the bolt reports the impulse it gave
// its body 1 over the last step, set by hand.
class ClippedRopes : public ::testing::Test {
protected:
    void SetUp() override {
        rope1 = w.world.add_rope({0, 10, 0}, {0, 9, 0}, 1.0, 0.065, 0.25, 50, 5).value();
        rope2 = w.world.add_rope({1, 10, 0}, {1, 9.5, 0}, 0.5, 0.065, 0.25, 50, 5).value();
        for (const RigidBodyHandle h : rope1) w.register_handle(h);
        bolt = w.world.add_bolt({0.01, 9.375, 0}, 25).value();
        cam = w.world.add_cam({1.02, 10, 0}, 12, 0.5, {0, -1, 0}).value();
        bolt_index = w.register_handle(bolt);
        cam_index = w.register_handle(cam);
        climber_joint = joint(w.world.add_climber(bolt, 80).value(), bolt);
        w.world.clip_rope_to_gear(2, bolt).value();
        w.world.clip_rope_to_gear(3, bolt).value();
        w.world.impulse_joints.insert(bolt, rope1[3], dynamics::GenericJoint::spherical(), false);
        w.world.clip_rope_to_gear(4, cam).value();
        const auto& joints = w.world.impulse_joints;
        clip1 = &joint_mut(joints.len() - 4);
        clip3 = &joint_mut(joints.len() - 3);
        reverse3 = &joint_mut(joints.len() - 2);
        clip1->linear_impulse = Vector3(1, 2, 0);
        clip3->linear_impulse = Vector3(0, 3, 0.5f);
        reverse3->linear_impulse = Vector3(0.25f, -1, 0);
        climber_joint->linear_impulse = Vector3(7, 7, 7);
        test::take_clip_impulses(w.world);
    }

    dynamics::ImpulseJoint& joint_mut(std::size_t edge) { return w.world.impulse_joints.joint_at_edge_mut(edge); }
    dynamics::ImpulseJoint* joint(RigidBodyHandle a, RigidBodyHandle b) {
        for (std::size_t e = 0; e < w.world.impulse_joints.len(); ++e) {
            dynamics::ImpulseJoint& j = joint_mut(e);
            if ((j.body1 == a && j.body2 == b) || (j.body1 == b && j.body2 == a)) return &j;
        }
        return nullptr;
    }

    PyCorvaneWorld w{9.81};
    std::vector<RigidBodyHandle> rope1, rope2;
    RigidBodyHandle bolt, cam;
    std::uint64_t bolt_index = 0, cam_index = 0;
    dynamics::ImpulseJoint *clip1 = nullptr, *clip3 = nullptr, *reverse3 = nullptr, *climber_joint = nullptr;
};

TEST_F(ClippedRopes, APieceCarriesTheSummedImpulseOfItsClipsOverDt) {
    // On the bolt: -(1, 2, 0) - (0, 3, 0.5) + (0.25, -1, 0) from its three
    // clips; the climber's joint is no clip.
    const Vector3 on_bolt(-0.75f, -6, -0.5f);
    EXPECT_NEAR(w.world.get_force_at_gear(bolt), on_bolt.norm() / w.world.params.dt, 1e-3);
    EXPECT_NEAR(w.world.get_force_at_gear(bolt), 240 * std::sqrt(0.5625 + 36 + 0.25), 1e-2);
    // Opposite impulses cancel: what the piece carries is their sum.
    clip3->linear_impulse = Vector3(-1, -2, 0);
    reverse3->linear_impulse = Vector3::Zero();
    test::take_clip_impulses(w.world);
    EXPECT_TRUE(same_bits(w.world.get_force_at_gear(bolt), 0.0f));
    // The cam's clip joins two fixed bodies, which no step solves.
    EXPECT_TRUE(same_bits(w.world.get_force_at_gear(cam), 0.0f));

    // The step's dt divides.
    clip3->linear_impulse = Vector3(0, 3, 0.5f);
    reverse3->linear_impulse = Vector3(0.25f, -1, 0);
    test::take_clip_impulses(w.world);
    w.world.params.dt = 0.01f;
    EXPECT_NEAR(w.world.get_force_at_gear(bolt), on_bolt.norm() / 0.01f, 1e-3);
}

TEST_F(ClippedRopes, PerGearForcesAndRegisteredBodiesInKilonewtons) {
    const std::vector<double> forces = w.world.per_gear_forces();
    ASSERT_EQ(forces.size(), 2u);
    EXPECT_EQ(forces[0], double(w.world.get_force_at_gear(bolt) / 1000.0f));
    EXPECT_EQ(forces[1], double(w.world.get_force_at_gear(cam) / 1000.0f));
    EXPECT_EQ(w.force_at_registered_body(bolt_index), forces[0]);
    EXPECT_EQ(w.force_at_registered_body(cam_index), forces[1]);
    // A rope link is no piece: 0.0, not the -0.0 of an unclipped piece.
    EXPECT_TRUE(same_bits(Real(w.force_at_registered_body(1)), 0.0f));
}

TEST_F(ClippedRopes, AFailedPieceReadsPlusZeroWhateverItsClipsCarry) {
    const Real carried = w.world.get_force_at_gear(bolt);
    ASSERT_GT(carried, 0.0f);
    w.world.gear[0].failed = true;
    EXPECT_TRUE(same_bits(w.world.get_force_at_gear(bolt), 0.0f));
    EXPECT_TRUE(same_bits(Real(w.world.per_gear_forces().at(0)), 0.0f));
    EXPECT_TRUE(same_bits(Real(w.force_at_registered_body(bolt_index)), 0.0f));
    // What its clips carry is still there to read; the cam still holds.
    EXPECT_TRUE(same_bits(norm(*w.world.clip_impulse_on(bolt)) / w.world.params.dt, carried));
    EXPECT_EQ(w.world.per_gear_forces().at(1), double(w.world.get_force_at_gear(cam) / 1000.0f));

    // A failed piece with nothing clipped reads +0.0 too, not the -0.0 of
    // an unclipped piece that holds.
    const RigidBodyHandle lone = w.world.add_bolt({5, 5, 5}, 25).value();
    w.world.gear.back().failed = true;
    EXPECT_TRUE(same_bits(w.world.get_force_at_gear(lone), 0.0f));
    EXPECT_FALSE(w.world.clip_impulse_on(lone));
}

TEST_F(ClippedRopes, ALinkClippedToItselfCarriesNothing) {
    w.world.clip_rope_to_gear(2, rope1[2]).value();
    // Its joint binds nothing and is never solved.
    EXPECT_TRUE(same_bits(w.world.get_force_at_gear(rope1[2]), 0.0f));
}

TEST(GearForces, APieceWithNothingClippedReadsMinusZero) {
    PyCorvaneWorld w(9.81);
    const RigidBodyHandle bolt = w.world.add_bolt({0, 0, 0}, 25).value();
    const std::uint64_t index = w.register_handle(bolt);
    const auto minus_zero = [](double v) { return v == 0.0 && std::signbit(v); };
    // No rope, no joint at all.
    EXPECT_TRUE(minus_zero(w.world.get_force_at_gear(bolt)));
    // A rope and joints, none of them at the bolt.
    w.world.add_rope({0, 10, 0}, {0, 9, 0}, 1.0, 0.065, 0.25, 50, 5).value();
    EXPECT_TRUE(minus_zero(w.world.get_force_at_gear(bolt)));
    EXPECT_TRUE(minus_zero(w.world.per_gear_forces().at(0)));
    EXPECT_TRUE(minus_zero(w.force_at_registered_body(index)));
}

TEST(GearForces, ANaNImpulseGivesNaN) {
    World w(9.81);
    const RigidBodyHandle bolt = w.add_bolt({0, 0.5, 0}, 25).value();
    w.add_rope({0, 1, 0}, {0, 0, 0}, 1.0, 0.065, 0.5, 50, 5).value();
    w.clip_rope_to_gear(1, bolt).value();
    test::set_impulse_on(w, bolt, Vector3(0, std::numeric_limits<Real>::quiet_NaN(), 0));
    EXPECT_TRUE(std::isnan(w.get_force_at_gear(bolt)));
}

}  // namespace
}  // namespace corvane::world
