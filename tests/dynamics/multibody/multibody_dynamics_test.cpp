// The mass matrices and accelerations of multibodies against equations of
// motion derived by hand (Lagrange), and the velocity-product terms against
// their own definition.
#include "dynamics/multibody/multibody.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/multibody/multibody_scene.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <Eigen/LU>

#include <cmath>
#include <utility>
#include <vector>

namespace corvane::dynamics {
namespace {

using test::MultibodyScene;
using Matrix2d = Eigen::Matrix2d;
using Vector2d = Eigen::Vector2d;

// A long substep magnifies the expanded velocity-product terms.
constexpr Real kDt = 0.05f;
constexpr double kG = 9.81;

void expect_matrix_near(const DMatrix& actual, const Matrix2d& expected, double tol) {
    ASSERT_EQ(actual.rows(), 2);
    ASSERT_EQ(actual.cols(), 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(actual(r, c), expected(r, c), tol) << "(" << r << ", " << c << ")";
    }
}

// Two bodies hinged about z under gravity -y, angles from hanging down,
// theta2 relative to body 1. Body 1 (m1, i1) has its centre of mass lc1
// below the pivot and body 2's hinge l1 below it; body 2 (m2, i2) its centre
// lc2 below its hinge. Lagrange's equations: M(q) qdd + c(q, qd) + g(q) = 0
// with
//   M11 = m1 lc1^2 + i1 + m2 (l1^2 + lc2^2 + 2 l1 lc2 cos t2) + i2
//   M12 = m2 (lc2^2 + l1 lc2 cos t2) + i2,  M22 = m2 lc2^2 + i2
//   c = h (-(2 w1 w2 + w2^2), w1^2),  h = m2 l1 lc2 sin t2
//   g = (m1 lc1 s1 + m2 (l1 s1 + lc2 s12), m2 lc2 s12) g
// The step takes c at the substep's mean rates, expanded about the current
// ones: the dynamics mass matrix is M + dt / 2 dc/dqd. Where that expansion
// would move the accelerations by more than a quarter of themselves, they are
// those of M alone.
TEST(MultibodyDynamics, DoublePendulumsMatchLagrangesEquations) {
    struct Case {
        const char* name;
        geometry::MassProperties body1, body2;
        double l1, lc1, lc2;
        double t1, t2, w1, w2;
        Real dt;
        bool expanded;     // whether the expansion is within its reach
        double tolerance;  // of the accelerations, relative to the largest
    };
    const Case cases[] = {
        // A long substep magnifies the expansion.
        {"two rods, 1 : 0.8", test::rod_mass(1.0, 0.5f), test::rod_mass(0.8, 0.4f), 1.0, 0.6, 0.7, 0.9, -0.7, 1.3,
         -2.1, 0.05f, true, 1e-5},
        // A light upper ball: its coordinate is the stiff one.
        {"two balls, 1 : 100", test::ball_mass(0.01f), test::ball_mass(1), 0.3, 0.3, 0.7, 0.3, 0.2, 1.3, -2.1,
         1.0f / 960.0f, true, 1e-4},
        {"two balls, 1 : 10,000", test::ball_mass(1e-4f), test::ball_mass(1), 0.3, 0.3, 0.7, 0.3, 0.2, 1.3, -2.1,
         1.0f / 960.0f, true, 1e-4},
        {"two balls, 100 : 1", test::ball_mass(1), test::ball_mass(0.01f), 0.3, 0.3, 0.7, 0.3, 0.2, 1.3, -2.1,
         1.0f / 960.0f, true, 1e-5},
        // Here the expansion would multiply the accelerations a hundredfold.
        {"two balls, 1 : 10,000, long substep", test::ball_mass(1e-4f), test::ball_mass(1), 0.3, 0.3, 0.7, 0.3, 0.2,
         1.3, -2.1, 0.05f, false, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double m1 = 1 / c.body1.inverse_mass, m2 = 1 / c.body2.inverse_mass;
        const double i1 = c.body1.principal_inertia().z(), i2 = c.body2.principal_inertia().z();
        const double l1 = c.l1, lc1 = c.lc1, lc2 = c.lc2, t1 = c.t1, t2 = c.t2, w1 = c.w1, w2 = c.w2;
        MultibodyScene scene;
        scene.gravity = Vector3(0, Real(-kG), 0);
        const ArenaIndex mb =
            scene.add_double_pendulum(c.body1, c.body2, l1, lc1, lc2, Real(t1), Real(t2), Real(w1), Real(w2));
        const Multibody& multibody = scene.update_dynamics(mb, c.dt);

        const double c2 = std::cos(t2), h = m2 * l1 * lc2 * std::sin(t2);
        const double s1 = std::sin(t1), s12 = std::sin(t1 + t2);
        Matrix2d mass;
        mass << m1 * lc1 * lc1 + i1 + m2 * (l1 * l1 + lc2 * lc2 + 2 * l1 * lc2 * c2) + i2,
            m2 * (lc2 * lc2 + l1 * lc2 * c2) + i2, m2 * (lc2 * lc2 + l1 * lc2 * c2) + i2, m2 * lc2 * lc2 + i2;
        const Vector2d velocity_terms(-h * (2 * w1 * w2 + w2 * w2), h * w1 * w1);
        const Vector2d gravity_terms((m1 * lc1 * s1 + m2 * (l1 * s1 + lc2 * s12)) * kG, m2 * lc2 * s12 * kG);
        Matrix2d dc;
        dc << -2 * h * w2, -2 * h * (w1 + w2), 2 * h * w1, 0;
        const Matrix2d dynamics_mass = mass + double(c.dt) / 2 * dc;

        expect_matrix_near(multibody.constraint_mass, mass, 2e-5);
        expect_matrix_near(multibody.dynamics_mass, dynamics_mass, 2e-5);
        const Vector2d expected =
            (c.expanded ? dynamics_mass : mass).partialPivLu().solve(-velocity_terms - gravity_terms);
        const double tolerance = c.tolerance * expected.cwiseAbs().maxCoeff();
        EXPECT_NEAR(multibody.accelerations[0], expected[0], tolerance);
        EXPECT_NEAR(multibody.accelerations[1], expected[1], tolerance);
    }
}

// An arm turning about z (angle t, inertia ia about the pivot) carrying a
// slider along the arm (distance r, mass ms, inertia is about its centre),
// no gravity: M = diag(ia + is + ms r^2, ms), c = (2 ms r rd td, -ms r td^2).
// The slider's sliding rate enters the velocity-product derivative exactly
// twice: dc/d(td) = (2 ms r rd, -2 ms r td), dc/d(rd) = (2 ms r td, 0).
TEST(MultibodyDynamics, SliderOnATurningArmMatchesLagrangesEquations) {
    const double ms = 0.7, r = 0.8, td = 1.7, rd = -0.9;
    MultibodyScene scene;
    const RigidBodyHandle pivot = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
    const geometry::MassProperties arm_mass = test::ball_mass(2, 0.2f), slider_mass = test::ball_mass(Real(ms), 0.1f);
    const RigidBodyHandle arm = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), arm_mass);
    const RigidBodyHandle slider = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), slider_mass);
    Multibody mb = Multibody::with_root(pivot);
    const std::size_t a = mb.add_link(0, test::hinge_z(Vector3::Zero(), Vector3::Zero()), arm);
    MultibodyJoint slide = MultibodyJoint::with_axis_locks(kAxisLinY | kAxisLinZ | kAxesAng);
    slide.coordinates[0] = Real(r);
    mb.add_link(a, slide, slider);
    test::set_angle(mb.links[a].joint, 2, 0.3f);
    mb.velocities << Real(td), Real(rd);
    const Multibody& multibody = scene.update_dynamics(scene.multibodies.insert(std::move(mb)), kDt);

    const double ia = arm_mass.principal_inertia().z(), is = slider_mass.principal_inertia().z();
    Matrix2d mass;
    mass << ia + is + ms * r * r, 0, 0, ms;
    Matrix2d dc;
    dc << 2 * ms * r * rd, 2 * ms * r * td, -2 * ms * r * td, 0;
    const Matrix2d dynamics_mass = mass + double(kDt) / 2 * dc;
    expect_matrix_near(multibody.constraint_mass, mass, 2e-6);
    expect_matrix_near(multibody.dynamics_mass, dynamics_mass, 2e-6);
    const Vector2d expected = dynamics_mass.partialPivLu().solve(-Vector2d(2 * ms * r * rd * td, -ms * r * td * td));
    EXPECT_NEAR(multibody.accelerations[0], expected[0], 1e-5);
    EXPECT_NEAR(multibody.accelerations[1], expected[1], 1e-5);
}

