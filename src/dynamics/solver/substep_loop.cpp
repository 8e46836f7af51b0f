// The island's substep loop. Contacts keep their impulses from substep to
// substep (scaled by the warm-start factor at every update) and are
// warm-started; joints rebuild their rows from zero impulse every substep.
// The stabilisation passes after the integration correct the velocities
// without the position bias, so that the bias velocity of the passes before
// them moved the poses but does not stay in the bodies' velocities.
//
// An island without contacts runs its joint passes straight after one
// another: the joints then solve several passes side by side where their
// bodies allow, with the results of the passes one by one.
#include "dynamics/solver/contact_constraints_set.hpp"
#include "dynamics/solver/island_multibodies.hpp"
#include "dynamics/solver/joint_constraints_set.hpp"
#include "dynamics/solver/velocity_solver.hpp"

namespace corvane::dynamics {

void VelocitySolver::solve_constraints(const StepParameters& params, std::uint64_t substep_count,
                                       RigidBodySet& rigid_bodies, MultibodyJointSet& multibody_joints,
                                       ContactConstraintsSet& contacts, JointConstraintsSet& joints) {
    const Real h = params.dt;
    for (std::uint64_t s = 0; s < substep_count; ++s) {
        const bool last_substep = s + 1 == substep_count;
        add_velocity_increments();

        joints.update(params, multibody_joints, bodies);
        contacts.update(params, Real(s) * h, bodies, multibody_joints);
        // A NaN factor counts as not 0.
        if (params.warm_start_factor != 0) contacts.warmstart(velocities, generic_velocities);

        if (contacts.is_empty()) {
            joints.solve(velocities, generic_velocities, params.gauss_seidel_passes);
        } else {
            for (std::uint64_t pass = 0; pass < params.gauss_seidel_passes; ++pass) {
                joints.solve(velocities, generic_velocities);
                contacts.solve_normals(velocities, generic_velocities);
                contacts.solve_friction(velocities, generic_velocities);
            }
        }
        if (last_substep) {
            for (std::uint64_t pass = 0; pass < params.extra_friction_passes; ++pass) {
                contacts.solve_friction(velocities, generic_velocities);
            }
        }

        integrate_bodies(h);
        integrate_island_multibodies(*this, h, last_substep, rigid_bodies, multibody_joints);

        if (params.stabilization_passes != 0) {
            if (contacts.is_empty()) {
                joints.remove_bias_and_solve(velocities, generic_velocities, params.stabilization_passes);
            } else {
                for (std::uint64_t pass = 0; pass < params.stabilization_passes; ++pass) {
                    joints.remove_bias_and_solve(velocities, generic_velocities);
                    contacts.remove_bias_and_solve_normals(velocities, generic_velocities);
                }
                contacts.solve_friction(velocities, generic_velocities);
            }
        }
        // Read out only: what the joints carried, for the step's read-outs.
        joints.accumulate_linear_impulses();
    }
}

}  // namespace corvane::dynamics
