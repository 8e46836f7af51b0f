#pragma once
// Multibodies built by hand for the tests, and a step that advances them by
// the physics step's own stages with every dynamic body in one island and no
// contact or impulse joint: the links placed, mass and forces, the islands'
// solve, the pose commit and the final mass properties.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/pipeline/step_stages.hpp"
#include "dynamics/solver/island_solve_data.hpp"
#include "geometry/mass_properties/mass_properties.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::dynamics::test {

// A ball of the given mass and radius, centred at the body origin.
inline geometry::MassProperties ball_mass(Real mass, Real radius = 0.05f) {
    geometry::MassProperties m = geometry::MassProperties::from_ball(radius, 1);
    m.set_mass(mass, true);
    return m;
}

// A thin rod along y of the given mass and half length, centred at the body
// origin.
inline geometry::MassProperties rod_mass(double mass, Real half_length) {
    geometry::MassProperties m = geometry::MassProperties::from_cuboid(Vector3(0.03f, half_length, 0.03f), 1);
    m.set_mass(Real(mass), true);
    return m;
}

// The joint of a hinge about the z axis of its frames: only rotation z free.
inline MultibodyJoint hinge_z(const Vector3& anchor_in_parent, const Vector3& anchor_in_child) {
    MultibodyJoint joint = MultibodyJoint::with_axis_locks(kAxesLin | kAxisAngX | kAxisAngY);
    joint.generic.local_frame1 = Pose::from_translation(anchor_in_parent);
    joint.generic.local_frame2 = Pose::from_translation(anchor_in_child);
    return joint;
}

// Sets a one-free-rotation joint's angle as integration would leave it.
inline void set_angle(MultibodyJoint& joint, std::size_t axis, Real angle) {
    joint.coordinates[3 + axis] = angle;
    const Vector3 s = Vector3::Unit(Eigen::Index(axis)) * std::sin(angle / 2);
    joint.joint_rotation = Rotation(std::cos(angle / 2), s.x(), s.y(), s.z());
}

struct MultibodyScene {
    RigidBodySet bodies;
    MultibodyJointSet multibodies;
    // The dynamic bodies, each at its offset within the one island.
    std::vector<RigidBodyHandle> island;
    // The step's per-island solvers; the one island's bodies are `solver`'s.
    std::vector<IslandSolveData> island_solvers = std::vector<IslandSolveData>(1);
    VelocitySolver& solver = island_solvers[0].velocity_solver;
    Vector3 gravity = Vector3::Zero();

    RigidBodyHandle add_body(RigidBodyType type, const Pose& pose, const geometry::MassProperties& mass) {
        RigidBodyBuilder builder = RigidBodyBuilder::of_type(type);
        builder.pose = pose;
        RigidBody body = builder.build();
        body.mprops.local_mass_properties = mass;
        body.mprops.update_world_mass_properties(pose);
        const RigidBodyHandle handle = bodies.insert(std::move(body));
        if (type == RigidBodyType::Dynamic) {
            bodies.index_mut_internal(handle).ids.active_set_offset = island.size();
            island.push_back(handle);
        }
        return handle;
    }

    RigidBody& body(RigidBodyHandle handle) { return bodies.index_mut_internal(handle); }

    // The root follows its body and the links are placed, as the step does
    // before collision detection.
    void place_links() {
        std::vector<ColliderHandle> moved_colliders;
        place_multibody_links(multibodies, bodies, colliders_, moved_colliders);
    }

    // Gravity on every dynamic body, per axis mass times g, as the step
    // applies it.
    void apply_gravity() { apply_mass_and_forces(one_island(), bodies, gravity); }

