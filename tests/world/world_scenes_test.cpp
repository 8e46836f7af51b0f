// Whole scenes stepped by the world: a climber held by a bolt, a piece that
// pulls out, a landing on a ledge, and what every run must keep.
#include "math/vector_ops.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

constexpr double kDt = 1.0 / 240.0;
constexpr double kClimberKg = 80;

void step(World& w, int steps = 1) {
    for (int i = 0; i < steps; ++i) ASSERT_TRUE(w.step(kDt).ok());
}

double height(const Point3& p) { return p[1]; }

double length(const Point3& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

// The climber hangs from a fixed bolt, 0.9 m below it where his joint holds
// him, and the joint holds his weight.
struct BoltHeldClimber {
    explicit BoltHeldClimber(double g) : w(g) {
        bolt = w.add_bolt({0, 10, 0}, 25).value();
        climber = w.add_climber(bolt, kClimberKg).value();
    }
    World w;
    RigidBodyHandle bolt, climber;
};

TEST(BoltHeldClimber, TheAnchorHoldsTheClimbersWeightAfterAQuarterSecond) {
    for (const double g : {9.81, 3.71}) {
        BoltHeldClimber s(g);
        const double weight_kn = kClimberKg * g / 1000;  // 0.7848 and 0.2968
        step(s.w, 60);
        for (int i = 60; i < 480; ++i) {
            step(s.w);
            ASSERT_NEAR(s.w.anchor_force_kn, weight_kn, 0.02 * weight_kn) << "g " << g << ", step " << i + 1;
        }
        // Settled 0.9 m under the bolt, and the bolt did not move.
        EXPECT_NEAR(height(s.w.climber_position()), 9.1, 0.01) << g;
        EXPECT_LT(length(s.w.climber_velocity()), 0.01) << g;
        EXPECT_EQ(s.w.translation_of(s.bolt), Vector3(0, 10, 0));
        EXPECT_TRUE(s.w.last_failures.empty());
    }
}

TEST(BoltHeldClimber, TheClockAndTheStepsDtFollowEveryStep) {
    BoltHeldClimber s(9.81);
    step(s.w);
    EXPECT_EQ(s.w.total_time_s, 1.0 / 240.0);
    EXPECT_EQ(s.w.params.dt, static_cast<float>(1.0 / 240.0));
    ASSERT_TRUE(s.w.step(0.01).ok());
    EXPECT_EQ(s.w.total_time_s, 1.0 / 240.0 + 0.01);
    EXPECT_EQ(s.w.params.dt, 0.01f);
}

// Under its mean, the anchor force must at least have carried the climber's
// change of momentum against gravity: sum F dt = m (v_end - v_0) - m g T,
// with v_0 = 0.
void expect_mean_anchor_force_bound(World& w, int steps) {
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        step(w);
        sum += w.anchor_force_kn;
    }
    const double t = steps * kDt;
    const Point3 v = w.climber_velocity();
    const double m = kClimberKg;
    const Point3 impulse_rate{m * v[0] / t - m * double(w.gravity.x()), m * v[1] / t - m * double(w.gravity.y()),
                              m * v[2] / t - m * double(w.gravity.z())};
    const double bound = length(impulse_rate) / 1000;
    EXPECT_GE(sum / steps, bound * (1 - 1e-4)) << "bound " << bound;
}

TEST(MeanAnchorForce, IsAtLeastTheClimbersMomentumChangeAgainstGravity) {
    for (const int steps : {30, 120}) {
        for (const double g : {9.81, -9.81, 3.71}) {
            BoltHeldClimber s(g);
            expect_mean_anchor_force_bound(s.w, steps);
        }
    }
}

// A cam of strength -1 carries the climber: it fails at once.
struct FailingCam {
    FailingCam() {
        cam = w.add_cam({0, 10, 0}, -1, 1, {0, -1, 0}).value();
        climber = w.add_climber(cam, kClimberKg).value();
    }
    World w{9.81};
    RigidBodyHandle cam, climber;
};

