/*
 * Builds one-body generic rows for a multibody link's joint, each acting on a single generalised
 * coordinate. multibody_joint_constraints walks the unlocked axes in order and writes a limit row,
 * a motor row, or both, for each. Every row takes a segment of 2·dof_count entries in the shared
 * Jacobian buffer at j, filled by unit_jacobian, and rows are stored in order from the start of
 * `rows`. j and the row count advance together, so the caller's j ends past the last segment.
 */
#include "dynamics/solver/joint/multibody_link_rows.hpp"

#include "math/debug_text.hpp"
#include "math/guarded_inverse.hpp"
#include "platform/failure.hpp"

#include <cmath>
#include <string>

namespace corvane::dynamics {
namespace {

bool has_axis(JointAxisBits bits, std::size_t axis) { return (bits >> axis) & 1u; }

// The row's Jacobian segment at j: the unit vector of the coordinate, then its
// product by the inverse constraint mass. Returns the row's inverse effective
// mass, the inverse of that product's entry at the coordinate (0 when it is
// (nearly) 0).
Real unit_jacobian(const Multibody& multibody, const MultibodyLink& link, std::size_t dof_id, std::size_t j,
                   std::vector<Real>& jacobians) {
    // Example: n 6, j 12, assembly_id 2, dof_id 1: the coordinate is 3 and the segment is entries
    // 12–23. Entries 15 and 21 become 1, entries 18–23 then become the inverse constraint mass
    // applied to that unit vector, and the result is the inverse of entry 21.
    const std::size_t n = multibody.dof_count;
    if (jacobians.size() < j + 2 * n) fail("Matrix slicing out of bounds.");
    const std::size_t coordinate = dof_id + link.assembly_id;
    if (coordinate >= n) fail("Matrix index out of bounds.");
    Eigen::Map<DVector> segment(jacobians.data() + j, Eigen::Index(2 * n));
    // setZero clears whatever the buffer held here, so the segment is exactly the unit vector
    // before the product.
    segment.setZero();
    segment[Eigen::Index(coordinate)] = 1;
    segment[Eigen::Index(coordinate + n)] = 1;
    multibody.apply_inv_constraint_mass(segment.tail(Eigen::Index(n)));
    return guarded_inv(segment[Eigen::Index(coordinate + n)]);
}

// Stores `row` at the insert position, which then moves on, and moves the
// Jacobian position past the row's segment.
void store_row(const JointGenericOneBodyConstraint& row, std::span<JointGenericOneBodyConstraint> rows,
               std::size_t& insert_at, std::size_t& j, std::size_t n) {
    at(rows, insert_at) = row;
    insert_at += 1;
    j += 2 * n;
}

JointGenericOneBodyConstraint unit_row(const Multibody& multibody, std::size_t j, Real inv_lhs,
                                       JointImpulseSlot slot) {
    JointGenericOneBodyConstraint row;
    row.impulse_slot = slot;
    row.solver_body2 = multibody.solver_offset;
    row.dof_count2 = multibody.dof_count;
    row.jacobian_start2 = j;
    // These rows belong to no impulse joint, which kNoJointIndex marks, and they start from zero
    // impulse.
    row.joint_index = kNoJointIndex;
    row.impulse = 0;
    row.inv_lhs = inv_lhs;
    return row;
}

// v clamped to [lo, hi]; inverted or NaN ends stop the call.
Real clamp_checked(Real v, Real lo, Real hi) {
    if (!(lo <= hi)) {
        std::string message = "min > max, or either was NaN. min = ";
        append_debug(message, lo);
        message += ", max = ";
        append_debug(message, hi);
        fail(std::move(message));
    }
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void unit_joint_limit_constraint(const StepParameters& params, const Multibody& multibody, const MultibodyLink& link,
                                 JointAxisLimits limits, Real value, std::size_t dof_id, std::size_t& j,
                                 std::vector<Real>& jacobians, std::span<JointGenericOneBodyConstraint> rows,
                                 std::size_t& insert_at) {
    const Real inv_lhs = unit_jacobian(multibody, link, dof_id, j, jacobians);
    JointGenericOneBodyConstraint row = unit_row(multibody, j, inv_lhs, JointImpulseSlot::limit(dof_id));
    // Only the crossed side may push; both bounds are 0 inside the limits.
    row.impulse_min = value < limits.min ? -kMaxReal : Real(0);
    // Example: limits [-1, 1] and value 1.5 give bounds [0, kMaxReal] and rhs 0.5 times the bias
    // rate; value -1.5 gives [-kMaxReal, 0] and rhs -0.5 times the bias rate; inside the limits
    // rhs is 0.
    row.impulse_max = limits.max < value ? kMaxReal : Real(0);
    row.rhs_without_bias = 0;
    row.rhs = (std::fmax(value - limits.max, Real(0)) - std::fmax(limits.min - value, Real(0))) *
              params.joint_bias_rate();
    row.softness = params.joint_softness();
    row.compliance = 0;
    store_row(row, rows, insert_at, j, multibody.dof_count);
}

void unit_joint_motor_constraint(const StepParameters& params, const Multibody& multibody, const MultibodyLink& link,
                                 const JointMotor& motor, Real value, std::optional<JointAxisLimits> limits,
                                 std::size_t dof_id, std::size_t& j, std::vector<Real>& jacobians,
                                 std::span<JointGenericOneBodyConstraint> rows, std::size_t& insert_at) {
    const Real inv_lhs = unit_jacobian(multibody, link, dof_id, j, jacobians);
    const MotorRowCoefficients c = motor.row_coefficients(params.dt);
    // With dt 0 the clamp range below becomes [0, 0] for finite limits, so a limited motor then
    // asks for no velocity.
    const Real inv_dt = params.dt == 0 ? Real(0) : Real(1) / params.dt;
    JointGenericOneBodyConstraint row = unit_row(multibody, j, inv_lhs, JointImpulseSlot::motor(dof_id));
    row.impulse_min = -c.max_impulse;
    row.impulse_max = c.max_impulse;
    Real target_velocity = c.target_velocity;
    if (limits) {
        // The target speed is capped so one step cannot carry the coordinate past a bound: dt
        // 0.01, limits [0, 1], value 0.98 and target 5 give the range [-98, 2] and target 2.
        target_velocity =
            clamp_checked(target_velocity, (limits->min - value) * inv_dt, (limits->max - value) * inv_dt);
    }
    // A motor without a spring drives the velocity only.
    const Real spring = c.bias_rate != 0 ? c.bias_rate * (value - c.target_position) : Real(0);
    // The spring term minus the target velocity, e.g. bias rate 10, value 0.5, target position 0.2
    // and target velocity 1 give 3 - 1 = 2; rhs adds no further bias.
    row.rhs_without_bias = spring - target_velocity;
    row.rhs = row.rhs_without_bias;
    row.softness = c.softness;
    row.compliance = c.compliance;
    store_row(row, rows, insert_at, j, multibody.dof_count);
}

std::size_t multibody_joint_constraints(const MultibodyJoint& joint, const StepParameters& params,
                                        const Multibody& multibody, const MultibodyLink& link, std::size_t& j,
                                        std::vector<Real>& jacobians, std::span<JointGenericOneBodyConstraint> rows) {
    const GenericJoint& g = joint.generic;
    std::size_t written = 0;
    // k counts only unlocked axes and is the dof id, so a joint with translations 0–2 locked gives
    // rotation axis 3 dof id 0.
    std::size_t k = 0;
    const auto limits_of = [&](std::size_t axis) {
        return JointAxisLimits{at(g.limits, axis).min, at(g.limits, axis).max};
    };
    for (std::size_t axis = 0; axis < kJointAxisCount; ++axis) {
        if (has_axis(g.locked_axes, axis)) continue;
        const bool limited = has_axis(g.limit_axes, axis);
        const bool motorised = has_axis(g.motor_axes, axis);
        const Real value = joint.coordinates[axis];
        const std::optional<JointAxisLimits> limits =
            limited ? std::optional<JointAxisLimits>(limits_of(axis)) : std::nullopt;
        const bool translation = axis < 3;
        // A translation's motor comes before its limit, a rotation's after.
        if (limited && !translation) {
            // A limit and a motor on the same axis share the dof id and coordinate, each with its
            // own Jacobian segment.
            unit_joint_limit_constraint(params, multibody, link, *limits, value, k, j, jacobians, rows, written);
        }
        if (motorised) {
            unit_joint_motor_constraint(params, multibody, link, g.motors[axis], value, limits, k, j, jacobians, rows,
                                        written);
        }
        if (limited && translation) {
            unit_joint_limit_constraint(params, multibody, link, *limits, value, k, j, jacobians, rows, written);
        }
        k += 1;
    }
    // written was also the insert position, so rows[0, written) hold this joint's rows.
    return written;
}

}  // namespace corvane::dynamics
