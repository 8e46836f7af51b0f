// Multibodies moving under gravity and forces through the island solver's
// substeps, against the analytic motion.
#include "dynamics/multibody/multibody.hpp"

#include "dynamics/analytic_motion.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/multibody/multibody_scene.hpp"
#include "dynamics/pipeline/step_scene.hpp"
#include "dynamics/solver/joint/joint_island.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::MultibodyScene;

constexpr Real kStep = 1.0f / 240.0f;
constexpr double kG = 9.81;

TEST(MultibodyMotion, FreeLinkUnderConstantForceAcceleratesAtForceOverMass) {
    MultibodyScene scene;
    const RigidBodyHandle h = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(2.5f));
    const ArenaIndex mb = scene.multibodies.insert(Multibody::with_root(h));

    // The accelerations of one update: f / m on the translations, none on the
    // rotations.
    scene.place_links();
    Multibody& multibody = scene.multibodies[mb];
    ASSERT_EQ(multibody.dof_count, 6u);
    scene.body(h).forces.force = Vector3(3, -4, 5);
    multibody.update_dynamics(kStep / 4, scene.bodies);
    multibody.update_acceleration(scene.bodies);
    const Real expected[6] = {3 / 2.5f, -4 / 2.5f, 5 / 2.5f, 0, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(multibody.accelerations[k], expected[k], 1e-6f) << k;

    // One second of steps under gravity, undamped.
    scene.gravity = Vector3(0, Real(-kG), 0);
    for (int i = 0; i < 240; ++i) scene.step(kStep);
    EXPECT_NEAR(multibody.velocities[1], test::damped_step_velocity(0, -kG, 0, kStep, 240), 1e-4);
    EXPECT_NEAR(scene.bodies[h].translation().y(), -test::substepped_free_fall_drop(kG, 1, kStep / 4.0), 1e-3);
    EXPECT_NEAR(scene.bodies[h].translation().x(), 0, 1e-6);
    test::expect_near(scene.bodies[h].position().rotation, Rotation::Identity());
}

using test::physical_pendulum_period;

// Mean period from the upward zero crossings of a sampled angle.
double measured_period(const std::vector<double>& angle, double dt) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < angle.size(); ++i) {
        if (angle[i - 1] < 0 && angle[i] >= 0) {
            const double f = -angle[i - 1] / (angle[i] - angle[i - 1]);
            crossings.push_back((double(i - 1) + f) * dt);
        }
    }
    if (crossings.size() < 2) return 0;
    return (crossings.back() - crossings.front()) / double(crossings.size() - 1);
}

TEST(MultibodyMotion, TwoLinkPendulumSwingsWithThePhysicalPendulumPeriod) {
    struct Case {
        const char* name;
        Real length;
        Real amplitude;
    };
    const Case cases[] = {{"short, small swing", 0.5f, 0.1f}, {"long, wide swing", 1.2f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultibodyScene scene;
        scene.gravity = Vector3(0, Real(-kG), 0);
        const Real mass = 1.5f, radius = 0.1f;
        const RigidBodyHandle pivot = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
        const RigidBodyHandle bob = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(mass, radius));
        Multibody pendulum = Multibody::with_root(pivot);
        const std::size_t link = pendulum.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, c.length, 0)), bob);
        test::set_angle(pendulum.links[link].joint, 2, c.amplitude);
        const ArenaIndex mb = scene.multibodies.insert(std::move(pendulum));

        std::vector<double> angle;
        for (int i = 0; i < 240 * 6; ++i) {
            scene.step(kStep);
            angle.push_back(scene.multibodies[mb].links[link].joint.coordinates[5]);
        }
        const double inertia = 0.4 * mass * radius * radius + mass * c.length * c.length;
        const double expected = physical_pendulum_period(inertia, mass, c.length, c.amplitude);
        EXPECT_NEAR(measured_period(angle, kStep), expected, 0.01 * expected);
        // The bob's body follows the link: it hangs at the pendulum's angle.
        const Real theta = scene.multibodies[mb].links[link].joint.coordinates[5];
        test::expect_near(scene.bodies[bob].translation(),
                          Vector3(c.length * std::sin(theta), -c.length * std::cos(theta), 0), 1e-5f);
    }
}