TEST(FailingCam, FailsInTheFirstStepOnceAndFallsWithTheClimber) {
    FailingCam s;
    step(s.w);
    ASSERT_EQ(s.w.last_failures.size(), 1u);
    const FailureEvent& e = s.w.last_failures[0];
    EXPECT_EQ(e.gear_index, 0u);
    EXPECT_EQ(e.timestamp_ms, (1.0 / 240.0) * 1000);
    EXPECT_EQ(e.mbs_kn, -1.0);
    EXPECT_TRUE(s.w.gear[0].failed);
    EXPECT_EQ(s.w.bodies.get(s.cam)->body_type, dynamics::RigidBodyType::Dynamic);

    for (int i = 1; i < 120; ++i) {
        step(s.w);
        ASSERT_TRUE(s.w.last_failures.empty()) << "step " << i + 1;
    }
    EXPECT_TRUE(s.w.gear[0].failed);
    // Half a second of free fall is 1.23 m; the two fall together.
    const Vector3 cam_at = s.w.translation_of(s.cam);
    const double climber_y = height(s.w.climber_position());
    EXPECT_LT(cam_at.y(), 9.0f);
    EXPECT_LT(climber_y, 8.0);
    EXPECT_NEAR(double(cam_at.y()) - climber_y, 0.9, 0.15);
    // Nothing holds the climber: the anchor force is near zero.
    EXPECT_LT(s.w.anchor_force_kn, 0.02 * kClimberKg * 9.81 / 1000);
    EXPECT_EQ(s.w.per_gear_forces().size(), 1u);
}

// The climber's cam pulls out and the climber falls 0.95 m onto a ledge. He
// hangs tilted from his harness, so he lands on the end of his capsule and
// topples onto the ledge; he never sinks into it and comes to rest on it, and
// stays at rest: at dt 1/400 s (engine steps of 9 and 8 substeps) the roll he
// landed with kept him awake, and his kept contact points (his capsule made
// before the ledge) trailed the contact until he rolled off it, ever faster,
// some 11 s in.
TEST(LedgeLanding, TheClimberLandsAndRestsOnTheLedge) {
    for (const double dt : {1.0 / 240, 1.0 / 400}) {
        SCOPED_TRACE("dt " + std::to_string(dt));
        FailingCam s;
        constexpr double kLedgeY = 8.0;
        s.w.add_static_mesh({{-2, kLedgeY, -2}, {-2, kLedgeY, 2}, {2, kLedgeY, 2}, {2, kLedgeY, -2}}, 0.8).value();
        // The capsule's lowest point: 0.4 m of axis either side of its centre,
        // radius 0.15 m.
        const auto lowest = [&] {
            const Pose& p = s.w.bodies[s.climber].position();
            return double(p.translation.y()) - 0.4 * std::abs(double(p.transform_vector(Vector3(0, 1, 0)).y())) - 0.15;
        };
        const auto steps_for = [&](double seconds) { return int(std::lround(seconds / dt)); };
        for (int i = 0; i < steps_for(1.25); ++i) {
            ASSERT_TRUE(s.w.step(dt).ok());
            ASSERT_GT(lowest(), kLedgeY - 0.05) << "step " << i + 1;
        }
        EXPECT_NEAR(lowest(), kLedgeY, 0.01);
        EXPECT_LT(length(s.w.climber_velocity()), 0.05);
        // The ledge carries the climber's weight.
        for (int i = 0; i < steps_for(0.25); ++i) {
            ASSERT_TRUE(s.w.step(dt).ok());
            ASSERT_NEAR(s.w.anchor_force_kn, kClimberKg * 9.81 / 1000, 0.05 * kClimberKg * 9.81 / 1000) << i;
        }
        const Point3 rested = s.w.climber_position();
        for (int i = 0; i < steps_for(12); ++i) ASSERT_TRUE(s.w.step(dt).ok());
        EXPECT_NEAR(lowest(), kLedgeY, 0.01);
        EXPECT_LT(length(s.w.climber_velocity()), 0.05);
        EXPECT_LT(std::hypot(s.w.climber_position()[0] - rested[0], s.w.climber_position()[2] - rested[2]), 0.05);
    }
}

