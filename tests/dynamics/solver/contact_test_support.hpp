#pragma once
// Hand-built contact manifolds for the contact kinds' tests: bodies with mass
// placed at island offsets in insertion order, and manifolds whose solver
// contacts are written directly.
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_kinds.hpp"
#include "dynamics/solver/solver_scene.hpp"
#include "dynamics/solver/velocity_solver.hpp"
#include "geometry/mass_properties/mass_properties.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace corvane::dynamics::test {

inline void expect_bits(float a, float b, const char* what) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << what << ": " << a << " vs " << b;
}

inline void expect_bits(const LaneVector3<float>& a, const LaneVector3<float>& b, const char* what) {
    expect_bits(a.x, b.x, what);
    expect_bits(a.y, b.y, what);
    expect_bits(a.z, b.z, what);
}

inline LaneVector3<float> lane_of(const LaneVector3<Simd4f>& v, unsigned l) {
    return {lane_values(v.x)[l], lane_values(v.y)[l], lane_values(v.z)[l]};
}

class ContactScene {
public:
    // A dynamic 1 m box of density 1 (1 kg) unless other half extents or
    // mass properties are given; at the next island offset.
    RigidBodyHandle dynamic(const Pose& pose, const Vector3& linvel = Vector3::Zero(),
                            const Vector3& angvel = Vector3::Zero(),
                            const geometry::MassProperties& mass =
                                geometry::MassProperties::from_cuboid(Vector3(0.5f, 0.5f, 0.5f), 1)) {
        return add(RigidBodyBuilder::dynamic(), pose, linvel, angvel, mass);
    }

    // A body of another type, with a velocity of its own (a kinematic body
    // moves; a fixed one is given one only to show it is read).
    RigidBodyHandle other(RigidBodyType type, const Pose& pose, const Vector3& linvel = Vector3::Zero(),
                          const Vector3& angvel = Vector3::Zero()) {
        return add(RigidBodyBuilder::of_type(type), pose, linvel, angvel, geometry::MassProperties::zero());
    }

    ContactManifold& manifold(std::optional<RigidBodyHandle> body1, std::optional<RigidBodyHandle> body2,
                                        const Vector3& normal, std::int16_t relative_dominance = 0) {
        ContactManifold m;
        m.data.body1 = body1;
        m.data.body2 = body2;
        m.data.normal = normal;
        m.data.relative_dominance = relative_dominance;
        m.data.solver_flags = kComputeImpulses;
        storage_.push_back(std::move(m));
        manifolds.push_back(&storage_.back());
        return storage_.back();
    }

    // Appends a solver contact (and its manifold point) at world `point`.
    static SolverContact& add_contact(ContactManifold& m, const Vector3& point, Real dist,
                                      Real friction = 0.5f, Real restitution = 0, bool is_new = true) {
        SolverContact c;
        c.point_index = static_cast<std::uint8_t>(m.points.size());
        c.point = point;
        c.dist = dist;
        c.friction_coefficient = friction;
        c.restitution = restitution;
        c.is_new = is_new;
        m.points.emplace_back();
        m.data.solver_contacts.push_back(c);
        return m.data.solver_contacts.back();
    }

    const RigidBody& body(RigidBodyHandle h) const { return bodies[h]; }

    // Solver bodies and velocities of every dynamic body, as the island
    // would hold them.
    void init_solver(VelocitySolver& solver, const StepParameters& params) {
        solver.init_solver_bodies(params, island, bodies, multibodies);
    }

    RigidBodySet bodies;
    MultibodyJointSet multibodies;
    std::vector<RigidBodyHandle> island;
    std::vector<ContactManifold*> manifolds;

private:
    RigidBodyHandle add(RigidBodyBuilder builder, const Pose& pose, const Vector3& linvel, const Vector3& angvel,
                        const geometry::MassProperties& mass) {
        builder.pose = pose;
        builder.linear_velocity = linvel;
        builder.angular_velocity = angvel;
        RigidBody body = builder.build();
        body.mprops.local_mass_properties = mass;
        body.mprops.update_world_mass_properties(pose);
        const bool dynamic = body.is_dynamic();
        const RigidBodyHandle h = insert_at_offset(bodies, std::move(body), dynamic ? island.size() : kStaleOffset);
        if (dynamic) island.push_back(h);
        return h;
    }

    std::deque<ContactManifold> storage_;
};

// The substep parameters of the world's defaults: 1/240 s over 4 substeps.
inline StepParameters substep_parameters() {
    StepParameters p;
    p.dt = (1.0f / 240.0f) / 4.0f;
    return p;
}

}  // namespace corvane::dynamics::test