TEST(MultibodyMotion, TwoLinkPendulumSwingsAsTheSamePendulumOfBodiesAndAnImpulseJoint) {
    // A rod hinged about z at its top end, 0.6 m above its centre of mass,
    // released 1.2 rad out: once as a fixed root and one link, once as a
    // fixed body and a dynamic body joined by a hinge of impulse rows. Both
    // are stepped alike (1/240 s, 4 substeps).
    const Real half_length = 0.6f, amplitude = 1.2f;
    geometry::MassProperties rod = geometry::MassProperties::from_cuboid(Vector3(0.04f, half_length, 0.04f), 1);
    rod.set_mass(2, true);
    const Rotation released = test::about_axis(Vector3::UnitZ(), amplitude);
    const Pose start{released, rotate(released, Vector3(0, -half_length, 0))};
    constexpr int kSteps = 240 * 6;

    MultibodyScene scene;
    scene.gravity = Vector3(0, Real(-kG), 0);
    const RigidBodyHandle pivot = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
    const RigidBodyHandle bob = scene.add_body(RigidBodyType::Dynamic, start, rod);
    Multibody pendulum = Multibody::with_root(pivot);
    const std::size_t link = pendulum.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, half_length, 0)), bob);
    test::set_angle(pendulum.links[link].joint, 2, amplitude);
    scene.multibodies.insert(std::move(pendulum));

    test::JointIsland island;
    island.gravity = Vector3(0, Real(-kG), 0);
    const RigidBodyHandle anchor = island.add_fixed();
    const RigidBodyHandle body = island.add_dynamic(start, rod);
    GenericJoint hinge = GenericJoint::with_axis_locks(kAxesLin | kAxisAngX | kAxisAngY);
    hinge.local_frame2.translation = Vector3(0, half_length, 0);
    island.add_joint(anchor, body, hinge);

    // The swing angle from the hanging position, from the centre of mass.
    const auto swing = [](const Vector3& com) { return std::atan2(double(com.x()), -double(com.y())); };
    std::vector<double> multibody_angle, joint_angle;
    for (int i = 0; i < kSteps; ++i) {
        scene.step(kStep);
        island.step();
        multibody_angle.push_back(swing(scene.bodies[bob].mprops.world_com));
        joint_angle.push_back(swing(island.body(body).mprops.world_com));
    }
    const double inertia = rod.principal_inertia().z() + 2.0 * half_length * half_length;
    const double expected = physical_pendulum_period(inertia, 2, half_length, amplitude);
    const double with_coordinates = measured_period(multibody_angle, kStep);
    const double with_impulses = measured_period(joint_angle, kStep);
    RecordProperty("period_ratio", std::to_string(with_coordinates / with_impulses));
    EXPECT_NEAR(with_coordinates, with_impulses, 0.01 * with_impulses);
    EXPECT_NEAR(with_coordinates, expected, 0.01 * expected);
}

TEST(MultibodyMotion, ThePhysicsStepSwingsAMultibodyPendulumWithItsPeriod) {
    // A 1.5 kg cube hinged about z 0.8 m below a fixed pivot, released 0.9 rad
    // out, stepped by the whole physics step: the step must hand the
    // multibody's coordinates to the island solver and take them back.
    const Real length = 0.8f, amplitude = 0.9f, half = 0.1f, mass = 1.5f;
    test::StepScene scene;
    scene.gravity = Vector3(0, Real(-kG), 0);
    const RigidBodyHandle pivot = scene.add(RigidBodyBuilder::fixed());
    const RigidBodyHandle bob = scene.add(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(half, half, half).mass(mass));
    Multibody pendulum = Multibody::with_root(pivot);
    const std::size_t link = pendulum.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, length, 0)), bob);
    test::set_angle(pendulum.links[link].joint, 2, amplitude);
    const ArenaIndex mb = scene.multibodies.insert(std::move(pendulum));

    std::vector<double> angle;
    for (int i = 0; i < 240 * 6; ++i) {
        scene.step();
        angle.push_back(scene.multibodies[mb].links[link].joint.coordinates[5]);
    }
    const RigidBody& body = scene.body(bob);
    const double inertia = body.mprops.local_mass_properties.principal_inertia().z() + mass * length * length;
    const double expected = physical_pendulum_period(inertia, mass, length, amplitude);
    EXPECT_NEAR(measured_period(angle, kStep), expected, 0.01 * expected);
    // The bob's body and its velocity follow the link.
    const Real theta = scene.multibodies[mb].links[link].joint.coordinates[5];
    const Real rate = scene.multibodies[mb].velocities[0];
    test::expect_near(body.translation(), Vector3(length * std::sin(theta), -length * std::cos(theta), 0), 1e-5f);
    test::expect_near(body.velocity.angular, Vector3(0, 0, rate), 0.02f);
}

