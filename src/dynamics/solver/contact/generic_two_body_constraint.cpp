/*
 * Builds and steps the contact records for a manifold between two equally dominant bodies, either
 * of which may be a multibody link. `generate` classifies each side, clears the plain mass terms
 * of a non-dynamic side, writes each link's row segments into the shared Jacobian vector (body 1's
 * before body 2's) and sums both sides' shares into each row's inverse effective mass. `update`
 * rebuilds the plain record from each side's current pose. `warmstart` and `solve` wrap each side
 * as generic or rigid according to `generic_mask`, step the rows, then commit both sides.
 */
#include "dynamics/solver/contact/generic_two_body_constraint.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/generic_contact_rows.hpp"
#include "math/guarded_inverse.hpp"

namespace corvane::dynamics {
namespace {

// A side of a two-body generic contact: a link with its multibody's
// coordinates, or an ordinary body whose terms vanish unless it is dynamic.
struct GenericContactBody {
    std::optional<GenericLinkRef> link;
    const Multibody* multibody = nullptr;
    bool dynamic = false;

    std::size_t dofs() const { return multibody ? multibody->dof_count : 0; }
    // True for a link and also for a non-dynamic ordinary body, which is run as a generic side
    // with zero coordinates, so its solver velocity is never read or written.
    bool generic() const { return link.has_value() || !dynamic; }

