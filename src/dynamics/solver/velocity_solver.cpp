#include "dynamics/solver/velocity_solver.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/solver/island_multibodies.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <algorithm>

namespace corvane::dynamics {
namespace {

bool is_multibody_link(const MultibodyJointSet& multibody_joints, RigidBodyHandle handle) {
    return multibody_joints.rigid_body_link(handle) != nullptr;
}

// 1 / (1 + dt c): the velocity factor of damping coefficient c over dt.
Real damping_factor(Real dt, Real coefficient) { return Real(1) / (Real(1) + dt * coefficient); }

}  // namespace

SolverBody solver_body_of(const RigidBody& rb) {
    const RigidBodyMassProperties& mprops = rb.mprops;
    SolverBody body;
    body.pose = rb.position();
    body.inv_mass = mprops.effective_inv_mass;
    body.sqrt_inv_inertia = mprops.effective_world_inv_inertia_sqrt;
    body.world_com = mprops.world_com;
    body.ccd_thickness = rb.ccd.ccd_thickness;
    body.linear_damping = rb.linear_damping;
    body.angular_damping = rb.angular_damping;
    body.local_com = mprops.local_mass_properties.local_center_of_mass;
    return body;
}

void VelocitySolver::init_solver_bodies(const StepParameters& params, std::size_t island_id,
                                        const IslandManager& islands, RigidBodySet& rigid_bodies,
                                        MultibodyJointSet& multibody_joints) {
    init_solver_bodies(params, islands.active_island(island_id), rigid_bodies, multibody_joints);
}

void VelocitySolver::init_solver_bodies(const StepParameters& params, std::span<const RigidBodyHandle> island_bodies,
                                        RigidBodySet& rigid_bodies, MultibodyJointSet& multibody_joints) {
    const Real dt = params.dt;
    const std::size_t n = island_bodies.size();
    registered_multibodies.clear();
    bodies.clear();
    bodies.resize(n);
    velocities.clear();
    velocities.resize(n);
    velocity_increments.clear();
    velocity_increments.resize(n);

    for (const RigidBodyHandle handle : island_bodies) {
        if (is_multibody_link(multibody_joints, handle)) continue;
        const RigidBody& rb = rigid_bodies[handle];
        const std::size_t j = rb.ids.active_set_offset;
        SolverBody& body = at(bodies, j);
        body = solver_body_of(rb);

        SolverVelocity& increment = at(velocity_increments, j);
        increment.linear = (dt * body.inv_mass).cwiseProduct(rb.forces.force);
        increment.angular = (dt * body.sqrt_inv_inertia) * rb.forces.torque;

        // Into the scaled space: M+ w, zero along locked rotations.
        SolverVelocity& velocity = at(velocities, j);
        velocity.linear = rb.velocity.linear;
        velocity.angular = mat_mul(rb.mprops.effective_world_inertia_sqrt(), rb.velocity.angular);
    }

    init_island_multibodies(*this, dt, island_bodies, rigid_bodies, multibody_joints);
}

void VelocitySolver::writeback_bodies(const StepParameters& params, std::uint64_t substep_count,
                                      const IslandManager& islands, std::size_t island_id, RigidBodySet& rigid_bodies,
                                      MultibodyJointSet& multibody_joints) const {
    writeback_bodies(params, substep_count, islands.active_island(island_id), rigid_bodies, multibody_joints);
}

void VelocitySolver::writeback_bodies(const StepParameters& params, std::uint64_t substep_count,
                                      std::span<const RigidBodyHandle> island_bodies, RigidBodySet& rigid_bodies,
                                      MultibodyJointSet& multibody_joints) const {
    const Real dt = params.dt;
    // No substep moved the body: its sums are 0 and so is its mean velocity.
    const Real k = substep_count == 0 ? Real(1) : Real(substep_count);
    for (const RigidBodyHandle handle : island_bodies) {
        if (is_multibody_link(multibody_joints, handle)) continue;
        RigidBody& rb = rigid_bodies.index_mut_internal(handle);
        const std::size_t j = rb.ids.active_set_offset;
        const SolverBody& body = at(bodies, j);
        const SolverVelocity& velocity = at(velocities, j);

        rb.mean_velocity.linear = body.linear_sum / k;
        rb.mean_velocity.angular = body.angular_sum / k;
        rb.velocity.linear = velocity.linear * damping_factor(dt, body.linear_damping);
        rb.velocity.angular = (body.sqrt_inv_inertia * velocity.angular) * damping_factor(dt, body.angular_damping);
        rb.pos.next_position = body.pose;
    }
    writeback_island_multibodies(*this, multibody_joints);
}

void VelocitySolver::add_velocity_increments() {
    const std::size_t n = std::min(velocities.size(), velocity_increments.size());
    for (std::size_t i = 0; i < n; ++i) velocities[i] += velocity_increments[i];
    if (generic_velocities.size() != generic_velocity_increments.size()) {
        fail("Matrix addition/subtraction dimensions mismatch.");
    }
    for (std::size_t i = 0; i < generic_velocities.size(); ++i) generic_velocities[i] += generic_velocity_increments[i];
}

void VelocitySolver::integrate_bodies(Real dt) {
    const std::size_t n = std::min(bodies.size(), velocities.size());
    for (std::size_t i = 0; i < n; ++i) {
        SolverBody& body = bodies[i];
        const SolverVelocity& v = velocities[i];
        // Damping acts on the velocity the pose moves with; the write-back
        // damps the solver velocity once for the whole step.
        const RigidBodyVelocity damped{v.linear * damping_factor(dt, body.linear_damping),
                                       (body.sqrt_inv_inertia * v.angular) * damping_factor(dt, body.angular_damping)};
        body.pose = damped.integrate(dt, body.pose, body.local_com);
        body.linear_sum += damped.linear;
        body.angular_sum += damped.angular;
        body.world_com = body.pose.transform_point(body.local_com);
    }
}

}  // namespace corvane::dynamics
