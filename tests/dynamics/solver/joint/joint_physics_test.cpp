// Joints against the physics they stand for: a physical pendulum's period and
// energy, the angular motors' spring, momentum across a joint. The island runs
// the step's substep loop for joints alone (joint_island.hpp).
#include "dynamics/analytic_motion.hpp"
#include "dynamics/solver/joint/joint_island.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::JointIsland;

constexpr double kG = 9.81;
constexpr Real kLength = 1;
constexpr Real kBallMass = 1;
constexpr Real kBallRadius = 0.05f;

// A ball hanging from a fixed anchor at the origin by a spherical joint kLength
// above its centre, turned out by theta0 about z and released at rest.
struct Pendulum {
    JointIsland island;
    RigidBodyHandle ball;
    std::size_t joint;

    explicit Pendulum(Real theta0) {
        island.gravity = Vector3(0, Real(-kG), 0);
        const RigidBodyHandle anchor = island.add_fixed();
        const Rotation turn(Eigen::AngleAxis<Real>(theta0, Vector3::UnitZ()));
        ball = island.add_dynamic({turn, rotate(turn, Vector3(0, -kLength, 0))}, test::solid_ball(kBallMass, kBallRadius));
        GenericJoint j = GenericJoint::spherical();
        j.local_frame2.translation = Vector3(0, kLength, 0);
        joint = island.add_joint(anchor, ball, j);
    }

    // The swing angle from the vertical, positive towards +x.
    double angle() const {
        const Vector3& c = island.body(ball).mprops.world_com;
        return std::atan2(double(c.x()), -double(c.y()));
    }
};

// Times at which a sampled signal crosses zero downwards, linearly interpolated.
struct DownCrossings {
    std::vector<double> times;
    std::optional<double> last;
    void sample(double t, double value, double dt) {
        if (last && *last > 0 && value <= 0) times.push_back(t - dt * value / (value - *last));
        last = value;
    }
};

// The period of the ball's swing at amplitude theta0: a physical pendulum of
// pivot inertia I = m L^2 + 2/5 m r^2.
double pendulum_period(double theta0) {
    const double inertia = kBallMass * kLength * kLength + 0.4 * kBallMass * kBallRadius * kBallRadius;
    return test::physical_pendulum_period(inertia, kBallMass, kLength, theta0, kG);
}

TEST(JointPhysics, SphericalPendulumKeepsItsLengthPeriodAndEnergy) {
    for (const double degrees : {90.0, 10.0}) {
        SCOPED_TRACE(degrees);
        const double theta0 = degrees * M_PI / 180;
        Pendulum p{Real(theta0)};
        const double dt = p.island.params.dt;
        const double e0 = p.island.energy();
        // The energy of the swing, m g L (1 - cos theta0), of which 1 % may be gained.
        const double swing_energy = kBallMass * kG * kLength * (1 - std::cos(theta0));
        const double energy_allowance = 0.01 * swing_energy;
        const double period = pendulum_period(theta0);

        DownCrossings crossings;
        double max_gap = 0, max_energy_rise = -1e9;
        const int steps = int(2.6 * period / dt);
        for (int i = 1; i <= steps; ++i) {
            p.island.step();
            const Vector3 c = p.island.body(p.ball).mprops.world_com;
            max_gap = std::max(max_gap, std::fabs(double(c.norm()) - kLength));
            max_energy_rise = std::max(max_energy_rise, p.island.energy() - e0);
            crossings.sample(i * dt, p.angle(), dt);
        }
        ASSERT_GE(crossings.times.size(), 3u);
        const double measured = (crossings.times[2] - crossings.times[0]) / 2;
        RecordProperty("period_error_" + std::to_string(int(degrees)), std::to_string(measured / period - 1));
        RecordProperty("max_gap_" + std::to_string(int(degrees)), std::to_string(max_gap));
        RecordProperty("energy_rise_" + std::to_string(int(degrees)), std::to_string(max_energy_rise / energy_allowance));
        RecordProperty("energy_drift_" + std::to_string(int(degrees)),
                       std::to_string((p.island.energy() - e0) / swing_energy));
        EXPECT_LE(max_gap, 2e-4);
        EXPECT_NEAR(measured, period, 0.01 * period);
        EXPECT_LE(max_energy_rise, energy_allowance);
    }
}