// Two rods hinged about z: rod 1 from the pivot, its centre of mass lc1 below
// it and rod 2's hinge l1 below it; rod 2's centre of mass lc2 below its hinge.
struct DoublePendulum {
    double m1 = 1.0, m2 = 0.8, l1 = 1.0, lc1 = 0.6, lc2 = 0.7;
    double i1 = 0, i2 = 0;

    // Mechanical energy, zero when both rods hang at rest.
    double energy(double t1, double t2, double w1, double w2) const {
        const double s1 = std::sin(t1), c1 = std::cos(t1), s12 = std::sin(t1 + t2), c12 = std::cos(t1 + t2);
        const double v1x = lc1 * w1 * c1, v1y = lc1 * w1 * s1;
        const double v2x = l1 * w1 * c1 + lc2 * (w1 + w2) * c12, v2y = l1 * w1 * s1 + lc2 * (w1 + w2) * s12;
        const double kinetic = 0.5 * m1 * (v1x * v1x + v1y * v1y) + 0.5 * i1 * w1 * w1 +
                               0.5 * m2 * (v2x * v2x + v2y * v2y) + 0.5 * i2 * (w1 + w2) * (w1 + w2);
        const double y1 = -lc1 * c1, y2 = -l1 * c1 - lc2 * c12;
        return kinetic + m1 * kG * (y1 + lc1) + m2 * kG * (y2 + l1 + lc2);
    }
};

// The largest departure from the starting energy over ten seconds of steps
// of `substeps` substeps, released at the given angles and rates.
double double_pendulum_energy_drift(Real theta1, Real theta2, Real rate1, Real rate2, std::uint64_t substeps,
                                    double* start_energy) {
    DoublePendulum dp;
    const geometry::MassProperties rod1 = test::rod_mass(dp.m1, 0.5f), rod2 = test::rod_mass(dp.m2, 0.4f);
    dp.i1 = rod1.principal_inertia().z();
    dp.i2 = rod2.principal_inertia().z();

    MultibodyScene scene;
    scene.gravity = Vector3(0, Real(-kG), 0);
    const ArenaIndex mb = scene.add_double_pendulum(rod1, rod2, dp.l1, dp.lc1, dp.lc2, theta1, theta2, rate1, rate2);
    constexpr std::size_t k1 = 1, k2 = 2;

    const auto energy = [&] {
        const Multibody& m = scene.multibodies[mb];
        return dp.energy(m.links[k1].joint.coordinates[5], m.links[k2].joint.coordinates[5], m.velocities[0],
                         m.velocities[1]);
    };
    const double e0 = energy();
    *start_energy = e0;
    double worst = 0;
    for (int i = 0; i < 2400; ++i) {
        scene.step(kStep, substeps);
        worst = std::max(worst, std::fabs(energy() - e0));
    }
    return worst;
}

TEST(MultibodyMotion, DoublePendulumKeepsItsEnergyOverTenSeconds) {
    double e0 = 0;
    const double drift = double_pendulum_energy_drift(0.5f, 0.5f, 0, 0, 4, &e0);
    ASSERT_GT(e0, 4.0);
    EXPECT_LT(drift, 0.01 * e0);
}

TEST(MultibodyMotion, DoublePendulumEnergyErrorHalvesWithTheSubstep) {
    // A lively swing loses more, but the loss is the first-order error of the
    // time stepping: twice the substeps, half the drift.
    double e0 = 0;
    const double coarse = double_pendulum_energy_drift(1.2f, -0.6f, 0.5f, 1.0f, 4, &e0);
    const double fine = double_pendulum_energy_drift(1.2f, -0.6f, 0.5f, 1.0f, 8, &e0);
    EXPECT_LT(fine, 0.01 * e0);
    EXPECT_NEAR(coarse / fine, 2.0, 0.3);
}

