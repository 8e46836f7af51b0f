/*
 * Four-wide one-body contact records, one manifold per lane. Generation collects each lane's
 * manifold data and its dominating and dominated sides, then runs the shared generator once for
 * the whole group. The substep update builds both poses for every lane separately and packs them
 * into lane form before the rows are rebuilt. Warm start, solve, writeback and bias removal pass
 * the whole record to the shared routines, so all four lanes are processed together.
 */
#include "dynamics/solver/contact/one_body_constraint_simd.hpp"

#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"

namespace corvane::dynamics {

void OneBodyConstraintSimd::generate(const std::array<std::size_t, 4>& manifold_indices,
                                     const std::array<const ContactManifold*, 4>& manifolds,
                                     const RigidBodySet& bodies, std::span<OneBodyConstraintBuilderSimd> builders,
                                     std::span<OneBodyConstraintSimd> records) {
    std::array<const ContactManifoldData*, 4> data;
    std::array<OneBodySides, 4> sides;
    // Each lane's sides come from its own one_body_sides call, so lanes need not share an
    // orientation. The data pointers refer into the caller's manifolds and must stay valid until
    // generate_records returns.
    for (unsigned l = 0; l < kContactLanes; ++l) {
        data[l] = &manifolds[l]->data;
        sides[l] = one_body_sides(*data[l], bodies);
    }
    generate_records<OneBodyConstraintSimd>(manifold_indices, data, sides, builders, records);
}

void OneBodyConstraintSimd::update(const OneBodyConstraintBuilderSimd& builder, const StepParameters& params,
                                   Real solved_time, std::span<const SolverBody> bodies,
                                   OneBodyConstraintSimd& record) {
    // Each lane's fixed side moves on by its own velocity.
    std::array<Pose, 4> poses1;
    std::array<Pose, 4> poses2;
    for (unsigned l = 0; l < kContactLanes; ++l) {
        poses1[l] = moved_fixed_pose(builder.fixed_velocity[l], builder.fixed_body[l], solved_time);
        // The dynamic side has a solver body, so its pose is read at the lane's offset stored
        // during generation rather than extrapolated.
        poses2[l] = at(bodies, record.solver_body2[l]).pose;
    }
    // gather packs the four scalar poses of each side into one lane-wise pose, so update_rows
    // handles every lane in one pass.
    update_rows(builder.points, params, solved_time, gather(poses1), gather(poses2), record);
}

void OneBodyConstraintSimd::warmstart(std::span<SolverVelocity> velocities) const {
    warmstart_record(*this, velocities);
}

void OneBodyConstraintSimd::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
    solve_record(*this, velocities, solve_normal, solve_friction);
}

void OneBodyConstraintSimd::writeback_impulses(std::span<ContactManifold* const> manifolds) const {
    writeback_record(*this, manifolds);
}

void OneBodyConstraintSimd::remove_bias() { remove_bias_rows(*this); }

}  // namespace corvane::dynamics
