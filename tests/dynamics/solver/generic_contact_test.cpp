// Contacts of multibody links: the records' row layout and masses against
// the plain kind's, and, through the physics step, a link resting on a fixed
// box, a hinged rod resting on a bar (bearing its share of the weight) and a
// link resting on an ordinary box that rests on the floor, against the same
// scenes of ordinary bodies.
#include "dynamics/multibody/multibody.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/pipeline/step_scene.hpp"
#include "dynamics/solver/contact/generic_contact_rows.hpp"
#include "dynamics/solver/contact_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace corvane::dynamics {
namespace {

using test::StepScene;

// Five contacts between a free link (6 coordinates) and an ordinary dynamic
// box: records of 4 and 1 contacts, 6 (6 + 0) entries per contact, the second
// record's rows 4 contacts after the first's. A free link moves as the body
// would: each row's effective mass is the ordinary body's.
TEST(GenericContactRecords, RowsTakeSixTimesTheCoordinatesPerContactWithTheBodysMasses) {
    test::ContactScene scene;
    const RigidBodyHandle link_body =
        scene.dynamic(Pose{test::about_axis(Vector3(1, 2, 3).normalized(), 0.7f), Vector3(0, 1, 0)},
                      Vector3(0.3f, -0.2f, 0.1f), Vector3(0.5f, 0.1f, -0.4f),
                      geometry::MassProperties::from_cuboid(Vector3(0.2f, 0.4f, 0.6f), 3));
    const RigidBodyHandle other = scene.dynamic(Pose::from_translation(Vector3(0, -1, 0)));
    const ArenaIndex mb = scene.multibodies.insert(Multibody::with_root(link_body));
    scene.multibodies[mb].update_root_type(scene.bodies, RootPose::TakeFromBody);
    scene.multibodies[mb].update_dynamics(1.0f / 960.0f, scene.bodies);

    ContactManifold& m = scene.manifold(link_body, other, Vector3(0, -1, 0));
    for (int i = 0; i < 5; ++i) {
        test::ContactScene::add_contact(m, Vector3(0.1f * Real(i) - 0.2f, 0.5f, 0.05f * Real(i)), -0.001f);
    }
    std::vector<GenericTwoBodyConstraintBuilder> builders(2);
    std::vector<GenericTwoBodyConstraint> records(2);
    std::vector<Real> jacobians;
    std::size_t j = 0;
    GenericTwoBodyConstraint::generate(0, m, scene.bodies, scene.multibodies, builders, records, jacobians, j);
    EXPECT_EQ(records[0].inner.contact_count, 4);
    EXPECT_EQ(records[1].inner.contact_count, 1);
    EXPECT_EQ(records[0].jacobian_start, 0u);
    EXPECT_EQ(records[1].jacobian_start, 4u * 6 * 6);
    EXPECT_EQ(j, 5u * 6 * 6);
    EXPECT_EQ(jacobians.size(), j);
    EXPECT_EQ(records[0].dof_count1, 6u);
    EXPECT_EQ(records[0].dof_count2, 0u);
    EXPECT_EQ(records[0].generic_mask, 1u);

    // The same manifold between two ordinary bodies.
    std::vector<TwoBodyConstraintBuilder> plain_builders(2);
    std::vector<TwoBodyConstraint> plain(2);
    TwoBodyConstraint::generate(0, m, scene.bodies, plain_builders, plain);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < plain[c].contact_count; ++i) {
            const auto& e = plain[c].contact_rows[i];
            const auto& g = records[c].inner.contact_rows[i];
            EXPECT_NEAR(g.inv_lhs, e.inv_lhs, 1e-4f * e.inv_lhs);
            const LaneVector3<float> n = plain[c].direction;
            const std::array<LaneVector3<float>, 2> t{plain[c].tangent, cross(n, plain[c].tangent)};
            for (std::size_t f = 0; f < 2; ++f) {
                const Real share = dot(t[f], component_mul(plain[c].inv_mass1 + plain[c].inv_mass2, t[f])) +
                                   dot(e.friction_angular1[f], e.friction_angular1[f]) +
                                   dot(e.friction_angular2[f], e.friction_angular2[f]);
                EXPECT_NEAR(g.friction_lhs[f], 1 / share, 1e-4f / share);
            }
        }
    }
}

