/*
 * Scalar entry points for a two-body contact record. Generation finds the two sides of one
 * manifold and hands it to the shared row generator. The substep update rebuilds the rows from
 * poses the caller supplies. Warm start, solve, impulse writeback and bias removal each pass the
 * record to a shared routine from contact_rows.
 */
#include "dynamics/solver/contact/two_body_constraint.hpp"

#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"

namespace corvane::dynamics {

void TwoBodyConstraint::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                 const RigidBodySet& bodies, std::span<TwoBodyConstraintBuilder> builders,
                                 std::span<TwoBodyConstraint> records) {
    // A single-element array, so the scalar record goes through the same generate_records template
    // as the four-wide one.
    const std::array<TwoBodySides, 1> sides{two_body_sides(manifold.data, bodies)};
    generate_records<TwoBodyConstraint>(std::array{manifold_index}, std::array{&manifold.data}, sides, builders,
                                        records);
}

void TwoBodyConstraint::update(const TwoBodyConstraintBuilder& builder, const StepParameters& params,
                               Real solved_time, const Pose& pose1, const Pose& pose2, TwoBodyConstraint& record) {
    // Both poses come from the caller, which reads them at solver_body1 and solver_body2, so
    // nothing is extrapolated here, unlike the one-body update.
    update_rows(builder.points, params, solved_time, to_lanes(pose1), to_lanes(pose2), record);
}

void TwoBodyConstraint::warmstart(std::span<SolverVelocity> velocities) const { warmstart_record(*this, velocities); }

void TwoBodyConstraint::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
    solve_record(*this, velocities, solve_normal, solve_friction);
}

void TwoBodyConstraint::writeback_impulses(std::span<ContactManifold* const> manifolds) const {
    writeback_record(*this, manifolds);
}

void TwoBodyConstraint::remove_bias() { remove_bias_rows(*this); }

}  // namespace corvane::dynamics
