#pragma once
// Engine scenes for the pinned digests (engine_digests.hpp) that reach what
// the world's own scenes never do: a multibody in reduced coordinates, fast
// bodies caught by continuous collision detection, joint limits and motors
// on every kind of joint, and contacts and joints solved in one island. Each
// is built on the engine directly, with the engine's default settings.
#include "dynamics/multibody/multibody.hpp"
#include "dynamics/pipeline/step_scene.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::world::test {

using dynamics::ColliderBuilder;
using dynamics::GenericJoint;
using dynamics::RigidBodyBuilder;
using dynamics::RigidBodyHandle;
using dynamics::test::StepScene;

// Holds `axis` (0 to 5) of `joint` within [min, max].
inline void limit_axis(GenericJoint& joint, std::size_t axis, Real min, Real max) {
    joint.limit_axes |= dynamics::JointAxisBits(1u << axis);
    joint.limits[axis].min = min;
    joint.limits[axis].max = max;
}

inline constexpr std::size_t kLinX = 0, kLinY = 1, kAngX = 3, kAngY = 4, kAngZ = 5;

// A fixed slab of 40 m whose top is y = `top`.
inline void add_slab(StepScene& scene, Real top) {
    scene.add_fixed(ColliderBuilder::cuboid(20, 0.5f, 20), Pose::from_translation(Vector3(0, top - 0.5f, 0)));
}

// A multibody of three links in reduced coordinates under a fixed pivot 3 m
// up: a rod on a hinge about z whose motor drives it round at 1 rad/s, a
// second rod hung from its end on a ball joint started turned 0.6 rad off
// it, and a collar of 0.1 m on a slider along the first rod, sprung towards
// 0.2 m from its middle and held by a limit at 0.15 m. The links, which
// overlap where they are joined, do not touch one another. As the first rod
// swings up, the second strikes two boxes standing on a fixed block beside
// the pivot: contacts of a multibody link, and of ordinary bodies.
struct MultibodyScene : StepScene {
    dynamics::ArenaIndex multibody;
    std::vector<RigidBodyHandle> links;
    std::vector<RigidBodyHandle> boxes;

    MultibodyScene() {
        add_fixed(ColliderBuilder::cuboid(0.3f, 0.2f, 0.5f), Pose::from_translation(Vector3(0.8f, 1.55f, 0)));
        ColliderBuilder box = ColliderBuilder::cuboid(0.15f, 0.15f, 0.15f);
        box.mass(0.5f);
        for (const Real z : {-0.15f, 0.2f}) {
            boxes.push_back(add_dynamic(box, Pose::from_translation(Vector3(0.75f, 1.9f, z))));
        }
        RigidBodyBuilder pivot_body = RigidBodyBuilder::fixed();
        pivot_body.pose = Pose::from_translation(Vector3(0, 3, 0));
        const RigidBodyHandle pivot = add(pivot_body);
        const auto link_body = [&](ColliderBuilder collider, Real mass) {
            collider.mass(mass);
            const RigidBodyHandle body = add(RigidBodyBuilder::dynamic(), collider);
            links.push_back(body);
            return body;
        };
        dynamics::Multibody mb = dynamics::Multibody::with_root(pivot);
        mb.self_contacts_enabled = false;

        dynamics::MultibodyJoint hinge =
            dynamics::MultibodyJoint::with_axis_locks(dynamics::kAxesLin | dynamics::kAxisAngX | dynamics::kAxisAngY);
        hinge.generic.local_frame2 = Pose::from_translation(Vector3(0, 0.4f, 0));
        hinge.generic.set_motor(kAngZ, 0, 1, 0, 20);
        const std::size_t rod = mb.add_link(0, hinge, link_body(ColliderBuilder::cuboid(0.05f, 0.4f, 0.05f), 2));

        dynamics::MultibodyJoint ball = dynamics::MultibodyJoint::with_axis_locks(dynamics::kAxesLin);
        ball.generic.local_frame1 = Pose::from_translation(Vector3(0, -0.4f, 0));
        ball.generic.local_frame2 = Pose::from_translation(Vector3(0, 0.3f, 0));
        ball.joint_rotation = Rotation(Eigen::AngleAxis<Real>(0.6f, Vector3(1, 0, 1).normalized()));
        mb.add_link(rod, ball, link_body(ColliderBuilder::cuboid(0.04f, 0.3f, 0.04f), 1.5f));

        dynamics::MultibodyJoint slider = dynamics::MultibodyJoint::with_axis_locks(
            dynamics::kAxisLinX | dynamics::kAxisLinZ | dynamics::kAxesAng);
        limit_axis(slider.generic, kLinY, -0.3f, 0.15f);
        slider.generic.set_motor(kLinY, 0.2f, 0, 200, 10);
        mb.add_link(rod, slider, link_body(ColliderBuilder::ball(0.1f), 3));
        multibody = multibodies.insert(std::move(mb));
    }
};