// A free link coming down on a moving kinematic floor, restitution 0.7, four
// new contacts: the normal right-hand side is the floor's speed along the
// normal p1 plus 0.7 times the approach p1 - p2, each speed taken at the
// point on its own. The plain kind folds the same terms as 0.7 (v1 - v2) . n
// + v1 . n: equal but for the last bits.
TEST(GenericContactRecords, AOneBodyBounceIsTheFixedSpeedPlusRestitutionTimesTheApproach) {
    test::ContactScene scene;
    const RigidBodyHandle floor = scene.other(RigidBodyType::KinematicVelocityBased, Pose::identity(),
                                              Vector3(0.2f, 0.35f, -0.1f), Vector3(0.3f, 0.1f, -0.7f));
    const RigidBodyHandle link_body =
        scene.dynamic(Pose{test::about_axis(Vector3(1, 2, 3).normalized(), 0.7f), Vector3(0.1f, 0.6f, 0)});
    const ArenaIndex mb = scene.multibodies.insert(Multibody::with_root(link_body));
    Multibody& multibody = scene.multibodies[mb];
    multibody.update_root_type(scene.bodies, RootPose::TakeFromBody);
    multibody.velocities << 0.4f, -1.7f, 0.3f, 0.9f, -0.2f, 0.5f;
    multibody.update_dynamics(1.0f / 960.0f, scene.bodies);

    ContactManifold& m = scene.manifold(floor, link_body, Vector3(0.3f, 1, 0.2f).normalized(), 1);
    for (int i = 0; i < 4; ++i) {
        test::ContactScene::add_contact(m, Vector3(0.3f * Real(i) - 0.45f, 0.1f, 0.17f * Real(i)), -0.001f, 0.5f,
                                        0.7f);
    }
    std::vector<GenericOneBodyConstraintBuilder> builders(1);
    std::vector<GenericOneBodyConstraint> records(1);
    std::vector<Real> jacobians;
    std::size_t j = 0;
    GenericOneBodyConstraint::generate(0, m, scene.bodies, scene.multibodies, builders, records, jacobians, j);
    std::vector<OneBodyConstraintBuilder> plain_builders(1);
    std::vector<OneBodyConstraint> plain(1);
    OneBodyConstraint::generate(0, m, scene.bodies, plain_builders, plain);

    const LaneVector3<float> n = records[0].inner.direction;
    const auto speed_along_n = [&](RigidBodyHandle h, const Vector3& point) {
        const RigidBody& body = scene.bodies[h];
        const LaneVector3<float> r = to_lanes(point) - to_lanes(body.mprops.world_com);
        return dot(to_lanes(body.velocity.linear) + cross(to_lanes(body.velocity.angular), r), n);
    };
    bool folded_apart = false;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Vector3& point = m.data.solver_contacts[i].point;
        const Real p1 = speed_along_n(floor, point), p2 = speed_along_n(link_body, point);
        const Real normal_rhs = builders[0].inner.points[i].normal_rhs;
        EXPECT_EQ(normal_rhs, p1 + 0.7f * (p1 - p2));
        EXPECT_NEAR(normal_rhs, plain_builders[0].points[i].normal_rhs, 1e-6f);
        folded_apart |= normal_rhs != plain_builders[0].points[i].normal_rhs;
    }
    EXPECT_TRUE(folded_apart);
}

// One and a half seconds: settled, and not yet asleep.
constexpr int kSteps = 360;

ColliderBuilder box(Real hx, Real hy, Real hz, Real mass) { return ColliderBuilder::cuboid(hx, hy, hz).mass(mass); }

// A fixed slab whose top face is the plane y = 0.
void add_floor(StepScene& scene) {
    scene.add_fixed(ColliderBuilder::cuboid(20, 0.5f, 20), Pose::from_translation(Vector3(0, -0.5f, 0)));
}

RigidBodyHandle add_box(StepScene& scene, const Vector3& at, Real half, Real mass) {
    RigidBodyBuilder body = RigidBodyBuilder::dynamic();
    body.pose = Pose::from_translation(at);
    return scene.add(body, box(half, half, half, mass));
}

// The body's own multibody: a free root and nothing else.
void make_free_link(StepScene& scene, RigidBodyHandle body) { scene.multibodies.insert(Multibody::with_root(body)); }

TEST(GenericContactPhysics, ALinkRestingOnAFixedBoxSettlesAsTheOrdinaryBody) {
    Real heights[2] = {};
    for (const bool as_link : {false, true}) {
        StepScene scene;
        add_floor(scene);
        // A 0.4 m box of 3 kg released touching the floor.
        const RigidBodyHandle cube = add_box(scene, Vector3(0, 0.2f, 0), 0.2f, 3);
        if (as_link) make_free_link(scene, cube);
        for (int i = 0; i < kSteps; ++i) scene.step();
        if (as_link) {
            ASSERT_EQ(scene.pipeline.island_solvers.at(0).contact_constraints.records.generic_one_body.size(), 1u);
        }
        const RigidBody& body = scene.body(cube);
        EXPECT_LT(body.velocity.linear.norm(), 1e-3f) << as_link;
        heights[as_link] = body.translation().y();
    }
    const Real penetration = 0.2f - heights[1];
    EXPECT_GT(penetration, 0);
    EXPECT_LT(penetration, 2e-3f);
    EXPECT_NEAR(heights[1], heights[0], 2e-4f);
}