// A ball jointed at its own centre to a fixed body, its three rotations driven
// to rest by motors of stiffness k (per unit effective mass) and damping c, no
// gravity, started turned by 0.2 rad about z. Returns the angle after each step.
std::vector<double> motor_spring_angles(Real mass, Real radius, Real damping, int steps) {
    JointIsland island;
    const RigidBodyHandle base = island.add_fixed();
    const Rotation start(Eigen::AngleAxis<Real>(0.2f, Vector3::UnitZ()));
    const RigidBodyHandle ball = island.add_dynamic({start, Vector3::Zero()}, test::solid_ball(mass, radius));
    GenericJoint joint = GenericJoint::spherical();
    for (std::size_t axis = 3; axis < 6; ++axis) joint.set_motor(axis, 0, 0, 100, damping);
    island.add_joint(base, ball, joint);
    std::vector<double> angles;
    for (int i = 0; i < steps; ++i) {
        island.step();
        const Rotation& q = island.body(ball).position().rotation;
        angles.push_back(2 * std::atan2(double(q.z()), double(q.w())));
    }
    return angles;
}

TEST(JointPhysics, AngularMotorsAreASpringPerUnitEffectiveMass) {
    const double dt = StepParameters().dt;
    const int steps = 600;  // about four periods of 2 pi / sqrt(100)
    const std::vector<double> reference = motor_spring_angles(1, 0.05f, 0, steps);

    DownCrossings crossings;
    for (int i = 0; i < steps; ++i) crossings.sample((i + 1) * dt, reference[i], dt);
    ASSERT_GE(crossings.times.size(), 3u);
    const double period = (crossings.times[2] - crossings.times[0]) / 2;
    RecordProperty("motor_period_error", std::to_string(period / (2 * M_PI / 10) - 1));
    EXPECT_NEAR(period, 2 * M_PI / 10, 0.01 * 2 * M_PI / 10);

    struct Ball {
        Real mass, radius;
    };
    for (const Ball b : {Ball{80, 0.05f}, Ball{1, 0.2f}, Ball{80, 0.2f}}) {
        SCOPED_TRACE(testing::Message() << b.mass << " kg, r " << b.radius);
        const std::vector<double> angles = motor_spring_angles(b.mass, b.radius, 0, steps);
        double worst = 0;
        for (int i = 0; i < steps; ++i) worst = std::max(worst, std::fabs(angles[i] - reference[i]));
        EXPECT_LE(worst, 1e-4);
    }

    // Damping 20 = 2 sqrt(k): critical, the angle creeps to 0 and never crosses.
    const std::vector<double> damped = motor_spring_angles(1, 0.05f, 20, steps);
    for (int i = 0; i < steps; ++i) ASSERT_GE(damped[i], 0) << "step " << i;
    EXPECT_LT(damped.back(), 0.01);
}

// Two boxes joined at a point between them, thrown and spun without gravity.
struct BoxPair {
    RigidBodyHandle a, b;
    std::size_t joint;
};

BoxPair add_box_pair(JointIsland& island, const Vector3& at, const Vector3& va, const Vector3& wa, const Vector3& vb,
                     const Vector3& wb) {
    BoxPair pair;
    pair.a = island.add_dynamic(Pose::from_translation(at), test::solid_box(1, Vector3(0.1f, 0.1f, 0.1f)), va, wa);
    pair.b = island.add_dynamic(Pose::from_translation(at + Vector3(0.3f, 0, 0)),
                                test::solid_box(3, Vector3(0.1f, 0.15f, 0.2f)), vb, wb);
    GenericJoint joint = GenericJoint::spherical();
    joint.local_frame1.translation = Vector3(0.15f, 0, 0);
    joint.local_frame2.translation = Vector3(-0.15f, 0, 0);
    pair.joint = island.add_joint(pair.a, pair.b, joint);
    return pair;
}

Eigen::Vector3d momentum_of(const JointIsland& island, const BoxPair& pair) {
    const auto p = [&](RigidBodyHandle h) {
        const RigidBody& rb = island.body(h);
        return (rb.velocity.linear / rb.mprops.local_mass_properties.inverse_mass).cast<double>().eval();
    };
    return p(pair.a) + p(pair.b);
}