TEST(MultibodyMotion, FreeLinkSpinningAboutItsOffsetCentreOfMassKeepsThatCentreInPlace) {
    // A body whose centre of mass sits 0.3 m off its origin, spinning about
    // the vertical through that centre without any force: the centre stays
    // where it is, the spin stays as it is.
    MultibodyScene scene;
    const geometry::MassProperties mass = test::ball_mass(2, 0.1f).transform_by(Pose::from_translation(Vector3(0.3f, 0, 0)));
    const Pose start{test::about_axis(Vector3(0, 0, 1), 0.4f), Vector3(1, 2, 3)};
    const RigidBodyHandle h = scene.add_body(RigidBodyType::Dynamic, start, mass);
    const ArenaIndex mb = scene.multibodies.insert(Multibody::with_root(h));
    scene.place_links();
    const Vector3 com0 = scene.bodies[h].mprops.world_com;

    // Rates of the root's frame origin: zero velocity at the centre of mass.
    const Vector3 w(0, 0, 2);
    Multibody& multibody = scene.multibodies[mb];
    multibody.velocities.head<3>() = cross(w, start.translation - com0);
    multibody.velocities.tail<3>() = w;
    for (int i = 0; i < 480; ++i) scene.step(kStep);

    test::expect_near(scene.bodies[h].mprops.world_com, com0, 2e-3f);
    test::expect_near(Vector3(multibody.velocities.tail<3>()), w, 1e-4f);
    // 2 s at 2 rad/s: the body turned 4 rad about z.
    test::expect_near(scene.bodies[h].position().rotation, test::about_axis(Vector3(0, 0, 1), 4.4f), 2e-3f);
}

TEST(MultibodyMotion, FreeBoxTumblingAboutItsMiddleAxisKeepsItsEnergyAndMomentum) {
    // A box spun at 10 rad/s about its axis of middle inertia, slightly off:
    // it tumbles, flipping over and back, while its kinetic energy and the
    // length of its angular momentum stay as they were. Two seconds of steps.
    MultibodyScene scene;
    const RigidBodyHandle h = scene.add_body(RigidBodyType::Dynamic, Pose::identity(),
                                             geometry::MassProperties::from_cuboid(Vector3(0.1f, 0.4f, 0.9f), 50));
    const ArenaIndex mb = scene.multibodies.insert(Multibody::with_root(h));
    scene.place_links();
    Multibody& box = scene.multibodies[mb];
    box.velocities.tail<3>() = Vector3(0.1f, 10, 0.1f);
    // From the root's angular rates (world frame) and the body's inertia.
    const auto energy_and_momentum = [&] {
        scene.place_links();
        const Vector3 w = box.velocities.tail<3>();
        const Vector3 l = mat_mul(scene.bodies[h].mprops.world_angular_inertia().to_matrix(), w);
        return std::pair(0.5 * double(dot(w, l)), double(norm(l)));
    };
    const auto [e0, l0] = energy_and_momentum();
    for (int i = 0; i < 480; ++i) scene.step(kStep);
    const auto [e1, l1] = energy_and_momentum();
    EXPECT_NEAR(e1, e0, 1e-3 * e0);
    EXPECT_NEAR(l1, l0, 1e-3 * l0);
    // It did tumble: the spin is no longer about the body's y axis.
    const Vector3 body_y = rotate(scene.bodies[h].position().rotation, Vector3::UnitY());
    EXPECT_LT(std::fabs(dot(body_y, Vector3::UnitY())), 0.99f);
}

// ---- Pendulums of balls -------------------------------------------------------

constexpr Real kBallRadius = 0.05f;

// A link of a chain of hinges about z hung from a fixed pivot: a ball of
// radius 0.05 m whose centre is `drop` below its hinge, the hinge at `hinge`
// in the parent link's frame, `angle` turned from its parent. A ball of mass 0
// is a link without mass, inertia or collider.
struct BallLink {
    Real mass;
    Vector3 hinge;
    Real drop;
    Real angle;
};

// A chain of ball links whose bodies are created at the origin, stepped
// through the island solver alone (as `MultibodyScene` does) or through the
// whole physics step, which must place the links and their colliders first.
class BallChain {
public:
    BallChain(const std::vector<BallLink>& links, bool physics_step) : physics_step_(physics_step) {
        const Vector3 g(0, Real(-kG), 0);
        alone_.gravity = g;
        whole_.gravity = g;
        const RigidBodyHandle pivot = physics_step_ ? whole_.add(RigidBodyBuilder::fixed())
                                                    : alone_.add_body(RigidBodyType::Fixed, Pose::identity(),
                                                                      test::ball_mass(1));
        Multibody chain = Multibody::with_root(pivot);
        std::size_t parent = 0;
        for (const BallLink& link : links) {
            const RigidBodyHandle body = add_ball(link.mass);
            parent = chain.add_link(parent, test::hinge_z(link.hinge, Vector3(0, link.drop, 0)), body);
            test::set_angle(chain.links[parent].joint, 2, link.angle);
            bodies_.push_back(body);
        }
        handle_ = multibodies().insert(std::move(chain));
    }

