/*
 * Four-wide two-body contact records, one manifold per lane. Generation takes each lane's manifold
 * data and two_body_sides separately, then runs the shared generator once for the group. The
 * substep update reads both poses of every lane from the island's solver bodies at the stored
 * offsets and packs them into lane form before the rows are rebuilt. Warm start, solve, impulse
 * writeback and bias removal pass the whole record to the shared routines in contact_rows, so all
 * four lanes are processed together.
 */
#include "dynamics/solver/contact/two_body_constraint_simd.hpp"

#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"

namespace corvane::dynamics {

void TwoBodyConstraintSimd::generate(const std::array<std::size_t, 4>& manifold_indices,
                                     const std::array<const ContactManifold*, 4>& manifolds,
                                     const RigidBodySet& bodies, std::span<TwoBodyConstraintBuilderSimd> builders,
                                     std::span<TwoBodyConstraintSimd> records) {
    std::array<const ContactManifoldData*, 4> data;
    std::array<TwoBodySides, 4> sides;
    // All kContactLanes slots are filled. The data pointers refer into the caller's manifolds and
    // must stay valid until generate_records returns.
    for (unsigned l = 0; l < kContactLanes; ++l) {
        data[l] = &manifolds[l]->data;
        sides[l] = two_body_sides(*data[l], bodies);
    }
    generate_records<TwoBodyConstraintSimd>(manifold_indices, data, sides, builders, records);
}

void TwoBodyConstraintSimd::update(const TwoBodyConstraintBuilderSimd& builder, const StepParameters& params,
                                   Real solved_time, std::span<const SolverBody> bodies,
                                   TwoBodyConstraintSimd& record) {
    std::array<Pose, 4> poses1;
    std::array<Pose, 4> poses2;
    for (unsigned l = 0; l < kContactLanes; ++l) {
        // Both sides are dynamic, so both poses are read from solver bodies at the per-lane
        // offsets that generation stored.
        poses1[l] = at(bodies, record.solver_body1[l]).pose;
        poses2[l] = at(bodies, record.solver_body2[l]).pose;
    }
    // gather packs the four scalar poses of each side into one lane-wise pose.
    update_rows(builder.points, params, solved_time, gather(poses1), gather(poses2), record);
}

void TwoBodyConstraintSimd::warmstart(std::span<SolverVelocity> velocities) const {
    warmstart_record(*this, velocities);
}

void TwoBodyConstraintSimd::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
    solve_record(*this, velocities, solve_normal, solve_friction);
}

void TwoBodyConstraintSimd::writeback_impulses(std::span<ContactManifold* const> manifolds) const {
    writeback_record(*this, manifolds);
}

void TwoBodyConstraintSimd::remove_bias() { remove_bias_rows(*this); }

}  // namespace corvane::dynamics
