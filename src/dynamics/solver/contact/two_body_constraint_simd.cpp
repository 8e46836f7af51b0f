#include "dynamics/solver/contact/two_body_constraint_simd.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"
#include "geometry/query/contact/contact_manifold.hpp"
#include "platform/failure.hpp"

#include <algorithm>

namespace corvane::dynamics {

void TwoBodyConstraintSimd::generate(const std::array<std::size_t, 4>& manifold_indices,
                                     const std::array<const geometry::ContactManifold*, 4>& manifolds,
                                     const RigidBodySet& bodies, std::span<TwoBodyConstraintBuilderSimd> builders,
                                     std::span<TwoBodyConstraintSimd> records) {
    std::array<TwoBodySides, 4> sides;
    for (unsigned l = 0; l < kContactLanes; ++l) sides[l] = two_body_sides(manifolds[l]->data, bodies);
    const std::size_t k = manifolds[0]->data.solver_contacts.size();
    if (k == 0) return;
    for (unsigned l = 1; l < kContactLanes; ++l) {
        const std::size_t available = manifolds[l]->data.solver_contacts.size();
        if (available < k) fail_slice_end(k, available);
    }

    const ContactSideLanes<Simd4f> side1 = widen({sides[0].side1, sides[1].side1, sides[2].side1, sides[3].side1});
    const ContactSideLanes<Simd4f> side2 = widen({sides[0].side2, sides[1].side2, sides[2].side2, sides[3].side2});
    const LaneVector3<Simd4f> n = widen(sides, &TwoBodySides::direction);
    const LaneVector3<Simd4f> t1 = contact_tangent(n, side1.linvel - side2.linvel);
    for (std::size_t c = 0; c < contact_record_count(k); ++c) {
        TwoBodyConstraintSimd& record = at(records, c);
        TwoBodyConstraintBuilderSimd& builder = at(builders, c);
        set_record_frame(record, n, t1, side1, side2);
        for (unsigned l = 0; l < kContactLanes; ++l) {
            record.solver_body1[l] = sides[l].solver_body1;
            record.solver_body2[l] = sides[l].solver_body2;
        }
        record.manifold_index = manifold_indices;
        const std::size_t first = c * kMaxContactsPerRecord;
        const std::size_t count = std::min(k - first, kMaxContactsPerRecord);
        record.contact_count = static_cast<std::uint8_t>(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::array<SolverContactLanes<float>, 4> contacts;
            for (unsigned l = 0; l < kContactLanes; ++l) {
                const SolverContact& contact = manifolds[l]->data.solver_contacts[first + i];
                record.point_ids[i][l] = contact.point_index;
                contacts[l] = contact_lanes(contact);
            }
            generate_row<FourWideContactRules>(record, i, side1, side2, widen(contacts), Simd4f::splat(1),
                                               builder.points[i]);
        }
    }
}

void TwoBodyConstraintSimd::update(const TwoBodyConstraintBuilderSimd& builder, const StepParameters& params,
                                   Real solved_time, std::span<const SolverBody> bodies,
                                   TwoBodyConstraintSimd& record) {
    std::array<Pose, 4> poses1;
    std::array<Pose, 4> poses2;
    for (unsigned l = 0; l < kContactLanes; ++l) {
        poses1[l] = at(bodies, record.solver_body1[l]).pose;
        poses2[l] = at(bodies, record.solver_body2[l]).pose;
    }
    update_rows<FourWideContactRules>(builder.points, params, solved_time, gather_poses(poses1), gather_poses(poses2),
                                      record);
}

void TwoBodyConstraintSimd::warmstart(std::span<SolverVelocity> velocities) const {
    LaneVelocity<Simd4f> v1 = gather_velocities(velocities, solver_body1);
    LaneVelocity<Simd4f> v2 = gather_velocities(velocities, solver_body2);
    warmstart_rows(*this, v1, v2);
    scatter_velocities(velocities, solver_body1, v1);
    scatter_velocities(velocities, solver_body2, v2);
}

void TwoBodyConstraintSimd::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
    LaneVelocity<Simd4f> v1 = gather_velocities(velocities, solver_body1);
    LaneVelocity<Simd4f> v2 = gather_velocities(velocities, solver_body2);
    solve_rows(*this, v1, v2, solve_normal, solve_friction);
    scatter_velocities(velocities, solver_body1, v1);
    scatter_velocities(velocities, solver_body2, v2);
}

void TwoBodyConstraintSimd::writeback_impulses(std::span<geometry::ContactManifold* const> manifolds) const {
    for (std::size_t i = 0, count = valid_count(*this); i < count; ++i) {
        for (unsigned l = 0; l < kContactLanes; ++l) {
            geometry::ContactManifold& manifold = *at(manifolds, manifold_index[l]);
            at(manifold.points, point_ids[i][l]).data = written_impulses(contact_rows[i], l);
        }
    }
}

void TwoBodyConstraintSimd::remove_bias() { remove_bias_rows(*this); }

}  // namespace corvane::dynamics
