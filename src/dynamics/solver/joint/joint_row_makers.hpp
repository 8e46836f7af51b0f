#pragma once
// The row makers of the joint kinds: one per kind of row (lock, limit, motor,
// coupled limit and motor) and the finishing step that gives a joint's rows
// their projected masses.
//
// A maker decides what a row asks of its axis, before the row meets its
// bodies: a `JointAxisRow`. `two_body_row` and `one_body_row` then turn it into
// the row of either form, so each kind of row is written once for both. In
// the one-body form the first body is not solved: its known velocity along the
// row, u1, is taken off both right-hand sides.
//
// Position errors are corrected by a stiff spring (the step parameters' joint
// frequency and damping ratio): a lock asks for the velocity -bias_rate d at an
// error d, softened by `joint_softness` times the row's inverse effective
// mass. Locks, limits and the finishing step exist over any lane type; the
// four-wide kinds only hold joints without limits or motors.
//
// Every row kind below states the position-level constraint C it comes from
// and its Jacobian; the velocity row is then u = dC/dt, written
//
//   u = J . (v2 - v1) + l2 . w2 - l1 . w1
//
// with v, w the bodies' linear and angular velocities, J the linear Jacobian
// and l1, l2 the angular ones (the row keeps A = S l, S the body's
// inverse-inertia square root). Its inverse effective mass, the one K of every
// joint row, is
//
//   K = J . ((m1 + m2) o J) + |A1|^2 + |A2|^2   (m the per-axis inverse masses)
//
// and is formed by the finishing step (`finalize_rows`) once the rows of a
// joint are known, which then softens and inverts it (`soften_and_invert`).
// A row that "asks u = x" has rhs = -x: the solve drives u + rhs to 0. Notation from the helper: a_i frame 1's axes, r1 and
// r2 the lever arms from each centre of mass to where the row acts, o1 and o2
// the frame origins, sigma = vec(conj(q1) q2) the vector part of frame 2's
// rotation relative to frame 1 (sigma_k = sin(theta_k / 2) about a_k alone)
// and R_k the direction with d sigma_k / dt = R_k . (w2 - w1).
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/solver/joint/joint_constraint_helper.hpp"
#include "dynamics/solver/joint/joint_rows.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/guarded_inverse.hpp"
#include "math/lanes.hpp"
#include "math/real.hpp"
#include "platform/failure.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace corvane::dynamics {

// The joint springs over one (sub)step, shared by every lock and limit row.
struct JointSpringConstants {
    Real dt = 0;
    // 1/dt, or 0 when dt is 0.
    Real inv_dt = 0;
    // 1/s: w / (2 zeta + dt w), w = 2 pi f.
    Real bias_rate = 0;
    Real softness = 0;

    static JointSpringConstants of(const StepParameters& params) {
        return {params.dt, params.inv_dt(), params.joint_bias_rate(), params.joint_softness()};
    }
};

// Each axis's motor row coefficients over a substep of `dt`; all zero for a
// joint without motorised axes, which has no motor row. Every substep of a
// step has the same length, so a joint's are taken once per step.
using JointMotorRows = std::array<MotorRowCoefficients, kJointAxisCount>;
JointMotorRows joint_motor_rows(const GenericJoint& joint, Real dt);

// One row of a joint before it meets its bodies.
template <class L>
struct JointAxisRow {
    // A linear row moves along `linear` with lever terms `lever1`, `lever2`;
    // an angular row turns about `lever1` = `lever2` and has no linear part.
    bool linear_row = true;
    LaneVector3<L> linear;
    LaneVector3<L> lever1;
    LaneVector3<L> lever2;
    L rhs{};
    L rhs_without_bias{};
    L impulse_min{};
    L impulse_max{};
    L softness{};
    L compliance{};
};

// A limit interval of one axis.
struct JointAxisLimits {
    Real min = 0;
    Real max = 0;
};

// The row asking for `rhs` with the joint spring's softness and the bounds of
// a lock.
template <class L>
JointAxisRow<L> spring_row(bool linear_row, const LaneVector3<L>& direction, const LaneVector3<L>& lever1,
                           const LaneVector3<L>& lever2, L rhs, const JointSpringConstants& spring) {
    JointAxisRow<L> row;
    row.linear_row = linear_row;
    if (linear_row) row.linear = direction;
    row.lever1 = lever1;
    row.lever2 = lever2;
    row.rhs = rhs;
    row.impulse_min = Lanes<L>::splat(-kLockImpulseBound);
    row.impulse_max = Lanes<L>::splat(kLockImpulseBound);
    row.softness = Lanes<L>::splat(spring.softness);
    return row;
}

