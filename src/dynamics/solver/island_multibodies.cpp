/*
 * Gives each multibody of an island a contiguous run of the velocity solver's generalised
 * velocities and increments, then moves rates between those runs and the multibodies.
 * init_island_multibodies must come first, because it sets each solver_offset and sizes both
 * vectors, which run_of depends on. integrate_island_multibodies then ends each substep, and
 * writeback_island_multibodies copies the final rates back.
 */
#include "dynamics/solver/island_multibodies.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "platform/failure.hpp"

#include <type_traits>

namespace corvane::dynamics {
namespace {

// A multibody is solved through one of its links: its root, or link 1 when
// the root is not dynamic (and so not in any island).
bool is_registering_link(const Multibody& multibody, const MultibodyLinkRef& link) {
    // Only one link index matches per multibody, so a multibody reached through several island
    // bodies is registered through a single link: 0 when the root is dynamic, else 1.
    return link.link == (multibody.root_dynamic ? 0 : 1);
}

// The multibody's run of a generalised velocity vector.
template <class Values>
auto run_of(Values& values, const Multibody& multibody) {
    using Run = std::conditional_t<std::is_const_v<Values>, Eigen::Map<const DVector>, Eigen::Map<DVector>>;
    // The run from solver_offset for dof_count entries must fit inside the vector; an offset of 6
    // with 4 coordinates needs at least 10 entries.
    if (multibody.solver_offset + multibody.dof_count > values.size()) fail("Matrix slicing out of bounds.");
    return Run(values.data() + multibody.solver_offset, Eigen::Index(multibody.dof_count));
}

void copy_rates(Eigen::Ref<DVector> to, const Eigen::Ref<const DVector>& from) {
    if (to.size() != from.size()) fail("Unable to copy from a matrix with a different shape.");
    to = from;
}

// The velocity increment of one substep: dt times the accelerations.
void set_increments(Eigen::Ref<DVector> increments, const Multibody& multibody, Real dt) {
    if (increments.size() != multibody.accelerations.size()) fail("Axpy: mismatched vector shapes.");
    increments = multibody.accelerations * dt;
}

}  // namespace

void init_island_multibodies(VelocitySolver& solver, Real dt, std::span<const RigidBodyHandle> island_bodies,
                             RigidBodySet& bodies, MultibodyJointSet& multibody_joints) {
    // registered_multibodies is rebuilt from scratch for each island, and the offsets are a
    // running sum in registration order: multibodies with 6 and 3 coordinates get offsets 0 and 6,
    // for a total of 9.
    solver.registered_multibodies.clear();
    std::size_t total = 0;
    for (const RigidBodyHandle handle : island_bodies) {
        const MultibodyLinkRef* link = multibody_joints.rigid_body_link(handle);
        if (!link) continue;
        Multibody& multibody = multibody_joints[link->multibody];
        if (!is_registering_link(multibody, *link)) continue;
        multibody.solver_offset = total;
        total += multibody.dof_count;
        solver.registered_multibodies.push_back({link->multibody, *link});
    }

    // Sized only once every offset is known; assign also zeroes the values left by the previous
    // island.
    solver.generic_velocities.assign(total, Real(0));
    solver.generic_velocity_increments.assign(total, Real(0));
    for (const RegisteredMultibody& registered : solver.registered_multibodies) {
        Multibody& multibody = multibody_joints[registered.handle];
        // Dynamics come before accelerations, so the increments below are dt times the freshly
        // computed accelerations.
        multibody.update_dynamics(dt, bodies);
        multibody.update_acceleration(bodies);
        set_increments(run_of(solver.generic_velocity_increments, multibody), multibody, dt);
        copy_rates(run_of(solver.generic_velocities, multibody), multibody.velocities);
    }
}

void integrate_island_multibodies(VelocitySolver& solver, Real dt, bool last_substep, RigidBodySet& bodies,
                                  MultibodyJointSet& multibody_joints) {
    for (const RegisteredMultibody& registered : solver.registered_multibodies) {
        Multibody& multibody = multibody_joints[registered.handle];
        // The solved rates go into the multibody before its joints integrate, because integration
        // reads them from multibody.velocities.
        copy_rates(multibody.velocities, run_of(solver.generic_velocities, multibody));
        const std::span<const Real> rates(multibody.velocities.data(), std::size_t(multibody.velocities.size()));
        for (MultibodyLink& link : multibody.links) {
            // assembly_id is where the link's coordinates start in the rates; a value equal to the
            // size passes the check and gives an empty span.
            if (link.assembly_id > rates.size()) index_failure(link.assembly_id, rates.size());
            link.joint.integrate(dt, rates.subspan(link.assembly_id));
        }
        multibody.update_root_type(bodies, RootPose::Keep);
        // The last substep's masses are brought up to date by the step's end.
        multibody.write_links_to_bodies(bodies, LinkPoseTarget::NextOnly,
                                        last_substep ? LinkBodyMass::Keep : LinkBodyMass::Update,
                                        LinkBodyChanges::Untracked);
        // Skipped on the last substep, since no later substep uses the increments.
        if (!last_substep) {
            multibody.update_dynamics(dt, bodies);
            multibody.update_acceleration(bodies);
            set_increments(run_of(solver.generic_velocity_increments, multibody), multibody, dt);
        }
    }
}

void writeback_island_multibodies(const VelocitySolver& solver, MultibodyJointSet& multibody_joints) {
    for (const RegisteredMultibody& registered : solver.registered_multibodies) {
        Multibody& multibody = multibody_joints[registered.handle];
        copy_rates(multibody.velocities, run_of(solver.generic_velocities, multibody));
    }
}

}  // namespace corvane::dynamics
