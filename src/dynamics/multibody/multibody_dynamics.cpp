// A multibody's dynamics: link body velocities from the rates, the two mass
// matrices, the coordinate accelerations and the Jacobian rows of constraints.
//
// Link acceleration at zero coordinate accelerations (a_i), child i of p with
// anchor offset r (parent centre of mass to joint anchor), centre-of-mass
// offset c (anchor to link centre of mass), relative velocity v and body
// angular velocities w_p, w = w_p + v.ang:
//
//   a.lin = a_p.lin + a_p.ang x r + w_p x (w_p x r) + 2 w_p x v.lin
//           + a.ang x c + w x (w x c)
//   a.ang = a_p.ang + w_p x v.ang
//
// a_i is quadratic in the rates; its derivative by them, C_i, is carried down
// the tree the same way:
//
//   C.ang = C_p.ang + J_p.ang x v.ang + w_p x G.ang
//   C.lin = C_p.lin + C_p.ang x r + J_p.ang x (w_p x r) + w_p x (J_p.ang x r)
//           + 2 J_p.ang x v.lin + 2 w_p x G.lin
//           + C.ang x c + J.ang x (w x c) + w x (J.ang x c)
//
// (J_p the parent's Jacobian, G the joint's own axes on its columns, every
// product taken column by column). dt / 2 M_i C_i joins the dynamics mass
// matrix.
#include "dynamics/multibody/multibody.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "math/guarded_inverse.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <span>
#include <string>