    void step() {
        if (physics_step_) {
            whole_.step();
        } else {
            alone_.step(kStep);
        }
    }

    const Multibody& multibody() { return multibodies()[handle_]; }
    // The centre of link i's ball (links counted from 1).
    Vector3 centre(std::size_t i) const {
        return (physics_step_ ? whole_.bodies : alone_.bodies)[bodies_.at(i - 1)].translation();
    }
    // The angle of link i's hinge.
    Real angle(std::size_t i) { return multibody().links.at(i).joint.coordinates[5]; }
    void set_rates(Real first, Real second) { multibodies()[handle_].velocities << first, second; }

private:
    RigidBodyHandle add_ball(Real mass) {
        if (physics_step_) {
            if (mass == 0) return whole_.add(RigidBodyBuilder::dynamic());
            return whole_.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(kBallRadius).mass(mass));
        }
        return alone_.add_body(RigidBodyType::Dynamic, Pose::identity(),
                               mass == 0 ? geometry::MassProperties::zero() : test::ball_mass(mass, kBallRadius));
    }
    MultibodyJointSet& multibodies() { return physics_step_ ? whole_.multibodies : alone_.multibodies; }

    bool physics_step_;
    MultibodyScene alone_;
    test::StepScene whole_;
    std::vector<RigidBodyHandle> bodies_;
    ArenaIndex handle_;
};

constexpr int kTenSeconds = 2400;

// A 1 kg ball hinged 1 m below the pivot, released 0.5 rad out.
const BallLink kBob{1, Vector3::Zero(), 1, 0.5f};

TEST(MultibodyPendulums, ChainsWithSingularMassMatricesSwingAsThePlainPendulum) {
    // The ball of each chain against the plain pendulum's, step by step over
    // ten seconds; the chain's own coordinates, whose split the mass matrix
    // may leave open, keep accelerations of the pendulum's size (g / l sin
    // 0.5, 4.7 rad/s^2 at most).
    struct Case {
        const char* name;
        std::vector<BallLink> links;
        std::size_t ball;  // the link that carries the ball
        Real tolerance;    // m
    };
    const BallLink kHalf{1, Vector3::Zero(), 1, 0.3f};
    const Case cases[] = {
        {"a massless link hinged below the ball", {kBob, {0, Vector3::Zero(), 0.5f, 0.3f}}, 1, 1e-3f},
        {"two hinges about one point joined by a massless link", {{0, Vector3::Zero(), 0, 0.2f}, kHalf}, 2, 0.01f},
        {"two hinges about one point joined by a 1 mg link", {{1e-6f, Vector3::Zero(), 0, 0.2f}, kHalf}, 2, 0.01f},
    };
    const double inertia = 0.4 * kBallRadius * kBallRadius + 1.0;
    const double period = physical_pendulum_period(inertia, 1, 1, 0.5);
    for (const bool physics_step : {false, true}) {
        BallChain plain({kBob}, physics_step);
        std::vector<Vector3> plain_path;
        for (int i = 0; i < kTenSeconds; ++i) {
            plain.step();
            plain_path.push_back(plain.centre(1));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (physics_step ? ", physics step" : ", island solver"));
            BallChain chain(c.links, physics_step);
            Real worst = 0, fastest = 0;
            std::vector<double> x;
            for (int i = 0; i < kTenSeconds; ++i) {
                chain.step();
                worst = std::max(worst, norm(chain.centre(c.ball) - plain_path[std::size_t(i)]));
                fastest = std::max(fastest, chain.multibody().accelerations.cwiseAbs().maxCoeff());
                x.push_back(chain.centre(c.ball).x());
            }
            EXPECT_LT(worst, c.tolerance);
            EXPECT_LT(fastest, 10);
            EXPECT_NEAR(measured_period(x, kStep), period, 0.005 * period);
        }
    }
}