TEST(WorldStep, WithoutAClimberTheAnchorForceIsZeroAfterEveryStep) {
    World w(9.81);
    const auto links = w.add_rope({0, 10, 0}, {0, 9, 0}, 1.0, 0.065, 0.25, 50, 5).value();
    const RigidBodyHandle bolt = w.add_bolt({0.05, 9.5, 0}, 25).value();
    w.clip_rope_to_gear(2, bolt).value();
    for (int i = 0; i < 60; ++i) {
        step(w);
        ASSERT_EQ(w.anchor_force_kn, 0.0);
    }
    // The first link is fixed; the others hang under it.
    EXPECT_EQ(w.translation_of(links[0]), Vector3(0, 10, 0));
    EXPECT_LT(w.translation_of(links[3]).y(), 10.0f);
}

TEST(WorldStep, RefusesADtThatIsNotAPositiveFiniteSingleBeforeAnythingChanges) {
    BoltHeldClimber s(9.81);
    step(s.w, 10);
    const double time = s.w.total_time_s;
    const double force = s.w.anchor_force_kn;
    const Point3 position = s.w.climber_position();
    const double bad[] = {0.0, -0.0, -kDt, std::nan(""), INFINITY, -INFINITY, 1e-50, 1e300};
    for (const double dt : bad) {
        const Outcome<> r = s.w.step(dt);
        ASSERT_FALSE(r.ok()) << dt;
        EXPECT_EQ(r.refusal().kind, Refusal::Kind::InvalidValue);
        EXPECT_EQ(s.w.total_time_s, time);
        EXPECT_EQ(s.w.anchor_force_kn, force);
        EXPECT_EQ(s.w.params.dt, static_cast<float>(kDt));
        EXPECT_EQ(s.w.climber_position(), position);
    }
}

// A rope clipped to three bolts with a climber at its end.
struct ClippedRope {
    ClippedRope() {
        links = w.add_rope({0, 10, 0}, {0, 7, 0}, 3.0, 0.065, 0.25, 200, 20).value();
        for (int k = 0; k < 3; ++k) {
            const RigidBodyHandle bolt = w.add_bolt({0.02, 10 - 0.75 * (k + 1), 0}, 25).value();
            w.clip_rope_to_gear(3 * (k + 1), bolt).value();
        }
        w.add_climber(links.back(), kClimberKg).value();
    }
    World w{9.81};
    std::vector<RigidBodyHandle> links;
};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(ClippedRope, TwoWorldsBuiltAndSteppedAlikeAgreeToTheBit) {
    ClippedRope a, b;
    for (int i = 0; i < 120; ++i) {
        step(a.w);
        step(b.w);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a.w.anchor_force_kn), std::bit_cast<std::uint64_t>(b.w.anchor_force_kn))
            << i;
    }
    const auto pa = a.w.get_rope_positions();
    const auto pb = b.w.get_rope_positions();
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t i = 0; i < pa.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(float(pa[i][k])), bits(float(pb[i][k]))) << i;
    }
    EXPECT_EQ(a.w.climber_position(), b.w.climber_position());
    EXPECT_EQ(a.w.per_gear_forces(), b.w.per_gear_forces());
}

TEST(ClippedRope, ALinkClippedToItselfStepsWithoutNaN) {
    ClippedRope s;
    s.w.clip_rope_to_gear(5, s.links[5]).value();
    for (int i = 0; i < 120; ++i) {
        step(s.w);
        ASSERT_TRUE(std::isfinite(s.w.anchor_force_kn)) << i;
        for (const double f : s.w.per_gear_forces()) ASSERT_TRUE(std::isfinite(f)) << i;
    }
    for (const Point3& p : s.w.get_rope_positions()) {
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    }
    EXPECT_TRUE(std::isfinite(s.w.get_force_at_gear(s.links[5])));
}

}  // namespace
}  // namespace corvane::world