// Fast bodies at thin things, with continuous collision detection (`ccd`)
// of up to `max_ccd_substeps` substeps a step: a ball of 0.05 m thrown at
// 60 m/s at a wall 2 cm thick whose face is at x = 1.99; a spinning 5 cm
// cube dropped at 40 m/s onto a plate 2 cm thick whose top is at y = 0.01;
// a thin plank flung at 30 m/s against the wall's far side, x = 2.01. Each
// step of 1/240 s carries them further than the wall or plate is thick.
struct CcdScene : StepScene {
    std::vector<RigidBodyHandle> fast;

    explicit CcdScene(std::uint64_t max_ccd_substeps, bool ccd = true) {
        params.max_ccd_substeps = max_ccd_substeps;
        add_fixed(ColliderBuilder::cuboid(0.01f, 1.5f, 1.5f), Pose::from_translation(Vector3(2, 1, 0)));
        add_fixed(ColliderBuilder::cuboid(2, 0.01f, 2), Pose::from_translation(Vector3(-2, 0, 0)));
        const auto throw_body = [&](const ColliderBuilder& collider, const Pose& pose, const Vector3& velocity,
                                    const Vector3& spin) {
            RigidBodyBuilder body = RigidBodyBuilder::dynamic();
            body.pose = pose;
            body.linear_velocity = velocity;
            body.angular_velocity = spin;
            body.ccd_enabled = ccd;
            fast.push_back(add(body, collider));
        };
        throw_body(ColliderBuilder::ball(0.05f), Pose::from_translation(Vector3(0, 1, 0.3f)), Vector3(60, 2, 0),
                   Vector3::Zero());
        throw_body(ColliderBuilder::cuboid(0.025f, 0.025f, 0.025f),
                   {Rotation(Eigen::AngleAxis<Real>(0.4f, Vector3(1, 1, 0).normalized())), Vector3(-2, 3, 0.5f)},
                   Vector3(0.5f, -40, 0), Vector3(0, 5, 30));
        throw_body(ColliderBuilder::cuboid(0.3f, 0.01f, 0.05f), Pose::from_translation(Vector3(4, 1.2f, -0.4f)),
                   Vector3(-30, 1, 0), Vector3(0, 0, 12));
    }
};

// Impulse joints of every kind with limits and motors, in one chain under a
// fixed base 2 m up: an arm on a hinge about z, its motor driving it at
// -2 rad/s into its limits of [-0.7, 0.4] rad; a block on a slider along the
// arm, held within [-0.3, 0.3] m and sprung towards 0.25 m; a bar on a ball
// joint under the block, its swing about x and z held within 0.5 and 0.3 rad
// and its twist driven at 3 rad/s; a paddle on a hinge about x under the bar,
// sprung towards 0.8 rad.
struct JointLimitsScene : StepScene {
    std::vector<RigidBodyHandle> chain;