// Translation `axis` (0 to 2) of frame 1 held:
//   C = a_i . (o2 - o1) = d = 0;  J = a_i, l1 = r1 x a_i, l2 = r2 x a_i;
//   the row asks u = -bias_rate d.
template <class L>
JointAxisRow<L> linear_lock(const JointConstraintHelper<L>& h, const JointSpringConstants& spring, std::size_t axis) {
    const LaneVector3<L>& a = at(h.frame1_axes, axis);
    const L d = dot(h.linear_error, a);
    return spring_row(true, a, h.lever1_axes[axis], h.lever2_axes[axis], Lanes<L>::splat(spring.bias_rate) * d, spring);
}

// Rotation `rotation` (0 to 2) held:
//   C = sigma_k = 0;  no linear part, l1 = l2 = R_k (so K = |S1 R_k|^2 + |S2 R_k|^2);
//   the row asks u = -bias_rate sigma_k.
template <class L>
JointAxisRow<L> angular_lock(const JointConstraintHelper<L>& h, const JointSpringConstants& spring,
                             std::size_t rotation) {
    const LaneVector3<L>& direction = at(h.rotation_rate_axes, rotation);
    const L sigma = h.relative_rotation.vec()[rotation];
    return spring_row(false, direction, direction, direction, Lanes<L>::splat(spring.bias_rate) * sigma, spring);
}

// The shorter way round: x or x -+ 2 pi, whichever is smaller in magnitude
// (a NaN stays NaN).
Real shortest_angle_difference(Real x);

// Translation `axis` kept within [limits.min, limits.max]:
//   C = d - max <= 0 and min - d <= 0, d = a_i . (o2 - o1);  Jacobian of the
//   linear lock; the row asks u = -bias_rate (how far d is outside), and only
//   the side reached or passed may push (inside, both bounds are 0).
JointAxisRow<Real> linear_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                std::size_t axis, JointAxisLimits limits);
// Rotation `rotation` kept within the limits, compared as sines of half angles:
//   C = sigma_k - sin(max / 2) <= 0 and sin(min / 2) - sigma_k <= 0;
//   Jacobian of the angular lock; bounds as the linear limit's.
JointAxisRow<Real> angular_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                 std::size_t rotation, JointAxisLimits limits);
// Translation `axis` driven towards the motor's target position and velocity:
//   no constraint but a spring-damper on d = a_i . (o2 - o1);  Jacobian of the
//   linear lock; the row asks u = v_target - bias_rate (d - d_target) within
//   +-max_impulse, softened per the motor's model. With limits, v_target never
//   carries the axis past them in one dt.
JointAxisRow<Real> linear_motor(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                std::size_t axis, const MotorRowCoefficients& motor,
                                std::optional<JointAxisLimits> limits);
// Rotation `rotation` driven about frame 1's axis towards the target angle:
//   a spring-damper on theta_k = 2 asin(sigma_k), its error from the target
//   taken the shorter way round;  no linear part, l1 = l2 = a_k (the motor
//   turns about frame 1's axis, not along R_k); u asked as for the linear motor.
JointAxisRow<Real> angular_motor(const JointConstraintHelper<Real>& h, std::size_t rotation,
                                 const MotorRowCoefficients& motor);
// The coupled translations as one distance, kept below the limits' maximum
// (the minimum is not used). With p = sum over the coupled axes of
// a_i (a_i . (o2 - o1)), the offset within them, and n = p / |p|:
//   C = |p| - max <= 0;  d|p|/dt = n . (v2 - v1) + ..., so J = n,
//   l1 = sum of (r1 x a_i)(a_i . p) / |p|, l2 likewise (r1 x n and r2 x n
//   where the coupled axes span n);  bounds [0, inf): the row only pulls.
// Below the maximum the row is speculative: without bias it asks
// u = (max - |p|) / dt, the speed that just closes the gap within the step,
// so it holds back only what would pass the maximum; past it the row asks
// u = -bias_rate (|p| - max) instead. At |p| = 0 the direction is undefined and the row
// is zero (n = 0, no inverse of |p|).
JointAxisRow<Real> coupled_linear_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                        JointAxisBits coupled_axes, JointAxisLimits limits);
// That distance driven by a motor: the spring-damper of the linear motor on
// |p| with the coupled limit's Jacobian (n, l1, l2).
JointAxisRow<Real> coupled_linear_motor(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                        JointAxisBits coupled_axes, const MotorRowCoefficients& motor,
                                        std::optional<JointAxisLimits> limits);
