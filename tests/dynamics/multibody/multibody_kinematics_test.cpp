// The root-type switch, forward kinematics, link Jacobians and the write-back
// of link poses into the bodies.
#include "dynamics/multibody/multibody.hpp"

#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/multibody/multibody_scene.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using test::MultibodyScene;

// A root on `root_type` with two hinged links below it, hinge 2 hanging from
// link 1. The links' rates are 0.5 and -0.25.
struct Chain {
    MultibodyScene scene;
    RigidBodyHandle root, first, second;
    ArenaIndex handle;

    explicit Chain(RigidBodyType root_type, const Pose& root_pose = Pose::identity()) {
        root = scene.add_body(root_type, root_pose, test::ball_mass(3));
        first = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(1));
        second = scene.add_body(RigidBodyType::Dynamic, Pose::identity(), test::ball_mass(1));
        Multibody mb = Multibody::with_root(root);
        const std::size_t k1 = mb.add_link(0, test::hinge_z(Vector3::Zero(), Vector3(0, 1, 0)), first);
        mb.add_link(k1, test::hinge_z(Vector3(0, -0.2f, 0), Vector3(0, 0.5f, 0)), second);
        mb.velocities << 0.5f, -0.25f;
        handle = scene.multibodies.insert(std::move(mb));
    }

    Multibody& multibody() { return scene.multibodies[handle]; }
    RigidBody& body(RigidBodyHandle h) { return scene.body(h); }
};

std::vector<std::size_t> assembly_ids(const Multibody& mb) {
    std::vector<std::size_t> ids;
    for (const MultibodyLink& link : mb.links) ids.push_back(link.assembly_id);
    return ids;
}

TEST(MultibodyKinematics, ARootMadeDynamicGainsSixCoordinatesAtItsBodyPoseAndLosesThemAgain) {
    const Pose root_pose{test::about_axis(Vector3(0, 1, 0), 0.6f), Vector3(1, 2, 3)};
    Chain chain(RigidBodyType::Fixed, root_pose);
    Multibody& mb = chain.multibody();
    chain.scene.place_links();
    EXPECT_EQ(mb.dof_count, 2u);
    EXPECT_EQ(assembly_ids(mb), (std::vector<std::size_t>{0, 0, 1}));
    test::expect_near(mb.links[0].world_pose, root_pose);

    chain.body(chain.root).body_type = RigidBodyType::Dynamic;
    mb.update_root_type(chain.scene.bodies, RootPose::TakeFromBody);
    EXPECT_TRUE(mb.root_dynamic);
    EXPECT_EQ(mb.dof_count, 8u);
    EXPECT_EQ(assembly_ids(mb), (std::vector<std::size_t>{0, 6, 7}));
    const std::array<Real, 6> free = {1, 2, 3, 0, 0, 0};
    EXPECT_EQ(mb.links[0].joint.coordinates, free);
    EXPECT_EQ(mb.links[0].joint.joint_rotation.coeffs(), root_pose.rotation.coeffs());
    test::expect_near(mb.links[0].world_pose, root_pose);
    // The new coordinates start at rest; the links keep their rates.
    ASSERT_EQ(mb.velocities.size(), 8);
    EXPECT_EQ(mb.velocities.head<6>(), DVector::Zero(6));
    EXPECT_EQ(mb.velocities[6], 0.5f);
    EXPECT_EQ(mb.velocities[7], -0.25f);
    EXPECT_EQ(mb.damping.size(), 8);
    EXPECT_EQ(mb.accelerations.size(), 8);
    EXPECT_EQ(mb.link_jacobians[2].cols(), 8);

    chain.body(chain.root).body_type = RigidBodyType::Fixed;
    mb.update_root_type(chain.scene.bodies, RootPose::TakeFromBody);
    EXPECT_FALSE(mb.root_dynamic);
    EXPECT_EQ(mb.dof_count, 2u);
    EXPECT_EQ(assembly_ids(mb), (std::vector<std::size_t>{0, 0, 1}));
    EXPECT_EQ(mb.velocities, (DVector(2) << 0.5f, -0.25f).finished());
    EXPECT_EQ(mb.links[0].joint.generic.locked_axes, kAxesLin | kAxesAng);
    test::expect_near(mb.links[0].joint.generic.local_frame1, root_pose);
}

