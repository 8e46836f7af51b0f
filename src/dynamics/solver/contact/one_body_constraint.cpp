#include "dynamics/solver/contact/one_body_constraint.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/contact/contact_rows.hpp"
#include "geometry/query/contact/contact_manifold.hpp"
#include "platform/failure.hpp"

#include <algorithm>

namespace corvane::dynamics {

void OneBodyConstraint::generate(std::size_t manifold_index, const geometry::ContactManifold& manifold,
                                 const RigidBodySet& bodies, std::span<OneBodyConstraintBuilder> builders,
                                 std::span<OneBodyConstraint> records) {
    const ContactManifoldData& data = manifold.data;
    const OneBodySides sides = one_body_sides(data, bodies);
    const std::size_t k = data.solver_contacts.size();
    if (k == 0) return;

    const LaneVector3<Real>& n = sides.direction;
    const LaneVector3<Real> t1 = contact_tangent(n, sides.side1.linvel - sides.side2.linvel);
    for (std::size_t c = 0; c < contact_record_count(k); ++c) {
        OneBodyConstraint& record = at(records, c);
        OneBodyConstraintBuilder& builder = at(builders, c);
        set_record_frame(record, n, t1, sides.side1, sides.side2);
        record.solver_body2 = sides.solver_body2;
        record.manifold_index = manifold_index;
        builder.fixed_velocity = sides.fixed_velocity;
        builder.fixed_body = sides.fixed_body;
        const std::size_t first = c * kMaxContactsPerRecord;
        const std::size_t count = std::min(k - first, kMaxContactsPerRecord);
        record.contact_count = static_cast<std::uint8_t>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const SolverContact& contact = data.solver_contacts[first + i];
            record.point_ids[i] = contact.point_index;
            generate_row<ScalarContactRules>(record, i, sides.side1, sides.side2, contact_lanes(contact),
                                             sides.orientation, builder.points[i]);
        }
    }
}

void OneBodyConstraint::update(const OneBodyConstraintBuilder& builder, const StepParameters& params,
                               Real solved_time, const Pose& pose2, OneBodyConstraint& record) {
    const Pose pose1 = moved_fixed_pose(builder.fixed_velocity, builder.fixed_body, solved_time);
    update_rows<ScalarContactRules>(builder.points, params, solved_time, pose_lanes(pose1), pose_lanes(pose2), record);
}

void OneBodyConstraint::warmstart(std::span<SolverVelocity> velocities) const {
    LaneVelocity<Real> fixed;
    LaneVelocity<Real> v2 = load_velocity(velocities, solver_body2);
    warmstart_rows(*this, fixed, v2);
    store_velocity(velocities, solver_body2, v2);
}

void OneBodyConstraint::solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction) {
    LaneVelocity<Real> fixed;
    LaneVelocity<Real> v2 = load_velocity(velocities, solver_body2);
    solve_rows(*this, fixed, v2, solve_normal, solve_friction);
    store_velocity(velocities, solver_body2, v2);
}

void OneBodyConstraint::writeback_impulses(std::span<geometry::ContactManifold* const> manifolds) const {
    geometry::ContactManifold& manifold = *at(manifolds, manifold_index);
    for (std::size_t i = 0, count = valid_count(*this); i < count; ++i) {
        at(manifold.points, point_ids[i]).data = written_impulses(contact_rows[i], 0);
    }
}

void OneBodyConstraint::remove_bias() { remove_bias_rows(*this); }

}  // namespace corvane::dynamics