// With exactly two rotations coupled, the one free rotation f leaves a cone:
// the angle theta between frame 1's free axis u1 = a_f and frame 2's u2 is
// kept within the limits (a swing limit that ignores the twist about u2).
//   C = theta - max <= 0 and min - theta <= 0, theta = angle(u1, u2);
//   the rotation taking u1 onto u2 turns about n = (u1 x u2) / |u1 x u2|, and
//   d theta / dt = n . (w2 - w1): no linear part, l1 = l2 = n (so
//   K = |S1 n|^2 + |S2 n|^2); bounds as the other limits'.
// theta is taken as 2 atan2(|n sin(h)|, cos(h)) with h = acos(u1 . u2) / 2,
// which stays accurate near 0 and pi. With u1 and u2 (anti)parallel n is not
// defined: theta is 0 and n any unit vector perpendicular to u1.
JointAxisRow<Real> coupled_angular_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                         JointAxisBits coupled_axes, JointAxisLimits limits);

// The row between two dynamic bodies, written over `row`: angular terms
// scaled by each body's S, impulse and inv_lhs 0.
template <class L>
void write_two_body_row(JointTwoBodyRow<L>& row, const JointAxisRow<L>& r, JointImpulseSlot slot,
                        const LaneIndex<L>& joint_index, const JointRowBody<L>& body1, const JointRowBody<L>& body2) {
    row.impulse_slot = slot;
    row.solver_body1 = body1.solver_index;
    row.solver_body2 = body2.solver_index;
    row.joint_index = joint_index;
    row.impulse_min = r.impulse_min;
    row.impulse_max = r.impulse_max;
    row.impulse = L{};
    row.linear_jacobian = r.linear;
    row.angular1 = body1.sqrt_inv_inertia * r.lever1;
    row.angular2 = body2.sqrt_inv_inertia * r.lever2;
    row.inv_lhs = L{};
    row.rhs = r.rhs;
    row.rhs_without_bias = r.rhs_without_bias;
    row.compliance = r.compliance;
    row.softness = r.softness;
    row.inv_mass1 = body1.inv_mass;
    row.inv_mass2 = body2.inv_mass;
}

template <class L>
JointTwoBodyRow<L> two_body_row(const JointAxisRow<L>& r, JointImpulseSlot slot, const LaneIndex<L>& joint_index,
                                const JointRowBody<L>& body1, const JointRowBody<L>& body2) {
    JointTwoBodyRow<L> row;
    write_two_body_row(row, r, slot, joint_index, body1, body2);
    return row;
}

// The row of the dynamic body alone, written over `row`, the fixed side's
// velocity along the row (u1 = a . v1 + l1 . w1, or a . w1 for an angular
// row) taken off the right-hand sides.
template <class L>
void write_one_body_row(JointOneBodyRow<L>& row, const JointAxisRow<L>& r, JointImpulseSlot slot,
                        const LaneIndex<L>& joint_index, const JointFixedSide<L>& fixed, const JointRowBody<L>& body2) {
    const L u1 = r.linear_row ? dot(r.linear, fixed.linvel) + dot(r.lever1, fixed.angvel) : dot(r.lever1, fixed.angvel);
    row.impulse_slot = slot;
    row.solver_body2 = body2.solver_index;
    row.joint_index = joint_index;
    row.impulse_min = r.impulse_min;
    row.impulse_max = r.impulse_max;
    row.impulse = L{};
    row.linear_jacobian = r.linear;
    row.angular2 = body2.sqrt_inv_inertia * r.lever2;
    row.inv_lhs = L{};
    row.softness = r.softness;
    row.compliance = r.compliance;
    row.rhs = r.rhs - u1;
    row.rhs_without_bias = r.rhs_without_bias - u1;
    row.inv_mass2 = body2.inv_mass;
}