    JointLimitsScene() {
        RigidBodyBuilder base_body = RigidBodyBuilder::fixed();
        base_body.pose = Pose::from_translation(Vector3(0, 2, 0));
        RigidBodyHandle previous = add(base_body);
        // Bodies overlap where they are joined: they do not touch.
        const auto hang = [&](const ColliderBuilder& collider, const Vector3& at, GenericJoint joint) {
            const RigidBodyHandle body = add_dynamic(collider, Pose::from_translation(at));
            joint.contacts_enabled = false;
            join(previous, body, joint);
            chain.push_back(body);
            previous = body;
        };

        GenericJoint hinge_z = GenericJoint::with_axis_locks(dynamics::kAxesLin | dynamics::kAxisAngX |
                                                             dynamics::kAxisAngY);
        hinge_z.local_frame2 = Pose::from_translation(Vector3(-0.4f, 0, 0));
        limit_axis(hinge_z, kAngZ, -0.7f, 0.4f);
        hinge_z.set_motor(kAngZ, 0, -2, 0, 10);
        hang(ColliderBuilder::cuboid(0.4f, 0.05f, 0.05f), Vector3(0.4f, 2, 0), hinge_z);

        GenericJoint slider = GenericJoint::with_axis_locks(dynamics::kAxisLinY | dynamics::kAxisLinZ |
                                                            dynamics::kAxesAng);
        slider.local_frame1 = Pose::from_translation(Vector3(0.4f, 0, 0));
        limit_axis(slider, kLinX, -0.3f, 0.3f);
        slider.set_motor(kLinX, 0.25f, 0, 200, 10);
        hang(ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f), Vector3(0.8f, 2, 0), slider);

        GenericJoint ball = GenericJoint::spherical();
        ball.local_frame1 = Pose::from_translation(Vector3(0, -0.1f, 0));
        ball.local_frame2 = Pose::from_translation(Vector3(0, 0.3f, 0));
        limit_axis(ball, kAngX, -0.5f, 0.5f);
        limit_axis(ball, kAngZ, -0.3f, 0.3f);
        ball.set_motor(kAngY, 0, 3, 0, 1);
        hang(ColliderBuilder::cuboid(0.05f, 0.3f, 0.05f), Vector3(0.8f, 1.6f, 0), ball);

        GenericJoint hinge_x = GenericJoint::with_axis_locks(dynamics::kAxesLin | dynamics::kAxisAngY |
                                                             dynamics::kAxisAngZ);
        hinge_x.local_frame1 = Pose::from_translation(Vector3(0, -0.3f, 0));
        hinge_x.local_frame2 = Pose::from_translation(Vector3(0, 0.15f, 0));
        hinge_x.set_motor(kAngX, 0.8f, 0, 40, 2);
        hang(ColliderBuilder::cuboid(0.15f, 0.15f, 0.01f), Vector3(0.8f, 1.15f, 0), hinge_x);
    }
};

// Contacts and joints in one island: six planks on hinges about z, joined
// end to end without touching, the first hung from a fixed post 1.2 m up,
// fall onto three boxes standing on a slab and onto the slab, and a fourth
// box is dropped onto them. The island's solve takes the joints and the
// contacts at once.
struct ContactsAndJointsScene : StepScene {
    std::vector<RigidBodyHandle> planks;
    std::vector<RigidBodyHandle> boxes;

    ContactsAndJointsScene() {
        add_slab(*this, 0);
        RigidBodyBuilder post_body = RigidBodyBuilder::fixed();
        post_body.pose = Pose::from_translation(Vector3(0, 1.2f, 0));
        RigidBodyHandle previous = add(post_body);
        for (int i = 0; i < 6; ++i) {
            GenericJoint hinge = GenericJoint::with_axis_locks(dynamics::kAxesLin | dynamics::kAxisAngX |
                                                               dynamics::kAxisAngY);
            hinge.local_frame1 = Pose::from_translation(Vector3(i == 0 ? 0 : 0.2f, 0, 0));
            hinge.local_frame2 = Pose::from_translation(Vector3(-0.2f, 0, 0));
            hinge.contacts_enabled = false;
            const RigidBodyHandle plank = add_dynamic(ColliderBuilder::cuboid(0.2f, 0.03f, 0.15f),
                                                      Pose::from_translation(Vector3(0.2f + 0.4f * Real(i), 1.2f, 0)));
            join(previous, plank, hinge);
            planks.push_back(plank);
            previous = plank;
        }
        for (const Vector3& at : {Vector3(0.7f, 0.2f, 0), Vector3(1.6f, 0.2f, 0.1f), Vector3(2.3f, 0.2f, -0.1f)}) {
            boxes.push_back(add_dynamic(ColliderBuilder::cuboid(0.2f, 0.2f, 0.2f), Pose::from_translation(at)));
        }
        boxes.push_back(add_dynamic(ColliderBuilder::cuboid(0.1f, 0.1f, 0.1f),
                                    Pose::from_translation(Vector3(1.3f, 1.6f, 0))));
    }
};

}  // namespace corvane::world::test
