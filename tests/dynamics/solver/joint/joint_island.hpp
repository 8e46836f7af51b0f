#pragma once
// A test-only stand-in for the physics step on one island held together by
// joints alone: bodies and joints are added by hand, every dynamic body is in
// the island (at its insertion offset), and `step` runs what the step does to
// the island's joints: gravity, solver bodies, categorisation and grouping,
// the four joint kinds generated in the constraint set's order, the substep
// loop (increments, joint updates, Gauss-Seidel passes, integration,
// stabilisation passes) and the write-backs. The physical checks run on it;
// they move to the real step unchanged but for this fixture.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/joint/multibody_joint_set.hpp"
#include "dynamics/solver/categorization.hpp"
#include "dynamics/solver/interaction_groups.hpp"
#include "dynamics/solver/joint/joint_kinds.hpp"
#include "dynamics/solver/velocity_solver.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "platform/flush_to_zero.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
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
    VelocitySolver solver;
    JointConstraintRows rows;
    JointConstraintBuilders builders;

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
        apply_gravity();
        const std::uint64_t k = params.substep_count;
        StepParameters substep = params;
        substep.dt = params.dt / Real(k);
        solver.init_solver_bodies(substep, island, bodies, multibodies);
        init_joint_constraints();
        {
            const FlushToZeroGuard flush_to_zero;
            for (std::uint64_t s = 0; s < k; ++s) {
                solver.add_velocity_increments();
                update_joints(substep);
                for (std::uint64_t pass = 0; pass < params.gauss_seidel_passes; ++pass) solve_joints(false);
                solver.integrate_bodies(substep.dt);
                for (std::uint64_t pass = 0; pass < params.stabilization_passes; ++pass) solve_joints(true);
            }
        }
        rows.for_each_kind([&](ConstraintKind, auto& kind_rows) {
            for (auto& row : kind_rows) writeback(row);
        });
        solver.writeback_bodies(params, k, island, bodies, multibodies);
        for (const RigidBodyHandle h : island) {
            RigidBody& rb = bodies.index_mut_internal(h);
            rb.pos.position = rb.pos.next_position;
            rb.mprops.update_world_mass_properties(rb.position());
        }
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
    void apply_gravity() {
        for (const RigidBodyHandle h : island) {
            RigidBody& rb = bodies.index_mut_internal(h);
            const Vector3& inv_mass = rb.mprops.effective_inv_mass;
            Vector3 mass;
            for (int a = 0; a < 3; ++a) mass[a] = std::fabs(inv_mass[a]) <= 1e-20f ? 0.0f : 1.0f / inv_mass[a];
            rb.forces.force = mass.cwiseProduct(gravity) * rb.forces.gravity_scale;
        }
    }

    void init_joint_constraints() {
        const auto& edges = joints.joint_graph().graph.edges();
        joint_indices_.clear();
        for (std::size_t e = 0; e < edges.size(); ++e) joint_indices_.push_back(e);
        for (auto* list : {&one_body_, &two_body_, &generic_one_body_, &generic_two_body_}) list->clear();
        categorize_joints(bodies, multibodies, edges, joint_indices_,
                          {one_body_, two_body_, generic_one_body_, generic_two_body_});
        two_body_groups_.clear_lists();
        two_body_groups_.group_joints(island.size(), bodies, edges, two_body_);
        one_body_groups_.clear_lists();
        one_body_groups_.group_joints(island.size(), bodies, edges, one_body_);

        rows.clear();
        builders.clear();
        generate_kind<JointTwoBodyConstraintBuilder>(two_body_groups_.ungrouped_indices, builders.two_body,
                                                     rows.two_body);
        generate_four_wide<JointTwoBodyConstraintBuilderSimd>(two_body_groups_.grouped_indices, builders.two_body_simd,
                                                              rows.two_body_simd);
        generate_kind<JointOneBodyConstraintBuilder>(one_body_groups_.ungrouped_indices, builders.one_body,
                                                     rows.one_body);
        generate_four_wide<JointOneBodyConstraintBuilderSimd>(one_body_groups_.grouped_indices, builders.one_body_simd,
                                                              rows.one_body_simd);
    }

    template <class Builder, class Row>
    void generate_kind(std::span<const std::size_t> indices, std::vector<Builder>& out, std::vector<Row>& kind_rows) {
        std::size_t next_row = 0;
        for (const std::size_t i : indices) out.push_back(Builder::generate(joints, bodies, i, next_row));
        kind_rows.resize(next_row);
    }

    template <class Builder, class Row>
    void generate_four_wide(std::span<const std::size_t> grouped, std::vector<Builder>& out,
                            std::vector<Row>& kind_rows) {
        std::size_t next_row = 0;
        for (std::size_t g = 0; g + 4 <= grouped.size(); g += 4) {
            const std::array<std::size_t, 4> group{grouped[g], grouped[g + 1], grouped[g + 2], grouped[g + 3]};
            out.push_back(Builder::generate(joints, bodies, group, next_row));
        }
        kind_rows.resize(next_row);
    }

    void update_joints(const StepParameters& substep) {
        for (const auto& b : builders.two_body) b.update(substep, solver.bodies, rows.two_body);
        for (const auto& b : builders.two_body_simd) b.update(substep, solver.bodies, rows.two_body_simd);
        for (const auto& b : builders.one_body) b.update(substep, solver.bodies, rows.one_body);
        for (const auto& b : builders.one_body_simd) b.update(substep, solver.bodies, rows.one_body_simd);
    }

    void solve_joints(bool without_bias) {
        rows.for_each_kind([&](ConstraintKind, auto& kind_rows) {
            for (auto& row : kind_rows) solve(row, without_bias);
        });
    }

    template <class Row>
    void solve(Row& row, bool without_bias) {
        if (without_bias) row.remove_bias();
        row.solve(solver.velocities);
    }
    void solve(NoGenericRecord&, bool) {}

    template <class Row>
    void writeback(const Row& row) {
        row.writeback_impulses(joints);
    }
    void writeback(const NoGenericRecord&) {}

    std::vector<std::size_t> joint_indices_, one_body_, two_body_, generic_one_body_, generic_two_body_;
    InteractionGroups two_body_groups_, one_body_groups_;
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
