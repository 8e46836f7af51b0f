/*
 * Scalar entry points for a one-body contact record. Generation finds which side of one manifold
 * is the dominating side and hands the manifold to the shared row generator. The substep update
 * works out the fixed side's pose before the rows are rebuilt. Warm start, solve, impulse
 * writeback and bias removal each pass the record to a shared routine from contact_rows.
 */
#include "dynamics/solver/contact/one_body_constraint.hpp"

#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"

namespace corvane::dynamics {

void OneBodyConstraint::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                 const RigidBodySet& bodies, std::span<OneBodyConstraintBuilder> builders,
                                 std::span<OneBodyConstraint> records) {
    // The one-element arrays let the single-manifold case reuse the same generate_records template
    // as the four-wide form.
    const std::array<OneBodySides, 1> sides{one_body_sides(manifold.data, bodies)};
    generate_records<OneBodyConstraint>(std::array{manifold_index}, std::array{&manifold.data}, sides, builders,
                                        records);
}

void OneBodyConstraint::update(const OneBodyConstraintBuilder& builder, const StepParameters& params,
                               Real solved_time, const Pose& pose2, OneBodyConstraint& record) {
    // The record stores a solver offset only for the dynamic side, so the fixed side's pose is
    // moved on from its stored velocity and solver view by solved_time instead of being looked up.
    const Pose pose1 = moved_fixed_pose(builder.fixed_velocity, builder.fixed_body, solved_time);
    update_rows(builder.points, params, solved_time, to_lanes(pose1), to_lanes(pose2), record);
}

void OneBodyConstraint::warmstart(std::span<SolverVelocity> velocities) const { warmstart_record(*this, velocities); }

void OneBodyConstraint::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
    solve_record(*this, velocities, solve_normal, solve_friction);
}

void OneBodyConstraint::writeback_impulses(std::span<ContactManifold* const> manifolds) const {
    writeback_record(*this, manifolds);
}

void OneBodyConstraint::remove_bias() { remove_bias_rows(*this); }

}  // namespace corvane::dynamics
