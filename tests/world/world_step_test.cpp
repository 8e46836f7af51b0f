#include "math/vector_ops.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::world {
namespace {

constexpr Real kDt = 1.0f / 240.0f;

bool same_bits(Real a, Real b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// A climber of 80 kg hung from a fixed bolt; its velocities are set by hand.
struct HungClimber {
    explicit HungClimber(double g) : w(g) {
        bolt = w.add_bolt({0, 10, 0}, 25).value();
        climber = w.add_climber(bolt, 80).value();
    }
    void set_velocity(const Vector3& v) { w.bodies.get_mut(climber)->velocity.linear = v; }

    World w;
    RigidBodyHandle bolt, climber;
};

// The anchor force with g added along +y whatever the field's direction.
Real anchor_force_adding_g_along_y(const World& w, const Vector3& v_before, const Vector3& v_after, Real dt) {
    const Real m = 1.0f / w.bodies.get(*w.climber)->mprops.local_mass_properties.inverse_mass;
    const Real g = norm(w.gravity);
    const Vector3 f(m * ((v_after.x() - v_before.x()) / dt), m * ((v_after.y() - v_before.y()) / dt + g),
                    m * ((v_after.z() - v_before.z()) / dt));
    return norm(f) / 1000.0f;
}

TEST(AnchorForce, AtRestItIsTheClimbersWeight) {
    for (const double g : {9.81, 3.71}) {
        HungClimber s(g);
        s.w.update_anchor_force(Vector3::Zero(), kDt);
        EXPECT_NEAR(s.w.anchor_force_kn, 80 * g / 1000, 1e-6) << g;
    }
}

TEST(AnchorForce, InFreeFallItIsNearZeroWhicheverWayTheFieldPoints) {
    // Under an upward field a climber falling freely upwards is held by
    // nothing; adding g along +y would read 2 m g.
    for (const double g : {9.81, -9.81, 3.71}) {
        HungClimber s(g);
        const Vector3 before(0.5f, -2, 0.25f);
        const Vector3 after = before + s.w.gravity * kDt;
        s.set_velocity(after);
        s.w.update_anchor_force(before, kDt);
        EXPECT_NEAR(s.w.anchor_force_kn, 0, 1e-4) << g;
    }
}

TEST(AnchorForce, UnderADownwardFieldItIsTheDefinitionsValueToTheBit) {
    const Vector3 before(0.5f, -2, 0.25f);
    const Vector3 afters[] = {Vector3(0.5f, -2, 0.25f), Vector3(0.45f, -1.2f, 0.3f), Vector3(-3, 7, 1e-3f)};
    for (const double g : {9.81, 3.71, 0.0}) {
        for (const Vector3& after : afters) {
            HungClimber s(g);
            s.set_velocity(after);
            s.w.update_anchor_force(before, kDt);
            EXPECT_TRUE(same_bits(Real(s.w.anchor_force_kn), anchor_force_adding_g_along_y(s.w, before, after, kDt)))
                << g;
        }
    }
}

TEST(AnchorForce, WithoutAClimberItIsZeroAndAMissingBodyKeepsTheLastValue) {
    World w(9.81);
    w.anchor_force_kn = 3;
    w.update_anchor_force(Vector3::Zero(), kDt);
    EXPECT_EQ(w.anchor_force_kn, 0.0);

    w.climber = RigidBodyHandle{1234, 0};
    w.anchor_force_kn = 3;
    w.update_anchor_force(Vector3::Zero(), kDt);
    EXPECT_EQ(w.anchor_force_kn, 3.0);
}

// A bolt and a cam, each with one rope link clipped to it, the impulse each
// clip carried set by hand; the climber is left out.
class ClippedPieces : public ::testing::Test {
protected:
    void SetUp() override {
        links = w.add_rope({0, 10, 0}, {0, 9, 0}, 1.0, 0.065, 0.25, 50, 5).value();
        // On links 1 and 2, centred 9.75 m and 9.5 m up.
        bolt = w.add_bolt({0.01, 9.7, 0}, 25).value();
        cam = w.add_cam({0.01, 9.45, 0}, 12, 0.5, {0, -1, 0}).value();
        w.clip_rope_to_gear(1, bolt).value();
        w.clip_rope_to_gear(2, cam).value();
        for (const RigidBodyHandle piece : {bolt, cam}) test::set_impulse_on(w, piece, kCarried);
        w.total_time_s = 0.5;
    }

    // 7.8 N over a step of 1/240 s.
    const Vector3 kCarried = Vector3(0, -2 * 0.01625f, 0);

    const GearPiece& piece(std::size_t i) const { return w.gear[i]; }
    // The failure check after one engine step that was the whole group.
    void check() {
        w.add_clip_impulses();
        w.check_gear_failures(w.params.dt, w.total_time_s * 1000.0);
    }
    dynamics::RigidBodyType type_of(RigidBodyHandle h) const { return w.bodies.get(h)->body_type; }

    World w{9.81};
    std::vector<RigidBodyHandle> links;
    RigidBodyHandle bolt, cam;
};

TEST_F(ClippedPieces, APieceFailsOnlyAboveItsThresholdOnceAndIsFreed) {
    const Real force = w.get_force_at_gear(bolt);
    ASSERT_GT(force, 0.0f);
    // Exactly at the threshold: holds.
    w.gear[0].strength_n = force;
    check();
    EXPECT_TRUE(w.last_failures.empty());
    EXPECT_FALSE(piece(0).failed);
    EXPECT_EQ(type_of(bolt), dynamics::RigidBodyType::Fixed);

    // One place below it: fails, recorded with the clock and in kN.
    w.gear[0].strength_n = std::nextafter(force, 0.0f);
    check();
    ASSERT_EQ(w.last_failures.size(), 1u);
    const FailureEvent& e = w.last_failures[0];
    EXPECT_EQ(e.gear_index, 0u);
    EXPECT_EQ(e.timestamp_ms, 500.0);
    EXPECT_EQ(e.force_kn, double(force / 1000.0f));
    EXPECT_EQ(e.mbs_kn, double(std::nextafter(force, 0.0f) / 1000.0f));
    EXPECT_TRUE(piece(0).failed);
    EXPECT_EQ(type_of(bolt), dynamics::RigidBodyType::Dynamic);
    EXPECT_FALSE(w.bodies.get(bolt)->activation.sleeping);
    // The cam (12 kN at quality 0.5) holds.
    EXPECT_FALSE(piece(1).failed);

    // Never tested again.
    w.last_failures.clear();
    check();
    EXPECT_TRUE(w.last_failures.empty());
    EXPECT_TRUE(piece(0).failed);
}

TEST_F(ClippedPieces, TheCamsQualityScalesItsThreshold) {
    // 12 kN at quality 0.5: fails above 6000 N.
    const Real per_link = w.get_force_at_gear(cam);
    const Real scale = 6000.0f / per_link;
    for (const RigidBodyHandle piece : {bolt, cam}) test::set_impulse_on(w, piece, kCarried * (scale * 1.001f));
    check();
    ASSERT_EQ(w.last_failures.size(), 1u);
    EXPECT_EQ(w.last_failures[0].gear_index, 1u);
    EXPECT_EQ(w.last_failures[0].mbs_kn, 6.0);
}

TEST_F(ClippedPieces, TwoFailuresInOneStepComeInGearOrderAtOneTime) {
    w.gear[1].strength_n = 0;
    w.gear[0].strength_n = 0;
    check();
    ASSERT_EQ(w.last_failures.size(), 2u);
    EXPECT_EQ(w.last_failures[0].gear_index, 0u);
    EXPECT_EQ(w.last_failures[1].gear_index, 1u);
    EXPECT_EQ(w.last_failures[0].timestamp_ms, w.last_failures[1].timestamp_ms);
}

TEST_F(ClippedPieces, ANegativeThresholdFailsEvenAPieceWithNothingClipped) {
    const RigidBodyHandle lone = w.add_bolt({5, 5, 5}, -1).value();
    ASSERT_TRUE(std::signbit(w.get_force_at_gear(lone)));
    check();
    ASSERT_EQ(w.last_failures.size(), 1u);
    EXPECT_EQ(w.last_failures[0].gear_index, 2u);
    EXPECT_EQ(w.last_failures[0].mbs_kn, -1.0);
    EXPECT_TRUE(std::signbit(w.last_failures[0].force_kn));
}

TEST_F(ClippedPieces, ANaNForceFailsNothing) {
    w.gear[0].strength_n = -1;
    test::set_impulse_on(w, bolt, Vector3(std::numeric_limits<Real>::quiet_NaN(), 0, 0));
    check();
    EXPECT_TRUE(w.last_failures.empty());
    EXPECT_FALSE(piece(0).failed);
}

TEST_F(ClippedPieces, APieceWithoutABodyIsStillMarkedAndRecorded) {
    w.gear.push_back(GearPiece{RigidBodyHandle{4321, 0}, -1, Vector3(0, -1, 0), 1, false});
    const std::size_t bodies_before = w.bodies.len();
    check();
    ASSERT_EQ(w.last_failures.size(), 1u);
    EXPECT_EQ(w.last_failures[0].gear_index, 2u);
    EXPECT_TRUE(w.gear[2].failed);
    EXPECT_EQ(w.bodies.len(), bodies_before);
}

// A climber on a rope of eight links, a bolt of 0.1 kN clipped to link 3 at
// its centre: the catch of his first steps pulls the bolt out, and it hangs
// on the rope from then on.
TEST(GearFailure, AFailedPieceReadsZeroFromTheStepItFailsInOn) {
    World w(9.81);
    const std::vector<RigidBodyHandle> links = w.add_rope({0, 10, 0}, {0, 8.25, 0}, 2.0, 0.065, 0.25, 50, 5).value();
    w.add_climber(links.back(), 80).value();
    const RigidBodyHandle bolt = w.add_bolt({0, 9.25, 0}, 0.1).value();
    w.clip_rope_to_gear(3, bolt).value();

    const auto reads_plus_zero = [&] {
        const double kn = w.per_gear_forces().at(0);
        return kn == 0.0 && !std::signbit(kn) && same_bits(w.get_force_at_gear(bolt), 0.0f);
    };
    int step = 0;
    for (; step < 240 && w.last_failures.empty(); ++step) {
        ASSERT_TRUE(w.step(kDt).ok());
        if (w.last_failures.empty()) {
            EXPECT_GT(w.per_gear_forces().at(0), 0.0) << step;
        }
    }
    ASSERT_EQ(w.last_failures.size(), 1u);
    // The event keeps the force that failed the bolt; the bolt itself reads
    // 0 in that step already.
    EXPECT_GT(w.last_failures[0].force_kn, w.last_failures[0].mbs_kn);
    EXPECT_TRUE(reads_plus_zero());

    // Freed, it hangs on the rope, which tugs it about: its clip still
    // carries a force, however small, that the piece no longer holds.
    Real tug = 0;
    for (int k = 0; k < 120; ++k) {
        ASSERT_TRUE(w.step(kDt).ok());
        EXPECT_TRUE(reads_plus_zero()) << k;
        tug = std::max(tug, norm(*w.clip_impulse_on(bolt)));
    }
    EXPECT_GT(tug, 0.0f);
    EXPECT_TRUE(w.gear[0].failed);
}

}  // namespace
}  // namespace corvane::world