TEST(MultibodyKinematics, ARootWithCoordinatesMadeDynamicShiftsTheLinksByTheCoordinatesGained) {
    // A root hinged to the world (its body not dynamic, its hinge rate 0.75)
    // above the chain: its one coordinate is replaced by the six free ones,
    // so the links move up by five and the numbering stays contiguous.
    Chain chain(RigidBodyType::Fixed);
    Multibody& mb = chain.multibody();
    mb.links[0].joint = test::hinge_z(Vector3::Zero(), Vector3::Zero());
    mb.dof_count = 3;
    mb.velocities = (DVector(3) << 0.75f, 0.5f, -0.25f).finished();
    mb.damping = DVector::Zero(3);
    mb.accelerations = DVector::Zero(3);
    mb.links[1].assembly_id = 1;
    mb.links[2].assembly_id = 2;
    chain.scene.place_links();

    chain.body(chain.root).body_type = RigidBodyType::Dynamic;
    chain.scene.place_links();
    EXPECT_EQ(mb.dof_count, 8u);
    EXPECT_EQ(assembly_ids(mb), (std::vector<std::size_t>{0, 6, 7}));
    EXPECT_EQ(mb.velocities, (DVector(8) << 0, 0, 0, 0, 0, 0, 0.5f, -0.25f).finished());
    // The dynamics find every coordinate where its link says.
    mb.update_dynamics(1.0f / 960.0f, chain.scene.bodies);
    EXPECT_EQ(mb.constraint_mass.rows(), 8);
}

TEST(MultibodyKinematics, LinkJacobiansGiveTheBodyVelocitiesOfTheLinks) {
    // A free root whose centre of mass sits off its origin, a ball joint and
    // a slider-hinge, all moving: J_i times the rates is each link body's
    // centre-of-mass velocity and angular velocity as the velocity pass
    // propagates them, and as the poses change over a short time.
    MultibodyScene scene;
    const ArenaIndex handle = scene.add_spatial_chain();
    Multibody& multibody = scene.multibodies[handle];
    ASSERT_EQ(multibody.dof_count, 11u);
    const DVector rates = multibody.velocities;
    multibody.update_dynamics(1.0f / 960.0f, scene.bodies);

    std::vector<Vector3> com_before;
    for (const MultibodyLink& link : multibody.links) {
        const RigidBody& body = scene.bodies[link.body];
        const Eigen::Matrix<Real, 6, 1> v = multibody.link_jacobians[link.link_index] * multibody.velocities;
        test::expect_near(Vector3(v.head<3>()), body.velocity.linear, 1e-5f);
        test::expect_near(Vector3(v.tail<3>()), body.velocity.angular, 1e-5f);
        com_before.push_back(body.mprops.world_com);
    }

    // The same velocities from the poses a short time later.
    const Real h = 1e-3f;
    for (MultibodyLink& link : multibody.links) {
        link.joint.integrate(h, std::span<const Real>(rates.data(), 11).subspan(link.assembly_id));
    }
    scene.body(multibody.links[0].body).pos.position = multibody.links[0].joint.pose_in_parent();
    scene.place_links();
    for (const MultibodyLink& link : multibody.links) {
        const RigidBody& body = scene.bodies[link.body];
        const Vector3 moved = (body.mprops.world_com - com_before[link.link_index]) / h;
        test::expect_near(moved, body.velocity.linear, 5e-3f);
    }
}

