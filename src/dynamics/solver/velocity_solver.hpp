#pragma once
// One island's velocity solver data: per island body, the solver's view of the
// body, the velocities being solved and the velocity change that gravity and
// the user forces give in one substep. Kept in the island's solve data and
// reused by whichever island has that index: every fill rebuilds the contents
// and keeps the storage.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::dynamics {

struct ContactConstraintsSet;
struct IslandManager;
struct JointConstraintsSet;
struct RigidBody;
class RigidBodySet;

// The solver's view of a body at its current pose, with empty velocity sums.
SolverBody solver_body_of(const RigidBody& rb);

// A multibody taking part in an island's solve, with the link through which
// it was found.
struct RegisteredMultibody {
    ArenaIndex handle;
    MultibodyLinkRef link;
};

struct VelocitySolver {
    // Indexed by the body's offset within its island.
    std::vector<SolverBody> bodies;
    std::vector<SolverVelocity> velocities;
    std::vector<SolverVelocity> velocity_increments;
    // Generalised velocities of the island's multibodies, one run per
    // multibody, and their change per substep; empty while no multibody exists.
    std::vector<Real> generic_velocities;
    std::vector<Real> generic_velocity_increments;
    std::vector<RegisteredMultibody> registered_multibodies;

    // Fills the solver from the bodies of island `island_id`; `params.dt` is
    // the substep time. Each body lands at its offset within the island.
    // Multibody links keep default entries: their multibodies' coordinates
    // are solved apart, each through its run of the generalised velocities,
    // brought up to date here (their link bodies' velocities with them).
    void init_solver_bodies(const StepParameters& params, std::size_t island_id, const IslandManager& islands,
                            RigidBodySet& bodies, MultibodyJointSet& multibody_joints);
    // The same for an island given as its handles of the active dynamic list.
    void init_solver_bodies(const StepParameters& params, std::span<const RigidBodyHandle> island_bodies,
                            RigidBodySet& bodies, MultibodyJointSet& multibody_joints);

    // Writes the solved state back into the island's bodies after k substeps;
    // `params.dt` is the whole (CCD sub)step h. The velocity is the last
    // solver velocity damped once over h, the mean velocity the average of
    // the damped substep velocities, the next position the last pose. Each
    // multibody of the island takes its solved rates.
    void writeback_bodies(const StepParameters& params, std::uint64_t substep_count, const IslandManager& islands,
                          std::size_t island_id, RigidBodySet& bodies, MultibodyJointSet& multibody_joints) const;
    void writeback_bodies(const StepParameters& params, std::uint64_t substep_count,
                          std::span<const RigidBodyHandle> island_bodies, RigidBodySet& bodies,
                          MultibodyJointSet& multibody_joints) const;

    // Solves one island over `substep_count` substeps of `params.dt` each,
    // with its contact and joint constraints as built for this step. Per substep: the
    // force increments, the constraint updates, the contacts' warm start,
    // the Gauss-Seidel passes (joints, contact normals, contact friction),
    // the last substep's extra friction passes, the integration of the poses
    // and the bias-free stabilisation passes with a closing friction pass.
    // The bodies themselves are written by `writeback_bodies`.
    void solve_constraints(const StepParameters& params, std::uint64_t substep_count, RigidBodySet& bodies,
                           MultibodyJointSet& multibody_joints, ContactConstraintsSet& contacts,
                           JointConstraintsSet& joints);

    // A substep's start: each velocity, generalised ones included, gets its
    // increment.
    void add_velocity_increments();

    // A substep's end: each body moves over dt with its solver velocity damped
    // over dt (the solver velocity itself stays undamped), and the damped
    // velocity joins the sums.
    void integrate_bodies(Real dt);
};

}  // namespace corvane::dynamics
