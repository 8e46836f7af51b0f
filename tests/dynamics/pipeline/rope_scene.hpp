#pragma once
// Ropes built directly on the engine, as the benchmarks step them and the
// engine's digests pin them: chains of capsule links joined by spherical
// joints, the first link fixed, a heavy body at the end.
//
// - The hanging rope: 0.25 m links of 0.065 kg/m hanging straight down,
//   clipped at links 10 and 20 to fixed bolts, with joint motors (the
//   bending stiffness of the fall simulation's rope) or without, with
//   contacts between joined bodies or without.
// - The swinging rope: 0.1 m links of 6.2 g laid out level, bare spherical
//   joints, joined bodies not colliding, an 80 kg ball at the far end,
//   released at rest to swing down.
#include "step_scene.hpp"

#include <numbers>
#include <vector>

namespace corvane::dynamics::test {

struct RopeScene : StepScene {
    static constexpr Real kLinkLength = 0.25f;
    static constexpr Real kLinkRadius = 0.005f;
    static constexpr Real kMassPerMetre = 0.065f;
    static constexpr Real kMotorStiffness = 50;
    static constexpr Real kMotorDamping = 5;
    static constexpr Real kLinkLinearDamping = 0.05f;
    static constexpr Real kLinkAngularDamping = 0.5f;
    static constexpr Real kLoadMass = 80;
    static constexpr Real kClimberHalfHeight = 0.5f;
    static constexpr Real kClimberRadius = 0.15f;
    static constexpr int kClips[2] = {10, 20};

    static constexpr Real kSwingLinkLength = 0.1f;
    static constexpr Real kSwingLinkMass = 0.0062f;
    static constexpr Real kBallRadius = 0.15f;

    std::vector<RigidBodyHandle> links;
    RigidBodyHandle load;

    RigidBodyHandle add_body(RigidBodyType type, const Pose& pose, Real linear_damping, Real angular_damping) {
        RigidBodyBuilder b = RigidBodyBuilder::of_type(type);
        b.pose = pose;
        b.linear_damping = linear_damping;
        b.angular_damping = angular_damping;
        return add(b);
    }

    // A link of `link_length` and `link_mass` at `pose`, its axis along its
    // local y, joined below the last link (along its local -y) when there is
    // one.
    void add_link(const Pose& pose, Real link_length, Real link_mass, bool dynamic, Real stiffness, Real damping,
                  bool joined_contacts) {
        const Real half = link_length * 0.5f;
        const RigidBodyHandle h = add_body(dynamic ? RigidBodyType::Dynamic : RigidBodyType::Fixed, pose,
                                           kLinkLinearDamping, kLinkAngularDamping);
        ColliderBuilder c = ColliderBuilder::capsule_along_y(half, kLinkRadius);
        c.mass(link_mass);
        c.friction = 0.4f;
        c.restitution = 0.05f;
        colliders.insert_with_parent(c.build(), h, bodies);
        if (!links.empty()) {
            GenericJoint j = GenericJoint::spherical();
            j.local_frame1.translation = Vector3(0, -half, 0);
            j.local_frame2.translation = Vector3(0, half, 0);
            j.contacts_enabled = joined_contacts;
            if (stiffness != 0) {
                for (std::size_t axis = 3; axis < 6; ++axis) j.set_motor(axis, 0, 0, stiffness, damping);
            }
            joints.insert(links.back(), h, j, true);
        }
        links.push_back(h);
    }

    // `load` joined at `anchor` (in its own frame) below the last link.
    void hang_load(const Pose& pose, const ColliderBuilder& shape, const Vector3& anchor, Real link_length,
                   bool joined_contacts) {
        load = add_body(RigidBodyType::Dynamic, pose, 0, 0);
        colliders.insert_with_parent(shape.build(), load, bodies);
        GenericJoint j = GenericJoint::spherical();
        j.local_frame1.translation = Vector3(0, -link_length * 0.5f, 0);
        j.local_frame2.translation = anchor;
        j.contacts_enabled = joined_contacts;
        joints.insert(links.back(), load, j, true);
    }

    // A chain of `count` links hanging straight down from the origin, the
    // first fixed, with angular motors when `stiffness` is not 0, and a
    // climber-sized capsule of `load_mass` below the last link.
    void build_chain(int count, Real link_length, Real link_mass, Real stiffness, Real damping, Real load_mass,
                     bool joined_contacts = true) {
        for (int i = 0; i < count; ++i) {
            add_link(Pose::from_translation(Vector3(0, -link_length * Real(i), 0)), link_length, link_mass, i > 0,
                     stiffness, damping, joined_contacts);
        }
        const Real below = -link_length * Real(count - 1) - link_length * 0.5f - kClimberHalfHeight - kClimberRadius;
        ColliderBuilder climber = ColliderBuilder::capsule_along_y(kClimberHalfHeight, kClimberRadius);
        climber.mass(load_mass);
        hang_load(Pose::from_translation(Vector3(0, below, 0)), climber,
                  Vector3(0, kClimberHalfHeight + kClimberRadius, 0), link_length, joined_contacts);
    }

    // The hanging rope, clipped to a fixed bolt at each of `kClips` it has.
    void build_rope(int count, bool motors = true, bool joined_contacts = true) {
        build_chain(count, kLinkLength, kLinkLength * kMassPerMetre, motors ? kMotorStiffness : 0, kMotorDamping,
                    kLoadMass, joined_contacts);
        for (const int clip : kClips) {
            if (clip >= count) continue;
            const RigidBodyHandle link = links[std::size_t(clip)];
            const RigidBodyHandle bolt = add_body(RigidBodyType::Fixed, Pose::from_translation(bodies[link].translation()), 0, 0);
            joints.insert(link, bolt, GenericJoint::spherical(), true);
        }
    }

    // The swinging rope of `count` links along +x from the origin: each
    // link turned a quarter about z, so its local -y points along the rope.
    void build_swinging_rope(int count) {
        const Rotation along_x(Eigen::AngleAxis<Real>(std::numbers::pi_v<Real> / 2, Vector3::UnitZ()));
        for (int i = 0; i < count; ++i) {
            add_link(Pose{along_x, Vector3(kSwingLinkLength * Real(i), 0, 0)}, kSwingLinkLength, kSwingLinkMass, i > 0,
                     0, 0, false);
        }
        const Real beyond = kSwingLinkLength * (Real(count - 1) + 0.5f) + kBallRadius;
        ColliderBuilder ball = ColliderBuilder::ball(kBallRadius);
        ball.mass(kLoadMass);
        hang_load(Pose::from_translation(Vector3(beyond, 0, 0)), ball, Vector3(-kBallRadius, 0, 0), kSwingLinkLength,
                  false);
    }

    // Distance from the joint above `first` down to the load's attachment,
    // minus the links' nominal length (for the hanging forms).
    Real stretch(std::size_t first, Real link_length) const {
        const Vector3 top = bodies[links[first]].position().transform_point(Vector3(0, link_length * 0.5f, 0));
        const Vector3 bottom =
            bodies[load].position().transform_point(Vector3(0, kClimberHalfHeight + kClimberRadius, 0));
        return (top - bottom).norm() - link_length * Real(links.size() - first);
    }
};

}  // namespace corvane::dynamics::test