TEST(MultibodyDynamics, CoriolisDerivativesAreTheRateDerivativesOfTheLinkAccelerations) {
    // The link accelerations at zero coordinate accelerations are quadratic
    // in the rates, so central differences of unit size give their exact
    // derivative, which the velocity-product matrices must hold.
    MultibodyScene scene;
    Multibody& mb = scene.multibodies[scene.add_spatial_chain()];
    const DVector rates = mb.velocities;
    const auto link_accelerations = [&](const DVector& at) {
        mb.velocities = at;
        mb.update_dynamics(kDt, scene.bodies);
        mb.update_acceleration(scene.bodies);
        return mb.link_accelerations;
    };
    link_accelerations(rates);
    const std::vector<Matrix3X> c_lin = mb.coriolis_linear, c_ang = mb.coriolis_angular;
    for (Eigen::Index c = 0; c < rates.size(); ++c) {
        const DVector step = DVector::Unit(rates.size(), c);
        const std::vector<RigidBodyVelocity> up = link_accelerations(rates + step);
        const std::vector<RigidBodyVelocity> down = link_accelerations(rates - step);
        for (std::size_t i = 0; i < mb.links.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "link " << i << ", coordinate " << c);
            test::expect_near(Vector3(c_lin[i].col(c)), (up[i].linear - down[i].linear) / 2, 5e-5f);
            test::expect_near(Vector3(c_ang[i].col(c)), (up[i].angular - down[i].angular) / 2, 5e-5f);
        }
    }
}