namespace corvane::dynamics {
namespace {

// [a]x: the matrix of a x .
Matrix3 skew(const Vector3& a) {
    Matrix3 m;
    m << 0, -a.z(), a.y(), a.z(), 0, -a.x(), -a.y(), a.x(), 0;
    return m;
}

// What the dynamics read of a link body: per world axis its mass (1 /
// effective inverse mass, 0 where that is (nearly) 0), its world inertia and
// its angular velocity.
struct LinkInertia {
    Vector3 m;
    Matrix3 inertia;
    Vector3 w;
};

LinkInertia link_inertia(const RigidBody& body) {
    const Vector3& inv_mass = body.mprops.effective_inv_mass;
    return {{guarded_inv(inv_mass.x()), guarded_inv(inv_mass.y()), guarded_inv(inv_mass.z())},
            body.mprops.world_angular_inertia().to_matrix(),
            body.velocity.angular};
}

// The rates from a link's first coordinate on.
std::span<const Real> rates_from(const DVector& rates, std::size_t first) {
    if (Eigen::Index(first) > rates.size()) index_failure(first, std::size_t(rates.size()));
    return std::span<const Real>(rates.data(), std::size_t(rates.size())).subspan(first);
}

// Column-wise a x C.
void add_cross_left(Eigen::Ref<Matrix3X> out, const Vector3& a, const Eigen::Ref<const Matrix3X>& c) {
    for (Eigen::Index k = 0; k < c.cols(); ++k) out.col(k) += cross(a, Vector3(c.col(k)));
}

// Column-wise C x a.
void add_cross_right(Eigen::Ref<Matrix3X> out, const Eigen::Ref<const Matrix3X>& c, const Vector3& a) {
    for (Eigen::Index k = 0; k < c.cols(); ++k) out.col(k) += cross(Vector3(c.col(k)), a);
}

// Column-wise a x (C x b).
void add_cross_cross(Eigen::Ref<Matrix3X> out, const Vector3& a, const Eigen::Ref<const Matrix3X>& c,
                     const Vector3& b) {
    for (Eigen::Index k = 0; k < c.cols(); ++k) out.col(k) += cross(a, cross(Vector3(c.col(k)), b));
}

// Compacts `v`, solves its effective block with `lu` and expands it again.
void solve_compacted(const DofCompaction& compaction, const DenseLu& lu, Eigen::Ref<DVector> v) {
    compaction.compact_rows(v);
    const Eigen::Index e = Eigen::Index(compaction.effective_dim(std::size_t(v.size())));
    lu.solve_in_place(v.head(e));
    compaction.expand_rows(v);
}

// Largest change, relative in kinetic-energy measure, that the expansion of
// the velocity products may make to the accelerations.
constexpr Real kExpansionReach = 0.25f;

// Whether accelerations `expanded` differ from `plain` (the same forces
// without the expansion) by more than its reach, measured with `mass`.
bool beyond_expansion_reach(const Eigen::Ref<const DMatrix>& mass, const DVector& expanded, const DVector& plain) {
    const DVector change = expanded - plain;
    const Real change_sq = change.dot(mass * change);
    const Real plain_sq = plain.dot(mass * plain);
    return change_sq > (kExpansionReach * kExpansionReach) * plain_sq;
}

}  // namespace

void Multibody::update_dynamics(Real dt, RigidBodySet& bodies) {
    // Link body velocities, root first, each child from its parent's.
    {
        MultibodyLink& root = at(links, 0);
        const RigidBodyVelocity v = root.joint.relative_velocity(rates_from(velocities, root.assembly_id));
        root.relative_velocity = v;
        // The free root's linear rates move its joint anchor.
        bodies.index_mut_internal(root.body).velocity = {v.linear + cross(v.angular, root.com_offset), v.angular};
    }
    for (std::size_t i = 1; i < links.size(); ++i) {
        const std::size_t p = parent_of(i);
        MultibodyLink& link = links[i];
        const Rotation r = links[p].world_pose.rotation * link.joint.generic.local_frame1.rotation;
        const RigidBodyVelocity joint_v = link.joint.relative_velocity(rates_from(velocities, link.assembly_id));
        const RigidBodyVelocity v{rotate(r, joint_v.linear), rotate(r, joint_v.angular)};
        link.relative_velocity = v;

        const RigidBody& parent_body = bodies[links[p].body];
        const RigidBodyVelocity parent_v = parent_body.velocity;
        const Vector3 parent_com = parent_body.mprops.world_com;
        RigidBody& body = bodies.index_mut_internal(link.body);
        body.velocity.angular = parent_v.angular + v.angular;
        body.velocity.linear = ((parent_v.linear + cross(parent_v.angular, body.mprops.world_com - parent_com)) +
                                v.linear) +
                               cross(v.angular, link.com_offset);
    }

    if (dof_count == 0) return;
    const Eigen::Index n = Eigen::Index(dof_count);
    if (constraint_mass.rows() != n || constraint_mass.cols() != n) {
        constraint_mass = DMatrix::Zero(n, n);
        dynamics_mass = DMatrix::Zero(n, n);
    } else {
        constraint_mass.setZero();
        dynamics_mass.setZero();
    }
    dof_compaction.clear();

    const bool coriolis_shape_ok = coriolis_linear.size() == links.size() &&
                                   coriolis_angular.size() == links.size() &&
                                   (links.empty() || coriolis_linear[0].cols() == n);
    if (!coriolis_shape_ok) {
        coriolis_linear.assign(links.size(), Matrix3X::Zero(3, n));
        coriolis_angular.assign(links.size(), Matrix3X::Zero(3, n));
    }
    if (coriolis_scratch.cols() != n) coriolis_scratch = Matrix6X::Zero(6, n);

    std::size_t offset = 0;
    // The velocity products are taken at the substep's mean rates, half a
    // substep ahead of the current ones.
    const Real half_dt = dt / 2;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const MultibodyLink& link = links[i];
        const RigidBody& body = bodies[link.body];
        const auto [m, inertia, w] = link_inertia(body);

        if (offset != link.assembly_id) {
            fail_unequal("Internal error: contiguity assumption on assembly_id does not hold.", std::to_string(offset),
                         std::to_string(link.assembly_id));
        }
        const std::size_t nj = link.joint.ndofs();
        for (std::size_t c = offset; c < offset + nj; ++c) {
            if (link.joint.kinematic) {
                dof_compaction.remove(c);
            } else {
                dof_compaction.keep(c);
            }
        }
        offset += nj;

        const Matrix6X& jacobian = at(link_jacobians, i);
        if (jacobian.cols() != n) fail("gemm: dimensions mismatch for addition.");

        // Mass blocks: M0 = diag(m, I); the dynamics block also carries dt / 2
        // times the derivative of the gyroscopic torque w x I w by w,
        // [w]x I - [I w]x.
        Eigen::Matrix<Real, 6, 6> m0 = Eigen::Matrix<Real, 6, 6>::Zero();
        m0.topLeftCorner<3, 3>() = m.asDiagonal();
        m0.bottomRightCorner<3, 3>() = inertia;
        Eigen::Matrix<Real, 6, 6> mg = m0;
        mg.bottomRightCorner<3, 3>() += (skew(w) * inertia - skew(mat_mul(inertia, w))) * half_dt;
        constraint_mass.noalias() += jacobian.transpose() * (m0 * jacobian);
        dynamics_mass.noalias() += jacobian.transpose() * (mg * jacobian);

        Matrix3X& c_lin = coriolis_linear[i];
        Matrix3X& c_ang = coriolis_angular[i];
        const auto j_ang = jacobian.bottomRows<3>();
        if (i == 0) {
            c_lin.setZero();
            c_ang.setZero();
        } else {
            const std::size_t p = link.parent_index;
            if (coriolis_linear[p].cols() != c_lin.cols() || coriolis_angular[p].cols() != c_ang.cols()) {
                fail("Unable to copy from a matrix with a different shape.");
            }
            const Vector3 w_p = bodies[links[p].body].velocity.angular;
            const RigidBodyVelocity& v = link.relative_velocity;
            const Vector3& r = link.anchor_offset;
            const auto jp_ang = link_jacobians[p].bottomRows<3>();
            c_lin = coriolis_linear[p];
            c_ang = coriolis_angular[p];
            add_cross_right(c_lin, c_ang, r);
            add_cross_right(c_lin, jp_ang, cross(w_p, r) + v.linear * Real(2));
            add_cross_cross(c_lin, w_p, jp_ang, r);
            add_cross_right(c_ang, jp_ang, v.angular);
            if (!link.joint.kinematic) {
                const Rotation rot = links[p].world_pose.rotation * link.joint.generic.local_frame1.rotation;
                Matrix6X g = Matrix6X::Zero(6, Eigen::Index(nj));
                link.joint.jacobian(rot, g);
                const Eigen::Index first = Eigen::Index(link.assembly_id);
                const Eigen::Index cols = Eigen::Index(nj);
                Matrix3X twice_lin = g.topRows<3>() * Real(2);
                add_cross_left(c_lin.middleCols(first, cols), w_p, twice_lin);
                add_cross_left(c_ang.middleCols(first, cols), w_p, g.bottomRows<3>());
            }
        }
        const Vector3& c = link.com_offset;
        add_cross_right(c_lin, c_ang, c);
        add_cross_right(c_lin, j_ang, cross(w, c));
        add_cross_cross(c_lin, w, j_ang, c);

        for (int k = 0; k < 3; ++k) coriolis_scratch.row(k) = c_lin.row(k) * (m[k] * half_dt);
        coriolis_scratch.bottomRows<3>() = (inertia * c_ang) * half_dt;
        dynamics_mass.noalias() += jacobian.transpose() * coriolis_scratch;
    }