    // The side's share of a row's effective mass along linear direction
    // `dir` and torque direction `torque` (its plain angular term `angular`):
    // a link writes its segment at j, which moves past it.
    Real share(const LaneVector3<float>& dir, const LaneVector3<float>& torque, const LaneVector3<float>& inv_mass,
               const LaneVector3<float>& angular, std::size_t& j, std::vector<Real>& jacobians) const {
        // A link writes its J and M^-1 J at j, moving j past them, and its share is the call's
        // first returned value.
        if (link) return multibody->fill_jacobians(link->link, from_lanes(dir), from_lanes(torque), j, jacobians).first;
        // An ordinary dynamic body keeps the plain terms: dir . (inv_mass * dir) plus the squared
        // length of its angular term; e.g. inv_mass 0.5 per axis, a unit dir and a zero angular
        // term give 0.5. It writes no entries, matching N = 0.
        if (dynamic) return dot(dir, component_mul(inv_mass, dir)) + dot(angular, angular);
        return 0;
    }
};

GenericContactBody contact_body(const RigidBody& body, RigidBodyHandle handle,
                                const MultibodyJointSet& multibody_joints, ContactSideLanes<float>& side,
                                std::size_t& solver_index) {
    GenericContactBody out;
    out.link = link_of(multibody_joints, handle);
    out.dynamic = body.is_dynamic();
    if (out.link) {
        out.multibody = &multibody_joints[out.link->multibody];
        // A link is addressed by its multibody's first generalised velocity, a dynamic ordinary
        // body by its active-set slot, any other body by 0.
        solver_index = out.multibody->solver_offset;
    } else {
        solver_index = out.dynamic ? body.ids.active_set_offset : 0;
    }
    // A body that is not dynamic has no row terms.
    if (!out.dynamic) {
        side.inv_mass = {};
        side.sqrt_inv_inertia = {};
    }
    return out;
}

}  // namespace

void GenericTwoBodyConstraint::generate(std::size_t manifold_index, const ContactManifold& manifold,
                                        const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                                        std::span<GenericTwoBodyConstraintBuilder> builders,
                                        std::span<GenericTwoBodyConstraint> records, std::vector<Real>& jacobians,
                                        std::size_t& j) {
    const ContactManifoldData& data = manifold.data;
    TwoBodySides sides = two_body_sides(data, bodies);
    const RigidBodyHandle handle1 = *data.body1;
    const RigidBodyHandle handle2 = *data.body2;
    // These calls also set the sides' solver indices and may clear their masses, so they must run
    // before the record frames and rows read `sides`.
    const GenericContactBody body1 =
        contact_body(bodies[handle1], handle1, multibody_joints, sides.side1, sides.solver_body1);
    const GenericContactBody body2 =
        contact_body(bodies[handle2], handle2, multibody_joints, sides.side2, sides.solver_body2);
    const std::size_t n1 = body1.dofs();
    const std::size_t n2 = body2.dofs();

    const std::size_t k = data.solver_contacts.size();
    // Grows only, zero-filled, to 6 (n1 + n2) entries per point; e.g. a 6-coordinate link against
    // an ordinary body (n2 = 0) with k = 2 points needs 72 entries from j.
    if (jacobians.size() < j + generic_point_room(n1, n2) * k) {
        jacobians.resize(j + generic_point_room(n1, n2) * k, Real(0));
    }
    const LaneVector3<float>& n = sides.direction;
    const LaneVector3<float> t1 = contact_tangent(n, sides.side1.linvel - sides.side2.linvel);

    for (std::size_t c = 0; c < contact_record_count(k); ++c) {
        GenericTwoBodyConstraint& record = at(records, c);
        GenericTwoBodyConstraintBuilder& builder = at(builders, c);
        TwoBodyConstraint& r = record.inner;
        set_record_frame(r, n, t1, sides.side1, sides.side2);
        r.solver_body1 = sides.solver_body1;
        r.solver_body2 = sides.solver_body2;
        r.manifold_index = manifold_index;
        // Recorded before the points fill their segments, which move j on.
        record.jacobian_start = j;
        builder.body1 = handle1;
        builder.body2 = handle2;

        // The plain terms stay for an ordinary side; each row's mass becomes
        // the sum of both sides' shares.
        generate_generic_points(r, c, data, sides, builder.inner.points, [&](TwoBodyContactElement<float>& e,
                                                                             const SolverContact& contact,
                                                                             const ContactPointSnapshot<float>&) {
            const LaneVector3<float> point = to_lanes(contact.point);
            const LaneVector3<float> r1 = point - sides.side1.world_com;
            const LaneVector3<float> r2 = point - sides.side2.world_com;
            const std::array<LaneVector3<float>, 3> dirs{n, t1, cross(n, t1)};
            for (std::size_t row = 0; row < 3; ++row) {
                const LaneVector3<float>& d = dirs[row];
                // Body 1's share is taken first, so in each row its segment precedes body 2's,
                // which is where the rows look for it at offset 2 * n1.
                const Real share1 = body1.share(d, cross(r1, d), r.inv_mass1,
                                                row == 0 ? e.angular1 : e.friction_angular1[row - 1], j, jacobians);
                // Body 2 is taken along -d with torque r2 x -d, since the rows push body 2 back;
                // the ordinary body's squared terms are unchanged by the sign.
                const Real share2 = body2.share(-d, cross(r2, -d), r.inv_mass2,
                                                row == 0 ? e.angular2 : e.friction_angular2[row - 1], j, jacobians);
                // Both shares feed one row mass; e.g. shares 0.5 and 0.25 are inverted together as
                // 0.75.
                const Real inv_lhs = guarded_inv(share1 + share2);
                if (row == 0) {
                    e.inv_lhs = inv_lhs;
                } else {
                    e.friction_lhs[row - 1] = inv_lhs;
                }
            }
        });
        record.dof_count1 = n1;
        record.dof_count2 = n2;
        // A set bit makes the solving calls build a generic side for that body, a clear bit a
        // rigid one.
        record.generic_mask = std::uint8_t((body1.generic() ? 1u : 0u) | (body2.generic() ? 2u : 0u));
    }
}

void GenericTwoBodyConstraint::update(const GenericTwoBodyConstraintBuilder& builder, const StepParameters& params,
                                      Real solved_time, std::span<const SolverBody> solver_bodies,
                                      const MultibodyJointSet& multibody_joints, GenericTwoBodyConstraint& record) {
    // A link side takes its link's current world pose; any other side reads the solver body at the
    // index stored by `generate`.
    const auto pose_of = [&](RigidBodyHandle handle, std::size_t solver_index) {
        if (const std::optional<GenericLinkRef> link = link_of(multibody_joints, handle)) {
            return link_at(multibody_joints, *link).world_pose;
        }
        return at(solver_bodies, solver_index).pose;
    };
    const Pose pose1 = pose_of(builder.body1, record.inner.solver_body1);
    const Pose pose2 = pose_of(builder.body2, record.inner.solver_body2);
    TwoBodyConstraint::update(builder.inner, params, solved_time, pose1, pose2, record.inner);
}

namespace {

GenericContactSide side_of(bool generic, std::size_t index, std::size_t n, const LaneVector3<float>& inv_mass,
                           float sign, std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    // A generic side steps n generalised velocities from `index`; a rigid one copies the solver
    // velocity at `index` and needs its inverse mass and sign.
    return generic ? GenericContactSide::generic(generic_velocities, index, n)
                   : GenericContactSide::rigid(velocities, index, inv_mass, sign);
}

}  // namespace

void GenericTwoBodyConstraint::warmstart(const std::vector<Real>& jacobians, std::span<SolverVelocity> velocities,
                                         std::span<Real> generic_velocities) const {
    if (inner.contact_count == 0) return;
    // Body 1 gets sign +1 and body 2 sign -1, so a rigid body 2 moves opposite to each row's
    // direction.
    GenericContactSide side1 = side_of(generic_mask & 1u, inner.solver_body1, dof_count1, inner.inv_mass1, 1,
                                       velocities, generic_velocities);
    GenericContactSide side2 = side_of(generic_mask & 2u, inner.solver_body2, dof_count2, inner.inv_mass2, -1,
                                       velocities, generic_velocities);
    GenericContactRows<const TwoBodyConstraint>{inner, jacobians, jacobian_start, dof_count1, dof_count2, &side1, side2}
        .warmstart();
    // Rigid sides worked on lane copies, which these commits write back; a generic side's commit
    // does nothing.
    side1.commit();
    side2.commit();
}

void GenericTwoBodyConstraint::solve(const std::vector<Real>& jacobians, std::span<SolverVelocity> velocities,
                                     std::span<Real> generic_velocities, bool solve_normal, bool solve_friction) {
    if (valid_count(inner) == 0) return;
    GenericContactSide side1 = side_of(generic_mask & 1u, inner.solver_body1, dof_count1, inner.inv_mass1, 1,
                                       velocities, generic_velocities);
    GenericContactSide side2 = side_of(generic_mask & 2u, inner.solver_body2, dof_count2, inner.inv_mass2, -1,
                                       velocities, generic_velocities);
    GenericContactRows<TwoBodyConstraint>{inner, jacobians, jacobian_start, dof_count1, dof_count2, &side1, side2}
        .solve(solve_normal, solve_friction);
    side1.commit();
    side2.commit();
}

}  // namespace corvane::dynamics