TEST(MultibodyDynamics, FreeFloatingChainKeepsItsMomentum) {
    // No force: the internal motion of a free chain leaves the total linear
    // and angular momentum where they started.
    MultibodyScene scene;
    const ArenaIndex handle = scene.add_spatial_chain();
    const auto momentum = [&] {
        Multibody& mb = scene.multibodies[handle];
        scene.place_links();
        mb.update_dynamics(kDt, scene.bodies);
        Vector3 linear = Vector3::Zero(), angular = Vector3::Zero();
        for (const MultibodyLink& link : mb.links) {
            const RigidBody& body = scene.bodies[link.body];
            const Real mass = 1 / body.mprops.local_mass_properties.inverse_mass;
            const Vector3 p = body.velocity.linear * mass;
            linear += p;
            angular += cross(body.mprops.world_com, p) +
                       mat_mul(body.mprops.world_angular_inertia().to_matrix(), body.velocity.angular);
        }
        return std::pair(linear, angular);
    };
    const auto [p0, l0] = momentum();
    for (int i = 0; i < 480; ++i) scene.step(1.0f / 240.0f);
    const auto [p1, l1] = momentum();
    test::expect_near(p1, p0, 0.01f * norm(p0));
    test::expect_near(l1, l0, 0.01f * norm(l0));
}

TEST(MultibodyDynamics, AFixedRootAloneHasNothingToSolve) {
    MultibodyScene scene;
    const RigidBodyHandle h = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
    Multibody& mb = scene.multibodies[scene.multibodies.insert(Multibody::with_root(h))];
    scene.place_links();
    scene.body(h).velocity.linear = Vector3(1, 2, 3);
    mb.update_dynamics(kDt, scene.bodies);
    EXPECT_EQ(scene.bodies[h].velocity, RigidBodyVelocity::zero());
    EXPECT_EQ(mb.constraint_mass.size(), 0);
    mb.update_acceleration(scene.bodies);
    EXPECT_EQ(mb.accelerations.size(), 0);
    std::vector<Real> jacobians(4, 9);
    std::size_t j = 1;
    EXPECT_EQ(mb.fill_jacobians(0, Vector3::UnitX(), Vector3::Zero(), j, jacobians), std::pair(Real(0), Real(0)));
    EXPECT_EQ(j, 1u);
    EXPECT_EQ(jacobians, std::vector<Real>(4, 9));
}