    if (damping.size() < n) index_failure(std::size_t(n) - 1, std::size_t(damping.size()));
    for (Eigen::Index k = 0; k < n; ++k) {
        constraint_mass(k, k) += damping[k] * dt;
        dynamics_mass(k, k) += damping[k] * dt;
    }

    dof_compaction.compact_columns(dynamics_mass);
    dof_compaction.compact_columns(constraint_mass);
    dof_compaction.compact_rows(dynamics_mass);
    dof_compaction.compact_rows(constraint_mass);

    const Eigen::Index e = Eigen::Index(dof_compaction.effective_dim(dof_count));
    dynamics_mass_lu.compute(dynamics_mass.topLeftCorner(e, e));
    constraint_mass_lu.compute(constraint_mass.topLeftCorner(e, e));
}

void Multibody::update_acceleration(const RigidBodySet& bodies) {
    if (dof_count == 0) return;
    accelerations.setZero();

    for (std::size_t i = 0; i < links.size(); ++i) {
        const MultibodyLink& link = links[i];
        const RigidBody& body = bodies[link.body];
        const auto [m, inertia, w] = link_inertia(body);

        RigidBodyVelocity a;
        if (i > 0) {
            const std::size_t p = link.parent_index;
            const RigidBodyVelocity a_p = at(link_accelerations, p);
            const Vector3 w_p = bodies[at(links, p).body].velocity.angular;
            const RigidBodyVelocity& v = link.relative_velocity;
            const Vector3& r = link.anchor_offset;
            a.linear = ((a_p.linear + cross(a_p.angular, r)) + cross(w_p, cross(w_p, r))) +
                       cross(w_p, v.linear) * Real(2);
            a.angular = a_p.angular + cross(w_p, v.angular);
        }
        const Vector3& c = link.com_offset;
        a.linear += cross(w, cross(w, c)) + cross(a.angular, c);
        at(link_accelerations, i) = a;

        Eigen::Matrix<Real, 6, 1> force;
        force.head<3>() = body.forces.force - m.cwiseProduct(a.linear);
        force.tail<3>() = (body.forces.torque - cross(w, mat_mul(inertia, w))) - mat_mul(inertia, a.angular);
        const Matrix6X& jacobian = at(link_jacobians, i);
        if (jacobian.cols() != accelerations.size()) fail("Gemv: dimensions mismatch.");
        accelerations.noalias() += jacobian.transpose() * force;
    }

    if (damping.size() != accelerations.size() || velocities.size() != accelerations.size()) {
        fail("Componentwise mul/div: mismatched matrix dimensions.");
    }
    accelerations -= damping.cwiseProduct(velocities);

    dof_compaction.compact_rows(accelerations);
    const Eigen::Index e = Eigen::Index(dof_compaction.effective_dim(dof_count));
    const DVector forces = accelerations.head(e);
    DVector expanded = forces;
    dynamics_mass_lu.solve_in_place(expanded);
    DVector plain = forces;
    constraint_mass_lu.solve_in_place(plain);
    const bool beyond = beyond_expansion_reach(constraint_mass.topLeftCorner(e, e), expanded, plain);
    accelerations.head(e) = beyond ? plain : expanded;
    dof_compaction.expand_rows(accelerations);
}

