#pragma once
// One island held together by joints alone, stepped by the physics step's
// own stages: bodies and joints are added by hand, every dynamic body is in
// the one island (at its insertion offset) and every joint is the island's,
// and `step` runs the step's stages on it (the multibodies' links placed,
// mass and forces, the islands' solve, the pose commit and the final mass
// properties). Only the island building and collision detection are left
// out: no body falls asleep and no contact arises.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/dynamics_test_support.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/pipeline/step_stages.hpp"
#include "dynamics/solver/island_solve_data.hpp"
#include "geometry/mass_properties/mass_properties.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace corvane::dynamics::test {

class JointIsland {
public:
    StepParameters params;
    Vector3 gravity = Vector3::Zero();
    RigidBodySet bodies;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    // The island's dynamic bodies; a body's position here is its offset.
    std::vector<RigidBodyHandle> island;
    // The step's per-island solvers; the one island's is `data`.
    std::vector<IslandSolveData> island_solvers = std::vector<IslandSolveData>(1);
    IslandSolveData& data = island_solvers[0];
    VelocitySolver& solver = data.velocity_solver;
    const JointConstraintRows& rows = data.joint_constraints.records;

    RigidBodyHandle add_fixed(const Pose& pose = Pose::identity()) {
        RigidBodyBuilder b = RigidBodyBuilder::fixed();
        b.pose = pose;
        RigidBody body = b.build();
        body.mprops.update_world_mass_properties(body.position());
        return bodies.insert(std::move(body));
    }

    RigidBodyHandle add_dynamic(const Pose& pose, const geometry::MassProperties& mass,
                                const Vector3& linvel = Vector3::Zero(), const Vector3& angvel = Vector3::Zero()) {
        RigidBodyBuilder b = RigidBodyBuilder::dynamic();
        b.pose = pose;
        b.linear_velocity = linvel;
        b.angular_velocity = angvel;
        RigidBody body = b.build();
        body.mprops.local_mass_properties = mass;
        body.mprops.update_world_mass_properties(body.position());
        const RigidBodyHandle handle = bodies.insert(std::move(body));
        bodies.index_mut_internal(handle).ids.active_set_offset = island.size();
        island.push_back(handle);
        return handle;
    }

    std::size_t add_joint(RigidBodyHandle body1, RigidBodyHandle body2, const GenericJoint& joint) {
        joints.insert(body1, body2, joint, false);
        return joints.joint_graph().graph.edge_count() - 1;
    }

    const RigidBody& body(RigidBodyHandle h) const { return bodies[h]; }

    void step() {
        std::vector<std::size_t>& joint_indices = joint_indices_[0];
        joint_indices.clear();
        for (std::size_t e = 0; e < joints.joint_graph().graph.edge_count(); ++e) joint_indices.push_back(e);

        std::vector<ColliderHandle> moved_colliders;
        place_multibody_links(multibodies, bodies, colliders_, moved_colliders);
        const IslandManager& islands = as_one_awake_island(islands_, island);
        apply_mass_and_forces(islands, bodies, gravity);
        solve_islands(params, islands, bodies, joints, multibodies, {}, manifold_indices_, joint_indices_,
                      island_solvers);
        commit_poses(islands, bodies, colliders_, moved_colliders);
        update_world_mass_properties(islands, bodies);
    }

    // How many rows each kind holds after the last step, in kind order.
    std::array<std::size_t, 4> row_counts() const {
        return {rows.two_body.size(), rows.two_body_simd.size(), rows.one_body.size(), rows.one_body_simd.size()};
    }

    // The distance between the world anchors of joint `edge`.
    Real joint_gap(std::size_t edge) const {
        const ImpulseJoint& j = joints.joint_at_edge(edge);
        const Vector3 a1 = body(j.body1).position().transform_point(j.data.local_frame1.translation);
        const Vector3 a2 = body(j.body2).position().transform_point(j.data.local_frame2.translation);
        return (a2 - a1).norm();
    }

    // Kinetic plus potential energy of the dynamic bodies.
    double energy() const {
        double e = 0;
        for (const RigidBodyHandle h : island) {
            const RigidBody& rb = body(h);
            const Real inv_mass = rb.mprops.local_mass_properties.inverse_mass;
            const double m = inv_mass == 0 ? 0.0 : 1.0 / inv_mass;
            const Vector3& v = rb.velocity.linear;
            const Vector3& w = rb.velocity.angular;
            const Vector3 iw = rb.mprops.world_angular_inertia() * w;
            e += 0.5 * m * double(v.squaredNorm()) + 0.5 * double(w.dot(iw)) - m * double(gravity.dot(rb.mprops.world_com));
        }
        return e;
    }

private:
    IslandManager islands_;
    // The bodies carry no colliders.
    ColliderSet colliders_;
    std::vector<std::vector<std::size_t>> manifold_indices_ = std::vector<std::vector<std::size_t>>(1);
    std::vector<std::vector<std::size_t>> joint_indices_ = std::vector<std::vector<std::size_t>>(1);
};

// A solid ball of mass m and radius r.
inline geometry::MassProperties solid_ball(Real mass, Real radius) {
    geometry::MassProperties m = geometry::MassProperties::from_ball(radius, 1);
    m.set_mass(mass, true);
    return m;
}

inline geometry::MassProperties solid_box(Real mass, const Vector3& half_extents) {
    geometry::MassProperties m = geometry::MassProperties::from_cuboid(half_extents, 1);
    m.set_mass(mass, true);
    return m;
}

}  // namespace corvane::dynamics::test