TEST(JointPhysics, SphericalJointBetweenTwoBodiesConservesMomentum) {
    JointIsland island;
    const BoxPair pair = add_box_pair(island, Vector3::Zero(), Vector3(1, 0.5f, 0), Vector3(0, 0, 2),
                                      Vector3(-0.3f, 0.2f, 0.4f), Vector3(1, 0, 0.5f));
    const Eigen::Vector3d p0 = momentum_of(island, pair);
    double max_gap = 0, max_error = 0;
    for (int i = 0; i < 480; ++i) {
        island.step();
        max_gap = std::max(max_gap, double(island.joint_gap(pair.joint)));
        max_error = std::max(max_error, (momentum_of(island, pair) - p0).norm() / p0.norm());
    }
    RecordProperty("momentum_error", std::to_string(max_error));
    RecordProperty("box_joint_gap", std::to_string(max_gap));
    EXPECT_EQ(island.row_counts(), (std::array<std::size_t, 4>{3, 0, 0, 0}));
    EXPECT_LE(max_error, 1e-4);
    EXPECT_LT(max_gap, 1e-4);
}

void expect_same_bits(const Pose& a, const Pose& b) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.rotation.coeffs()[k]), std::bit_cast<std::uint32_t>(b.rotation.coeffs()[k]));
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.translation[k]), std::bit_cast<std::uint32_t>(b.translation[k]));
    }
}

// Four spherical joints without motors are packed into the four-wide kinds;
// each lane moves its bodies exactly as the scalar kind moves them alone.
TEST(JointPhysics, FourWideKindsMoveEachLaneAsTheScalarKindsDo) {
    const Real angles[4] = {1.5f, 0.3f, -0.8f, 2.9f};
    JointIsland four;
    four.gravity = Vector3(0, Real(-kG), 0);
    std::vector<RigidBodyHandle> balls;
    std::vector<BoxPair> pairs;
    for (int lane = 0; lane < 4; ++lane) {
        Pendulum one(angles[lane]);
        const RigidBodyHandle anchor = four.add_fixed();
        balls.push_back(four.add_dynamic(one.island.body(one.ball).position(), test::solid_ball(kBallMass, kBallRadius)));
        four.add_joint(anchor, balls.back(), one.island.joints.joint_at_edge(one.joint).data);
    }
    for (int lane = 0; lane < 4; ++lane) {
        const Real s = Real(lane + 1);
        pairs.push_back(add_box_pair(four, Vector3(5 * s, 0, 0), Vector3(s, 0, 0), Vector3(0, 0, s),
                                     Vector3(0, -s, 0), Vector3(s, 0, 0)));
    }
    for (int i = 0; i < 120; ++i) four.step();
    EXPECT_EQ(four.row_counts(), (std::array<std::size_t, 4>{0, 3, 0, 3}));

    for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(lane);
        Pendulum one(angles[lane]);
        JointIsland pair_alone;
        pair_alone.gravity = four.gravity;
        const Real s = Real(lane + 1);
        const BoxPair alone = add_box_pair(pair_alone, Vector3(5 * s, 0, 0), Vector3(s, 0, 0), Vector3(0, 0, s),
                                           Vector3(0, -s, 0), Vector3(s, 0, 0));
        for (int i = 0; i < 120; ++i) {
            one.island.step();
            pair_alone.step();
        }
        EXPECT_EQ(one.island.row_counts(), (std::array<std::size_t, 4>{0, 0, 3, 0}));
        EXPECT_EQ(pair_alone.row_counts(), (std::array<std::size_t, 4>{3, 0, 0, 0}));
        expect_same_bits(four.body(balls[lane]).position(), one.island.body(one.ball).position());
        expect_same_bits(four.body(pairs[lane].a).position(), pair_alone.body(alone.a).position());
        expect_same_bits(four.body(pairs[lane].b).position(), pair_alone.body(alone.b).position());
        const auto& four_impulses = four.joints.joint_at_edge(4 + lane).impulses;
        const auto& alone_impulses = pair_alone.joints.joint_at_edge(alone.joint).impulses;
        for (int a = 0; a < 3; ++a) EXPECT_EQ(std::bit_cast<std::uint32_t>(four_impulses[a]), std::bit_cast<std::uint32_t>(alone_impulses[a]));
    }
}

}  // namespace
}  // namespace corvane::dynamics