TEST(MultibodyDynamics, FillJacobiansWritesTheRowAndItsInverseMassProduct) {
    MultibodyScene scene;
    const Real mass = 2, radius = 0.1f;
    const RigidBodyHandle h = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(mass, radius));
    Multibody& mb = scene.multibodies[scene.multibodies.insert(Multibody::with_root(h))];
    scene.place_links();
    mb.velocities << 0.5f, -1, 2, 0.25f, 0, 3;
    mb.update_dynamics(kDt, scene.bodies);
    const Real inertia = 0.4f * mass * radius * radius;

    // Along x: 1/m and the x rate; about z: 1/I and the z spin.
    std::vector<Real> jacobians(30, 9);
    std::size_t j = 3;
    const auto [push, push_speed] = mb.fill_jacobians(0, Vector3::UnitX(), Vector3::Zero(), j, jacobians);
    EXPECT_FLOAT_EQ(push, 1 / mass);
    EXPECT_FLOAT_EQ(push_speed, 0.5f);
    EXPECT_EQ(j, 15u);
    const std::vector<Real> row(jacobians.begin() + 3, jacobians.begin() + 15);
    const std::vector<Real> expected = {1, 0, 0, 0, 0, 0, 1 / mass, 0, 0, 0, 0, 0};
    for (std::size_t k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(row[k], expected[k]) << k;
    const auto [turn, turn_speed] = mb.fill_jacobians(0, Vector3::Zero(), Vector3::UnitZ(), j, jacobians);
    EXPECT_NEAR(turn, 1 / inertia, 1e-6f / inertia);
    EXPECT_FLOAT_EQ(turn_speed, 3);
    EXPECT_EQ(j, 27u);
    EXPECT_EQ(jacobians[27], 9);
}

TEST(MultibodyDynamics, AKinematicJointIsPackedOutOfTheSolves) {
    // Hinge, kinematic slider-hinge (two coordinates), hinge: the effective
    // block has the two hinges, and nothing accelerates the kinematic joint.
    MultibodyScene scene;
    scene.gravity = Vector3(0, Real(-kG), 0);
    const RigidBodyHandle pivot = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
    std::vector<RigidBodyHandle> links;
    for (int k = 0; k < 3; ++k) links.push_back(scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(1)));
    Multibody chain = Multibody::with_root(pivot);
    std::size_t parent = chain.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, 0.5f, 0)), links[0]);
    MultibodyJoint driven = MultibodyJoint::with_axis_locks(kAxisLinY | kAxisLinZ | kAxisAngX | kAxisAngY);
    driven.generic.local_frame2 = Pose::from_translation(Vector3(0, 0.5f, 0));
    driven.kinematic = true;
    parent = chain.add_link(parent, driven, links[1]);
    chain.add_link(parent, test::hinge_z(Vector3::Zero(), Vector3(0.5f, 0, 0)), links[2]);
    test::set_angle(chain.links[1].joint, 2, 0.4f);
    test::set_angle(chain.links[3].joint, 2, 0.3f);
    Multibody& mb = scene.update_dynamics(scene.multibodies.insert(std::move(chain)), kDt);

    EXPECT_EQ(mb.dof_compaction.first_removed, 1u);
    EXPECT_EQ(mb.dof_compaction.kept_after_removed, std::vector<std::size_t>{3});
    EXPECT_EQ(mb.dynamics_mass_lu.dim(), 2u);
    EXPECT_EQ(mb.accelerations[1], 0);
    EXPECT_EQ(mb.accelerations[2], 0);
    EXPECT_NE(mb.accelerations[0], 0);
    EXPECT_NE(mb.accelerations[3], 0);

    std::vector<Real> jacobians(8);
    std::size_t j = 0;
    mb.fill_jacobians(3, Vector3::UnitX(), Vector3::Zero(), j, jacobians);
    EXPECT_NE(jacobians[1], 0);
    EXPECT_EQ(jacobians[4 + 1], 0);
    EXPECT_EQ(jacobians[4 + 2], 0);
    EXPECT_NE(jacobians[4 + 3], 0);
}