template <class L>
JointOneBodyRow<L> one_body_row(const JointAxisRow<L>& r, JointImpulseSlot slot, const LaneIndex<L>& joint_index,
                                const JointFixedSide<L>& fixed, const JointRowBody<L>& body2) {
    JointOneBodyRow<L> row;
    write_one_body_row(row, r, slot, joint_index, fixed, body2);
    return row;
}

// Whether a row has the bounds of a lock in every lane.
template <class Row>
bool is_lock_row(const Row& row) {
    using L = decltype(row.impulse_min);
    return all_lanes(eq(row.impulse_min, Lanes<L>::splat(-kLockImpulseBound))) &&
           all_lanes(eq(row.impulse_max, Lanes<L>::splat(kLockImpulseBound)));
}

// What the finishing step reads of the two row forms: the metric m (the
// first row's inverse masses), the product of two rows in that metric and
// the removal of one row's direction from another.
template <class L>
RowVector3<L> finishing_metric(const JointTwoBodyRow<L>& first) {
    return first.inv_mass1 + first.inv_mass2;
}
template <class L>
RowVector3<L> finishing_metric(const JointOneBodyRow<L>& first) {
    return first.inv_mass2;
}

// a . b in the metric, m_jb = m o (b's linear Jacobian).
template <class L>
L metric_dot(const JointTwoBodyRow<L>& a, const JointTwoBodyRow<L>& b, const RowVector3<L>& m_jb) {
    return (dot(a.linear_jacobian, m_jb) + dot(a.angular1, b.angular1)) + dot(a.angular2, b.angular2);
}
template <class L>
L metric_dot(const JointOneBodyRow<L>& a, const JointOneBodyRow<L>& b, const RowVector3<L>& m_jb) {
    return dot(a.linear_jacobian, m_jb) + dot(a.angular2, b.angular2);
}

template <class L>
void subtract_jacobians(JointTwoBodyRow<L>& a, const JointTwoBodyRow<L>& b, L coef) {
    a.linear_jacobian -= b.linear_jacobian * coef;
    a.angular1 -= b.angular1 * coef;
    a.angular2 -= b.angular2 * coef;
}
template <class L>
void subtract_jacobians(JointOneBodyRow<L>& a, const JointOneBodyRow<L>& b, L coef) {
    a.linear_jacobian -= b.linear_jacobian * coef;
    a.angular2 -= b.angular2 * coef;
}

// A row's softness is relative to its inverse effective mass K: made absolute
// (compliance += softness K), the row's step is inv_lhs = 1 / (K + compliance),
// a spring of compliance c solved implicitly. Shared by every joint row kind,
// multibody sides included.
template <class Row, class L>
void soften_and_invert(Row& row, L k) {
    row.compliance = row.softness * k + row.compliance;
    row.inv_lhs = guarded_inv<AtInverseFloor::Inverted>(k + row.compliance);
}

// The finishing step over the rows of one joint, in build order. Each row gets
// K (the header's, with m the first row's inverse masses and no A1 for
// one-body rows), then `soften_and_invert`. A lock row then takes its direction
// out of every later row (modified Gram-Schmidt in the metric m), so a joint's
// locks do not fight each other.
template <class Row>
void finalize_rows(std::span<Row> rows) {
    if (rows.empty()) return;
    using L = decltype(rows[0].inv_lhs);
    const RowVector3<L> m = finishing_metric(rows[0]);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        Row& rj = rows[j];
        const RowVector3<L> m_jacobian = component_mul(m, rj.linear_jacobian);
        const L k = metric_dot(rj, rj, m_jacobian);
        soften_and_invert(rj, k);
        if (!is_lock_row(rj)) continue;
        const L inv_k = guarded_inv<AtInverseFloor::Inverted>(k);
        for (std::size_t i = j + 1; i < rows.size(); ++i) {
            Row& ri = rows[i];
            const L coef = metric_dot(ri, rj, m_jacobian) * inv_k;
            subtract_jacobians(ri, rj, coef);
            ri.rhs_without_bias = ri.rhs_without_bias - coef * rj.rhs_without_bias;
            ri.rhs = ri.rhs - coef * rj.rhs;
        }
    }
}

template <class L>
void finalize_joint_rows(std::span<JointTwoBodyRow<L>> rows) {
    finalize_rows(rows);
}

template <class L>
void finalize_joint_rows_one_body(std::span<JointOneBodyRow<L>> rows) {
    finalize_rows(rows);
}

}  // namespace corvane::dynamics