void Multibody::apply_inv_constraint_mass(Eigen::Ref<DVector> v) const {
    solve_compacted(dof_compaction, constraint_mass_lu, v);
}

std::pair<Real, Real> Multibody::fill_jacobians(std::size_t link_id, const Vector3& unit_force,
                                                const Vector3& unit_torque, std::size_t& j,
                                                std::vector<Real>& jacobians) const {
    const std::size_t n = dof_count;
    if (n == 0) return {0, 0};
    const MultibodyLink& link = at(links, link_id);
    if (jacobians.size() < j + 2 * n) fail("Matrix slicing out of bounds.");
    const Matrix6X& link_jacobian = at(link_jacobians, link.link_index);
    if (std::size_t(link_jacobian.cols()) != n) fail("Matrix multiplication output dimensions mismatch");

    Eigen::Map<DVector> row(jacobians.data() + j, Eigen::Index(n));
    Eigen::Map<DVector> inv_mass_row(jacobians.data() + j + n, Eigen::Index(n));
    Eigen::Matrix<Real, 6, 1> direction;
    direction.head<3>() = unit_force;
    direction.tail<3>() = unit_torque;
    row.noalias() = link_jacobian.transpose() * direction;
    inv_mass_row = row;
    apply_inv_constraint_mass(inv_mass_row);
    j += 2 * n;

    if (std::size_t(velocities.size()) < n) fail("Matrix slicing out of bounds.");
    return {row.dot(inv_mass_row), row.dot(velocities.head(Eigen::Index(n)))};
}

}  // namespace corvane::dynamics
