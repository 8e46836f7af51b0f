/*
 * Builds and steps the contact records for a manifold whose dominated side is a multibody link and
 * whose other side has no row terms of its own. `generate` fills each record's plain one-body
 * frame and snapshot, then writes the link's three row segments per point into the shared Jacobian
 * vector, moving the caller's position `j` past them. `update` refreshes the plain record at the
 * link's current world pose each substep. `warmstart` and `solve` then step the multibody's
 * generalised velocities in place through those segments, with no body-1 side and N1 = 0.
 */
#include "dynamics/solver/contact/generic_one_body_constraint.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/generic_contact_rows.hpp"
#include "math/guarded_inverse.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

void GenericOneBodyConstraint::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                        const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                                        std::span<GenericOneBodyConstraintBuilder> builders,
                                        std::span<GenericOneBodyConstraint> records, std::vector<Real>& jacobians,
                                        std::size_t& j) {
    const ContactManifoldData& data = manifold.data;
    const OneBodySides sides = one_body_sides(data, bodies);
    // A negative relative dominance makes body 1 the dominated, moving side; otherwise it is body
    // 2.
    const RigidBodyHandle dynamic = *(data.relative_dominance < 0 ? data.body1 : data.body2);
    const std::optional<GenericLinkRef> link = link_of(multibody_joints, dynamic);
    if (!link) fail("the dynamic body of a one-body multibody contact is not a multibody link");
    const Multibody& multibody = multibody_joints[link->multibody];
    const std::size_t n2 = multibody.dof_count;

    const std::size_t k = data.solver_contacts.size();
    // Only grows the vector, zero-filled: with N1 = 0 each point takes 6 * n2 entries, so n2 = 7
    // and k = 3 need 126 entries from j.
    if (jacobians.size() < j + generic_point_room(0, n2) * k) {
        jacobians.resize(j + generic_point_room(0, n2) * k, Real(0));
    }
    const LaneVector3<float>& n = sides.direction;
    // One tangent, from the sides' relative linear velocity, is shared by every record of this
    // manifold.
    const LaneVector3<float> t1 = contact_tangent(n, sides.side1.linvel - sides.side2.linvel);

    for (std::size_t c = 0; c < contact_record_count(k); ++c) {
        GenericOneBodyConstraint& record = at(records, c);
        GenericOneBodyConstraintBuilder& builder = at(builders, c);
        OneBodyConstraint& r = record.inner;
        set_record_frame(r, n, t1, sides.side1, sides.side2);
        r.solver_body2 = multibody.solver_offset;
        r.manifold_index = manifold_index;
        // Taken before the points are filled, because each `fill_jacobians` call below moves j
        // past the segment it writes.
        record.jacobian_start = j;
        builder.link2 = *link;
        builder.inner.fixed_velocity = sides.fixed_velocity;
        builder.inner.fixed_body = sides.fixed_body;

        // The snapshot and the right-hand sides are the plain kind's, but for
        // the normal one, p1 + e (p1 - p2) from both sides' speeds along n;
        // the link's rows and masses replace its terms, and the impulses start
        // from 0.
        generate_generic_points(r, c, data, sides, builder.inner.points, [&](OneBodyContactElement<float>& e,
                                                                             const SolverContact& contact,
                                                                             ContactPointSnapshot<float>& snapshot) {
            const LaneVector3<float> point = to_lanes(contact.point);
            const LaneVector3<float> r1 = point - sides.side1.world_com;
            const LaneVector3<float> r2 = point - sides.side2.world_com;
            const Real p1 = dot(sides.side1.linvel + cross(sides.side1.angvel, r1), n);
            const Real p2 = dot(sides.side2.linvel + cross(sides.side2.angvel, r2), n);
            // Body 1's point speed along n plus restitution times the approach speed; e.g. p1 = 0,
            // p2 = -2 and a restitution of 0.5 give 0 + 0.5 * 2 = 1.
            snapshot.normal_rhs = p1 + bounce_restitution(contact_lanes(contact)) * (p1 - p2);
            const std::array<LaneVector3<float>, 3> dirs{n, t1, cross(n, t1)};
            for (std::size_t row = 0; row < 3; ++row) {
                // Negated because the link is body 2 and the rows push body 2 back; the torque
                // direction r2 x d is taken about the link side's centre of mass.
                const LaneVector3<float> d = -dirs[row];
                const Real share =
                    multibody.fill_jacobians(link->link, from_lanes(d), from_lanes(cross(r2, d)), j, jacobians).first;
                if (row == 0) {
                    e.inv_lhs = guarded_inv(share);
                } else {
                    e.friction_lhs[row - 1] = guarded_inv(share);
                }
            }
            // The plain angular terms are cleared so only the link's segments act, and the carried
            // impulses are dropped, so the first warmstart applies nothing.
            e.angular2 = {};
            e.normal_impulse = 0;
            for (std::size_t f = 0; f < 2; ++f) {
                e.friction_angular2[f] = {};
                e.friction_impulse[f] = 0;
            }
        });
        record.dof_count2 = n2;
    }
}

void GenericOneBodyConstraint::update(const GenericOneBodyConstraintBuilder& builder, const StepParameters& params,
                                      Real solved_time, const MultibodyJointSet& multibody_joints,
                                      GenericOneBodyConstraint& record) {
    // The plain update, with the link's world pose in place of a solver body's.
    OneBodyConstraint::update(builder.inner, params, solved_time, link_at(multibody_joints, builder.link2).world_pose,
                              record.inner);
}

void GenericOneBodyConstraint::warmstart(const std::vector<Real>& jacobians, std::span<Real> generic_velocities) const {
    if (inner.contact_count == 0) return;
    // The side steps the multibody's generalised velocities from its first one; no commit follows
    // because a generic side writes in place.
    GenericContactSide side2 = GenericContactSide::generic(generic_velocities, inner.solver_body2, dof_count2);
    GenericContactRows<const OneBodyConstraint>{inner, jacobians, jacobian_start, 0, dof_count2, nullptr, side2}
        .warmstart();
}

void GenericOneBodyConstraint::solve(const std::vector<Real>& jacobians, std::span<Real> generic_velocities,
                                     bool solve_normal, bool solve_friction) {
    if (valid_count(inner) == 0) return;
    GenericContactSide side2 = GenericContactSide::generic(generic_velocities, inner.solver_body2, dof_count2);
    GenericContactRows<OneBodyConstraint>{inner, jacobians, jacobian_start, 0, dof_count2, nullptr, side2}.solve(
        solve_normal, solve_friction);
}

}  // namespace corvane::dynamics