TEST(MultibodyKinematics, WriteBackMovesTheBodiesAsAsked) {
    Chain chain(RigidBodyType::Fixed);
    RigidBody& first = chain.body(chain.first);
    first.mprops.locked_axes = kAxisLinX | kAxisAngY;
    first.pos.position = Pose::from_translation(Vector3(9, 9, 9));
    // As after a step: no pending change.
    for (const RigidBodyHandle h : {chain.root, chain.first, chain.second}) chain.body(h).changes = 0;
    chain.scene.bodies.take_modified();
    Multibody& mb = chain.multibody();
    mb.update_root_type(chain.scene.bodies, RootPose::TakeFromBody);
    const Pose link_pose = mb.links[1].world_pose;

    // Next position only, mass untouched, no change tracking.
    first.mprops.effective_inv_mass = Vector3(7, 7, 7);
    mb.write_links_to_bodies(chain.scene.bodies, LinkPoseTarget::NextOnly, LinkBodyMass::Keep, LinkBodyChanges::Untracked);
    test::expect_near(first.pos.next_position, link_pose);
    test::expect_near(first.translation(), Vector3(9, 9, 9));
    EXPECT_EQ(first.mprops.effective_inv_mass, Vector3(7, 7, 7));
    EXPECT_TRUE(chain.scene.bodies.modified_bodies().empty());

    // Both positions, world mass properties with the locked axes removed, and
    // every link body on the modified list once.
    mb.write_links_to_bodies(chain.scene.bodies, LinkPoseTarget::PositionAndNext, LinkBodyMass::Update, LinkBodyChanges::Tracked);
    mb.write_links_to_bodies(chain.scene.bodies, LinkPoseTarget::PositionAndNext, LinkBodyMass::Update, LinkBodyChanges::Tracked);
    test::expect_near(first.position(), link_pose);
    EXPECT_EQ(first.mprops.effective_inv_mass, Vector3(0, 1, 1));
    EXPECT_EQ(first.mprops.effective_world_inv_inertia_sqrt.m22, 0);
    EXPECT_EQ(first.changes, kBodyModified);
    EXPECT_EQ(chain.scene.bodies.modified_bodies(),
              (std::vector<RigidBodyHandle>{chain.root, chain.first, chain.second}));
}

TEST(MultibodyKinematics, BadTreesAndShortVectorsStop) {
    {
        Chain chain(RigidBodyType::Fixed);
        chain.body(chain.second).body_type = RigidBodyType::Fixed;
        EXPECT_STOPS_WITH(chain.multibody().update_root_type(chain.scene.bodies, RootPose::TakeFromBody),
                          "assertion `left == right` failed: A rigid-body that is not at the root of a multibody "
                          "must be dynamic.\n  left: Fixed\n right: Dynamic");
    }
    {
        Chain chain(RigidBodyType::Fixed);
        chain.multibody().links[2].parent_index = 2;
        EXPECT_STOPS_WITH(chain.multibody().update_root_type(chain.scene.bodies, RootPose::TakeFromBody),
                          "Internal error: circular rigid body dependency.");
        chain.multibody().links[2].parent_index = 3;
        EXPECT_STOPS_WITH(chain.multibody().update_root_type(chain.scene.bodies, RootPose::TakeFromBody), "Invalid parent index.");
    }
    {
        Chain chain(RigidBodyType::Fixed);
        Multibody& mb = chain.multibody();
        mb.links[1].body = RigidBodyHandle{77, 0};
        EXPECT_STOPS_WITH(mb.update_root_type(chain.scene.bodies, RootPose::TakeFromBody), "No element at index");
    }

    // A free root made fixed needs six entries in each vector, and drops its
    // six from the front.
    struct ShortCase {
        const char* message;
        Eigen::Index velocities, damping, accelerations;
    };
    const ShortCase cases[] = {
        {"assertion failed: self.velocities.len() >= SPATIAL_DIM", 5, 8, 8},
        {"assertion failed: self.damping.len() >= SPATIAL_DIM", 8, 5, 8},
        {"assertion failed: self.accelerations.len() >= SPATIAL_DIM", 8, 8, 5},
        {"Index out of bounds.", 6, 8, 8},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.message);
        Chain chain(RigidBodyType::Dynamic);
        Multibody& mb = chain.multibody();
        mb.update_root_type(chain.scene.bodies, RootPose::TakeFromBody);
        ASSERT_EQ(mb.dof_count, 8u);
        mb.velocities.conservativeResize(c.velocities);
        mb.damping.conservativeResize(c.damping);
        mb.accelerations.conservativeResize(c.accelerations);
        chain.body(chain.root).body_type = RigidBodyType::KinematicPositionBased;
        EXPECT_STOPS_WITH(mb.update_root_type(chain.scene.bodies, RootPose::TakeFromBody), c.message);
    }
}

}  // namespace
}  // namespace corvane::dynamics