TEST(MultibodyPendulums, DoublePendulumsWithALightUpperBallKeepTheirEnergy) {
    // A ball 0.3 m below the pivot, released 0.3 rad out, and a 1 kg ball
    // 0.7 m below it, 0.2 rad further: with a 10 g upper ball the chain has a
    // fast mode of some 60 rad/s, which the 960 substeps a second still
    // follow. Its energy (Lagrange's, from the coordinates and rates) stays
    // within 1 % of the swing's over ten seconds, like that of a 100 g upper
    // ball.
    for (const Real upper : {0.01f, 0.1f}) {
        for (const bool physics_step : {false, true}) {
            SCOPED_TRACE(testing::Message() << upper << " kg" << (physics_step ? ", physics step" : ", island solver"));
            DoublePendulum dp;
            dp.m1 = upper;
            dp.m2 = 1;
            dp.l1 = dp.lc1 = 0.3;
            dp.lc2 = 0.7;
            dp.i1 = test::ball_mass(upper, kBallRadius).principal_inertia().z();
            dp.i2 = test::ball_mass(1, kBallRadius).principal_inertia().z();
            BallChain chain({{upper, Vector3::Zero(), 0.3f, 0.3f}, {1, Vector3::Zero(), 0.7f, 0.2f}}, physics_step);
            const double e0 = dp.energy(0.3f, 0.2f, 0, 0);
            double worst = 0;
            for (int i = 0; i < kTenSeconds; ++i) {
                chain.step();
                const DVector& rates = chain.multibody().velocities;
                worst = std::max(worst, std::fabs(dp.energy(chain.angle(1), chain.angle(2), rates[0], rates[1]) - e0));
            }
            RecordProperty(std::string("energy_drift_") + (upper < 0.05f ? "10g" : "100g") +
                               (physics_step ? "_step" : "_solver"),
                           std::to_string(worst / e0));
            EXPECT_LT(worst, 0.01 * e0);
        }
    }
}

TEST(MultibodyPendulums, AWhippedLightUpperBallNeverGainsEnergyWithoutBound) {
    // A 1 g upper ball thrown round at 2.7 rad/s and the 1 kg ball at
    // 2.1 rad/s more: the light link whips through nearly singular mass
    // matrices faster than the substeps resolve. Where the velocity products'
    // expansion would then run away, the step goes on without it; the energy
    // stays within a quarter of its start over five seconds.
    DoublePendulum dp;
    dp.m1 = 0.001;
    dp.m2 = 1;
    dp.l1 = dp.lc1 = 0.3;
    dp.lc2 = 0.7;
    dp.i1 = test::ball_mass(0.001f, kBallRadius).principal_inertia().z();
    dp.i2 = test::ball_mass(1, kBallRadius).principal_inertia().z();
    BallChain chain({{0.001f, Vector3::Zero(), 0.3f, 0.24f}, {1, Vector3::Zero(), 0.7f, -0.59f}}, false);
    chain.set_rates(2.7f, 2.1f);
    const double e0 = dp.energy(0.24f, -0.59f, 2.7f, 2.1f);
    double worst = 0;
    for (int i = 0; i < kTenSeconds / 2; ++i) {
        chain.step();
        const DVector& rates = chain.multibody().velocities;
        worst = std::max(worst, std::fabs(dp.energy(chain.angle(1), chain.angle(2), rates[0], rates[1]) - e0));
    }
    RecordProperty("energy_error", std::to_string(worst / e0));
    EXPECT_LT(worst, 0.25 * e0);
}

TEST(MultibodyPendulums, LinkCollidersStandAtTheirLinksInTheFirstCollisionPass) {
    // A ball created inside the block it hangs from, 1 m below: the first
    // step must see its collider where the link puts it, not in the block,
    // and so give the solver no contact to push the two apart.
    test::StepScene scene;
    const RigidBodyHandle pivot = scene.add_fixed(ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f), Pose::identity());
    const RigidBodyHandle ball = scene.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(kBallRadius).mass(1));
    Multibody pendulum = Multibody::with_root(pivot);
    const std::size_t link = pendulum.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, 1, 0)), ball);
    test::set_angle(pendulum.links[link].joint, 2, 0.5f);
    scene.multibodies.insert(std::move(pendulum));
    scene.step();
    const auto& records = scene.pipeline.island_solvers.at(0).contact_constraints.records;
    EXPECT_TRUE(records.generic_one_body.empty());
    EXPECT_TRUE(records.generic_two_body.empty());
    EXPECT_TRUE(scene.manifolds(pivot, ball).empty());
}

}  // namespace
}  // namespace corvane::dynamics