// The mean force of a link's contacts over the last step: their impulses
// start every step from 0, so the step's total is all of the step's push.
Real link_contact_force(const StepScene& scene, RigidBodyHandle a, RigidBodyHandle b) {
    Real impulse = 0;
    for (const ContactManifold& m : scene.manifolds(a, b)) {
        for (const auto& point : m.points) impulse += point.data.impulse;
    }
    return impulse / scene.params.dt;
}

TEST(GenericContactPhysics, AHingedRodRestingOnABoxBearsHalfItsWeightThere) {
    // A 2 kg, 1 m rod hinged about z at its left end, resting near its right
    // end on a fixed bar across it (a capsule along z, its top line at
    // x = 0.95, y = 0.1): as a multibody link, and as an ordinary body on a
    // hinge of impulse rows, both at rest on the bar. The bar bears
    // m g 0.5 / 0.95 of the link.
    const Real mass = 2;
    for (const bool as_link : {false, true}) {
        SCOPED_TRACE(as_link ? "link" : "jointed body");
        StepScene scene;
        add_floor(scene);
        const RigidBodyHandle bar = scene.add_fixed(
            ColliderBuilder::capsule_along_y(0.2f, 0.05f),
            Pose{Rotation(Eigen::AngleAxis<Real>(Real(std::numbers::pi / 2), Vector3::UnitX())), Vector3(0.95f, 0.05f, 0)});
        const Vector3 pivot_at(0, 0.15f, 0);
        RigidBodyBuilder pivot_body = RigidBodyBuilder::fixed();
        pivot_body.pose = Pose::from_translation(pivot_at);
        const RigidBodyHandle pivot = scene.add(pivot_body);
        RigidBodyBuilder rod_body = RigidBodyBuilder::dynamic();
        rod_body.pose = Pose::from_translation(pivot_at + Vector3(0.5f, 0, 0));
        const RigidBodyHandle rod = scene.add(rod_body, box(0.5f, 0.05f, 0.05f, mass));
        if (as_link) {
            MultibodyJoint hinge = MultibodyJoint::with_axis_locks(kAxesLin | kAxisAngX | kAxisAngY);
            hinge.generic.local_frame2 = Pose::from_translation(Vector3(-0.5f, 0, 0));
            Multibody mb = Multibody::with_root(pivot);
            mb.add_link(0, hinge, rod);
            scene.multibodies.insert(std::move(mb));
        } else {
            GenericJoint hinge = GenericJoint::with_axis_locks(kAxesLin | kAxisAngX | kAxisAngY);
            hinge.local_frame2.translation = Vector3(-0.5f, 0, 0);
            scene.join(pivot, rod, hinge);
        }
        for (int i = 0; i < kSteps; ++i) scene.step();
        const RigidBody& body = scene.body(rod);
        EXPECT_LT(body.velocity.angular.norm(), 1e-3f);
        // The rod's underside rests on the bar within the allowed
        // penetration and the contact spring's sag.
        const Real underside = body.position().transform_point(Vector3(0.45f, -0.05f, 0)).y();
        EXPECT_GT(underside, 0.1f - 2e-3f);
        EXPECT_LT(underside, 0.1f);
        if (as_link) {
            const Real expected = mass * 9.81f * 0.5f / 0.95f;
            EXPECT_NEAR(link_contact_force(scene, rod, bar), expected, 0.02f * expected);
        }
    }
}

TEST(GenericContactPhysics, ALinkRestingOnAnOrdinaryBoxSettlesAsTheOrdinaryBody) {
    // A 2 kg box on a 5 kg box on the floor: the upper box a link, the lower
    // an ordinary body (the generic two-body kind), against both ordinary.
    Real gaps[2] = {};
    Real lower_heights[2] = {};
    for (const bool as_link : {false, true}) {
        StepScene scene;
        add_floor(scene);
        const RigidBodyHandle lower = add_box(scene, Vector3(0, 0.3f, 0), 0.3f, 5);
        const RigidBodyHandle upper = add_box(scene, Vector3(0.05f, 0.8f, 0), 0.2f, 2);
        if (as_link) make_free_link(scene, upper);
        for (int i = 0; i < kSteps; ++i) scene.step();
        if (as_link) {
            ASSERT_EQ(scene.pipeline.island_solvers.at(0).contact_constraints.records.generic_two_body.size(), 1u);
        }
        EXPECT_LT(scene.body(upper).velocity.linear.norm(), 1e-3f) << as_link;
        EXPECT_LT(scene.body(lower).velocity.linear.norm(), 1e-3f) << as_link;
        gaps[as_link] = scene.body(upper).translation().y() - scene.body(lower).translation().y();
        lower_heights[as_link] = scene.body(lower).translation().y();
    }
    EXPECT_GT(0.5f - gaps[1], 0);
    EXPECT_NEAR(gaps[1], gaps[0], 2e-4f);
    EXPECT_NEAR(lower_heights[1], lower_heights[0], 2e-4f);
}

}  // namespace
}  // namespace corvane::dynamics