    // A free root whose centre of mass sits off its origin, a ball joint and
    // a slider-hinge below it: every kind of coordinate, 11 in all.
    ArenaIndex add_spatial_chain() {
        const geometry::MassProperties off_centre =
            ball_mass(2, 0.1f).transform_by(Pose::from_translation(Vector3(0.1f, -0.2f, 0.3f)));
        const RigidBodyHandle root = add_body(
            RigidBodyType::Dynamic, {Rotation(Eigen::AngleAxis<Real>(0.4f, Vector3(1, 0, 1).normalized())), Vector3(0, 1, 0)},
            off_centre);
        const RigidBodyHandle ball = add_body(RigidBodyType::Dynamic, Pose::identity(), off_centre);
        const RigidBodyHandle tip = add_body(RigidBodyType::Dynamic, Pose::identity(),
                                             geometry::MassProperties::from_cuboid(Vector3(0.1f, 0.3f, 0.05f), 20));
        Multibody mb = Multibody::with_root(root);
        MultibodyJoint spherical = MultibodyJoint::with_axis_locks(kAxesLin);
        spherical.generic.local_frame1 = {Rotation(Eigen::AngleAxis<Real>(0.3f, Vector3::UnitZ())), Vector3(0.5f, 0, 0)};
        spherical.generic.local_frame2 = Pose::from_translation(Vector3(-0.4f, 0, 0));
        spherical.joint_rotation = Rotation(Eigen::AngleAxis<Real>(0.9f, Vector3(0, 1, 1).normalized()));
        const std::size_t k1 = mb.add_link(0, spherical, ball);
        MultibodyJoint slider_hinge = MultibodyJoint::with_axis_locks(kAxisLinY | kAxisLinZ | kAxisAngX | kAxisAngZ);
        slider_hinge.generic.local_frame1 = Pose::from_translation(Vector3(0.3f, 0.1f, 0));
        slider_hinge.generic.local_frame2 = {Rotation(Eigen::AngleAxis<Real>(0.5f, Vector3::UnitX())), Vector3(0, 0.6f, 0)};
        slider_hinge.coordinates[0] = 0.25f;
        set_angle(slider_hinge, 1, -0.4f);
        mb.add_link(k1, slider_hinge, tip);
        const ArenaIndex handle = multibodies.insert(std::move(mb));
        place_links();
        multibodies[handle].velocities = (DVector(11) << 0.3f, -0.2f, 0.5f, 0.7f, -1.1f, 0.4f, 1.5f, -0.6f, 0.9f, -0.8f,
                                          1.2f).finished();
        return handle;
    }

    // Places the links and brings the dynamics and accelerations of a
    // multibody up to date under gravity, as an island's solve starts.
    Multibody& update_dynamics(ArenaIndex handle, Real dt) {
        place_links();
        apply_gravity();
        Multibody& multibody = multibodies[handle];
        multibody.update_dynamics(dt, bodies);
        multibody.update_acceleration(bodies);
        return multibody;
    }

    // Two rods hinged about z below a fixed pivot, angles from hanging down
    // (theta2 relative to rod 1) with their rates: rod 1 has its centre of
    // mass lc1 below the pivot and rod 2's hinge l1 below the pivot, rod 2 its
    // centre of mass lc2 below its hinge. Links 1 and 2.
    ArenaIndex add_double_pendulum(const geometry::MassProperties& rod1, const geometry::MassProperties& rod2,
                                   double l1, double lc1, double lc2, Real theta1, Real theta2, Real rate1,
                                   Real rate2) {
        const RigidBodyHandle pivot = add_body(RigidBodyType::Fixed, Pose::identity(), ball_mass(1));
        const RigidBodyHandle b1 = add_body(RigidBodyType::Dynamic, Pose::identity(), rod1);
        const RigidBodyHandle b2 = add_body(RigidBodyType::Dynamic, Pose::identity(), rod2);
        Multibody chain = Multibody::with_root(pivot);
        const std::size_t k1 = chain.add_link(0, hinge_z(Vector3::Zero(), Vector3(0, Real(lc1), 0)), b1);
        const std::size_t k2 = chain.add_link(k1, hinge_z(Vector3(0, Real(lc1 - l1), 0), Vector3(0, Real(lc2), 0)), b2);
        set_angle(chain.links[k1].joint, 2, theta1);
        set_angle(chain.links[k2].joint, 2, theta2);
        chain.velocities << rate1, rate2;
        return multibodies.insert(std::move(chain));
    }

    void step(Real dt, std::uint64_t substeps = 4) {
        place_links();
        apply_gravity();
        StepParameters params;
        params.dt = dt;
        params.substep_count = substeps;
        const std::vector<std::vector<std::size_t>> none(1);
        solve_islands(params, one_island(), bodies, impulse_joints_, multibodies, {}, none, none, island_solvers);
        std::vector<ColliderHandle> moved_colliders;
        commit_poses(islands_, bodies, colliders_, moved_colliders);
        update_world_mass_properties(islands_, bodies);
    }

private:
    // Every dynamic body in island 0, without additional solver substeps.
    const IslandManager& one_island() { return as_one_awake_island(islands_, island); }

    IslandManager islands_;
    // No impulse joints and no colliders: the multibodies alone.
    ImpulseJointSet impulse_joints_;
    ColliderSet colliders_;
};

}  // namespace corvane::dynamics::test
