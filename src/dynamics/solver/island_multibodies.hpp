#pragma once
// A multibody's part in an island's solve. Its links keep default solver
// bodies: the multibody is solved in its own coordinates, through one run of
// the solver's generalised velocities. The island's velocity solver calls
// these around its substeps: registration after its solver bodies are filled,
// the coordinate integration after the bodies' at the end of each substep, and
// the write-back of the rates with the bodies'.
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/velocity_solver.hpp"
#include "math/real.hpp"

#include <span>

namespace corvane::dynamics {

class RigidBodySet;

// Registers each multibody of the island once (at its root, or at link 1
// under a root that is not dynamic), in the order its registering link comes
// in `island_bodies`; gives it the next run of the generalised velocities,
// brings its dynamics and accelerations up to date for a substep of dt (link
// body velocities included), and fills its run with its rates and their
// per-substep increments, dt times its accelerations.
void init_island_multibodies(VelocitySolver& solver, Real dt, std::span<const RigidBodyHandle> island_bodies,
                             RigidBodySet& bodies, MultibodyJointSet& multibody_joints);

// A substep's end for the registered multibodies, after the bodies moved:
// each takes its solved rates, integrates its joints over dt, re-runs its
// kinematics and moves its link bodies' next positions. Before any but the
// last substep the link bodies' world mass properties follow, and the
// dynamics, accelerations and velocity increments are renewed.
void integrate_island_multibodies(VelocitySolver& solver, Real dt, bool last_substep, RigidBodySet& bodies,
                                  MultibodyJointSet& multibody_joints);

// Each registered multibody takes its solved rates.
void writeback_island_multibodies(const VelocitySolver& solver, MultibodyJointSet& multibody_joints);

}  // namespace corvane::dynamics