TEST(MultibodyDynamics, AMasslessLinkLeavesOnlyItsOwnCoordinateUndetermined) {
    // A 1 kg ball hinged 1 m below the pivot, 0.5 rad out, and below it a
    // link without mass or inertia: both mass matrices have rank 1. The
    // ball's coordinate gets the pendulum's acceleration and inverse mass, the
    // massless link's coordinate, which nothing determines, gets 0.
    MultibodyScene scene;
    scene.gravity = Vector3(0, Real(-kG), 0);
    const RigidBodyHandle pivot = scene.add_body(RigidBodyType::Fixed, Pose::identity(), test::ball_mass(1));
    const RigidBodyHandle heavy = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(1));
    const RigidBodyHandle empty = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), geometry::MassProperties::zero());
    Multibody chain = Multibody::with_root(pivot);
    const std::size_t k1 = chain.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, 1, 0)), heavy);
    chain.add_link(k1, test::hinge_z(Vector3::Zero(), Vector3(0, 1, 0)), empty);
    test::set_angle(chain.links[k1].joint, 2, 0.5f);
    Multibody& mb = scene.update_dynamics(scene.multibodies.insert(std::move(chain)), kDt);

    const double inertia = 1 + test::ball_mass(1).principal_inertia().z();
    EXPECT_TRUE(mb.dynamics_mass_lu.is_singular());
    EXPECT_EQ(mb.constraint_mass_lu.rank(), 1u);
    EXPECT_NEAR(mb.accelerations[0], -kG * std::sin(0.5) / inertia, 1e-5);
    EXPECT_EQ(mb.accelerations[1], 0);

    // Pushing the ball along x turns the first hinge only: J = (cos 0.5, 0).
    std::vector<Real> jacobians(4);
    std::size_t j = 0;
    const auto [lhs, speed] = mb.fill_jacobians(1, Vector3::UnitX(), Vector3::Zero(), j, jacobians);
    EXPECT_NEAR(lhs, std::cos(0.5) * std::cos(0.5) / inertia, 1e-6);
    EXPECT_EQ(speed, 0);
    EXPECT_NEAR(jacobians[2], std::cos(0.5) / inertia, 1e-6);
    EXPECT_EQ(jacobians[3], 0);

    // The ball swings back, the massless link turns with it.
    for (int i = 0; i < 10; ++i) scene.step(1.0f / 240.0f);
    EXPECT_LT(mb.velocities[0], 0);
    EXPECT_EQ(mb.velocities[1], 0);
    EXPECT_TRUE(scene.bodies[empty].translation().allFinite());
}

TEST(MultibodyDynamics, ShapeMismatchesStopWithTheirMessages) {
    struct Case {
        const char* message;
        void (*break_it)(Multibody&);
        void (*run)(Multibody&, RigidBodySet&);
    };
    const auto dynamics = [](Multibody& mb, RigidBodySet& bodies) { mb.update_dynamics(kDt, bodies); };
    const auto acceleration = [](Multibody& mb, RigidBodySet& bodies) { mb.update_acceleration(bodies); };
    const auto kinematics = [](Multibody& mb, RigidBodySet& bodies) { mb.update_root_type(bodies, RootPose::Keep); };
    const auto fill = [](Multibody& mb, RigidBodySet&) {
        std::vector<Real> jacobians(21);
        std::size_t j = 0;
        mb.fill_jacobians(2, Vector3::UnitX(), Vector3::Zero(), j, jacobians);
    };
    const Case cases[] = {
        {"assertion `left == right` failed: Internal error: contiguity assumption on assembly_id does not hold.\n"
         "  left: 9\n right: 8",
         [](Multibody& mb) { mb.links[2].assembly_id = 8; }, dynamics},
        {"gemm: dimensions mismatch for addition.", [](Multibody& mb) { mb.link_jacobians[1].resize(6, 3); },
         dynamics},
        {"Gemv: dimensions mismatch.", [](Multibody& mb) { mb.accelerations.resize(10); }, acceleration},
        {"Componentwise mul/div: mismatched matrix dimensions.", [](Multibody& mb) { mb.damping.resize(10); },
         acceleration},
        {"Matrix slicing out of bounds.", [](Multibody& mb) { mb.links[2].assembly_id = 10; }, kinematics},
        {"Matrix slicing out of bounds.", [](Multibody&) {}, fill},
        {"Matrix multiplication output dimensions mismatch", [](Multibody& mb) { mb.link_jacobians[2].resize(6, 3); },
         [](Multibody& mb, RigidBodySet&) {
             std::vector<Real> jacobians(40);
             std::size_t j = 0;
             mb.fill_jacobians(2, Vector3::UnitX(), Vector3::Zero(), j, jacobians);
         }},
        {"Matrix slicing out of bounds.", [](Multibody& mb) { mb.velocities.resize(10); },
         [](Multibody& mb, RigidBodySet&) {
             std::vector<Real> jacobians(40);
             std::size_t j = 0;
             mb.fill_jacobians(2, Vector3::UnitX(), Vector3::Zero(), j, jacobians);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MultibodyScene scene;
        Multibody& mb = scene.multibodies[scene.add_spatial_chain()];
        mb.update_dynamics(kDt, scene.bodies);
        c.break_it(mb);
        EXPECT_STOPS_WITH(c.run(mb, scene.bodies), c.message);
    }
}

}  // namespace
}  // namespace corvane::dynamics
