#include "math/vector_ops.hpp"
#include "world/handle_registry.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::world {
namespace {

// The force on a piece by its definition: for each link in rope order, the
// first joint in the set's order between the link and the piece, if any,
// adds |v| m / dt.
Real force_by_scanning_every_joint(const World& w, RigidBodyHandle piece) {
    Real sum = -0.0f;
    if (w.rope_links.empty() || w.impulse_joints.is_empty()) return sum;
    for (const RigidBodyHandle link : w.rope_links) {
        for (std::uint32_t j = 0; j < w.impulse_joints.len(); ++j) {
            const dynamics::ImpulseJoint& joint = *w.impulse_joints.get({j, 0});
            if (!((joint.body1 == link && joint.body2 == piece) || (joint.body1 == piece && joint.body2 == link)))
                continue;
            if (const dynamics::RigidBody* b = w.bodies.get(link)) {
                const Real inv = b->mprops.local_mass_properties.inverse_mass;
                const Real mass = inv == 0 ? Real(0) : Real(1) / inv;
                sum += (norm(b->velocity.linear) * mass) / w.params.dt;
            }
            break;
        }
    }
    return sum;
}

bool same_bits(Real a, Real b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Two ropes, a bolt and a cam, links moving with set masses and velocities:
// rope 1's links 1 and 3 clipped to the bolt (link 3 twice, from both
// sides), rope 2's link 0 to the cam, the climber under the bolt.
class ClippedRopes : public ::testing::Test {
protected:
    void SetUp() override {
        rope1 = w.world.add_rope({0, 10, 0}, {0, 9, 0}, 1.0, 0.065, 0.25, 50, 5).value();
        rope2 = w.world.add_rope({1, 10, 0}, {1, 9.5, 0}, 0.5, 0.065, 0.25, 50, 5).value();
        for (const RigidBodyHandle h : rope1) w.register_handle(h);
        bolt = w.world.add_bolt({0.1, 9.5, 0}, 25).value();
        cam = w.world.add_cam({1.1, 10, 0}, 12, 0.5, {0, -1, 0}).value();
        bolt_index = w.register_handle(bolt);
        cam_index = w.register_handle(cam);
        w.world.add_climber(bolt, 80).value();
        w.world.clip_rope_to_gear(1, bolt).value();
        w.world.clip_rope_to_gear(3, bolt).value();
        w.world.impulse_joints.insert(bolt, rope1[3], dynamics::GenericJoint::spherical(), false);
        w.world.clip_rope_to_gear(4, cam).value();
        const std::vector<RigidBodyHandle> links = w.world.rope_links;
        for (std::size_t i = 0; i < links.size(); ++i) {
            dynamics::RigidBody& b = *w.world.bodies.get_mut(links[i]);
            b.mprops.local_mass_properties.inverse_mass = 1.0f / (0.01625f + 0.001f * Real(i));
            b.velocity.linear = Vector3(0.3f * Real(i), -1.7f - Real(i), 0.05f);
        }
    }

    PyCorvaneWorld w{9.81};
    std::vector<RigidBodyHandle> rope1, rope2;
    RigidBodyHandle bolt, cam;
    std::uint64_t bolt_index = 0, cam_index = 0;
};

TEST_F(ClippedRopes, EachClippedLinkAddsItsMomentumOverDtOnceInRopeOrder) {
    const Real bolt_force = w.world.get_force_at_gear(bolt);
    EXPECT_TRUE(same_bits(bolt_force, force_by_scanning_every_joint(w.world, bolt)));
    // Links 1 and 3 only: the doubled clip counts once, the climber not at all.
    const auto momentum = [&](std::size_t i) {
        const dynamics::RigidBody& b = *w.world.bodies.get(w.world.rope_links[i]);
        return (norm(b.velocity.linear) * (1.0f / b.mprops.local_mass_properties.inverse_mass)) / w.world.params.dt;
    };
    EXPECT_TRUE(same_bits(bolt_force, (-0.0f + momentum(1)) + momentum(3)));
    EXPECT_NEAR(bolt_force, 240 * (0.01725 * std::sqrt(0.09 + 2.7 * 2.7 + 0.0025) +
                                   0.01925 * std::sqrt(0.81 + 4.7 * 4.7 + 0.0025)),
                1e-3);
    EXPECT_TRUE(same_bits(w.world.get_force_at_gear(cam), force_by_scanning_every_joint(w.world, cam)));

    // The step's dt divides.
    w.world.params.dt = 0.01f;
    EXPECT_TRUE(same_bits(w.world.get_force_at_gear(bolt), force_by_scanning_every_joint(w.world, bolt)));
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

TEST_F(ClippedRopes, ALinkClippedToItselfCountsItsOwnMomentum) {
    w.world.clip_rope_to_gear(2, rope1[2]).value();
    const Real force = w.world.get_force_at_gear(rope1[2]);
    EXPECT_TRUE(same_bits(force, force_by_scanning_every_joint(w.world, rope1[2])));
    EXPECT_GT(force, 0.0f);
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

TEST(GearForces, ANaNMassOrVelocityGivesNaN) {
    World w(9.81);
    const RigidBodyHandle bolt = w.add_bolt({0, 0, 0}, 25).value();
    const auto links = w.add_rope({0, 1, 0}, {0, 0, 0}, 1.0, 0.065, 0.5, 50, 5).value();
    w.clip_rope_to_gear(1, bolt).value();
    dynamics::RigidBody& link = *w.bodies.get_mut(links[1]);
    link.mprops.local_mass_properties.inverse_mass = std::numeric_limits<Real>::quiet_NaN();
    link.velocity.linear = Vector3(0, -1, 0);
    EXPECT_TRUE(std::isnan(w.get_force_at_gear(bolt)));
}

}  // namespace
}  // namespace corvane::world
