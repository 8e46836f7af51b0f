#include "dynamics/solver/joint/joint_row_makers.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace corvane::dynamics {

JointMotorRows joint_motor_rows(const GenericJoint& joint, Real dt) {
    JointMotorRows rows{};
    // A coupled linear motor row reads the first coupled translation's motor,
    // motorised or not; a joint without motorised axes has no motor row.
    if (joint.motor_axes == 0) return rows;
    for (std::size_t axis = 0; axis < kJointAxisCount; ++axis) rows[axis] = joint.motors[axis].row_coefficients(dt);
    return rows;
}
namespace {

constexpr Real kInfinity = std::numeric_limits<Real>::infinity();
// Squared sine of the smallest angle between two axes that still gives a
// rotation axis.
constexpr Real kParallelAxesFloor = 1.4210855e-14f;

// The bounds of a limit at value x: the side whose limit is reached or passed
// may push without end, the other not at all.
void set_limit_bounds(JointAxisRow<Real>& row, Real x, Real min, Real max) {
    row.impulse_min = x <= min ? -kInfinity : Real(0);
    row.impulse_max = x >= max ? kInfinity : Real(0);
}

// bias_rate (how far x is outside [min, max]), signed towards the limit passed.
Real limit_rhs(const JointSpringConstants& spring, Real x, Real min, Real max) {
    return spring.bias_rate * (larger_of(Real(0), x - max) - larger_of(Real(0), min - x));
}

JointAxisRow<Real> limit_row(bool linear_row, const LaneVector3<Real>& direction, const LaneVector3<Real>& lever1,
                             const LaneVector3<Real>& lever2, const JointSpringConstants& spring, Real x, Real min,
                             Real max) {
    JointAxisRow<Real> row = spring_row(linear_row, direction, lever1, lever2, limit_rhs(spring, x, min, max), spring);
    set_limit_bounds(row, x, min, max);
    return row;
}

// A motor row asks for the axis velocity target_velocity - bias_rate e at the
// error e, softened per the motor's model, within plus and minus max_impulse.
JointAxisRow<Real> motor_row(bool linear_row, const LaneVector3<Real>& direction, const LaneVector3<Real>& lever1,
                             const LaneVector3<Real>& lever2, const MotorRowCoefficients& motor, Real spring_term,
                             Real target_velocity) {
    JointAxisRow<Real> row;
    row.linear_row = linear_row;
    if (linear_row) row.linear = direction;
    row.lever1 = lever1;
    row.lever2 = lever2;
    row.rhs_without_bias = spring_term - target_velocity;
    row.rhs = row.rhs_without_bias;
    row.impulse_min = -motor.max_impulse;
    row.impulse_max = motor.max_impulse;
    row.softness = motor.softness;
    row.compliance = motor.compliance;
    return row;
}

// bias_rate e, or 0 for a motor without a spring (which then drives the
// velocity only, even at an infinite error).
Real motor_spring_term(const MotorRowCoefficients& motor, Real error) {
    return motor.bias_rate != 0 ? motor.bias_rate * error : Real(0);
}

// The target velocity, cut so that one step from d moves the axis no further
// than the limits: the lower bound first.
Real limited_target_velocity(const MotorRowCoefficients& motor, const JointSpringConstants& spring, Real d,
                             std::optional<JointAxisLimits> limits) {
    Real v = motor.target_velocity;
    if (!limits) return v;
    const Real lo = (limits->min - d) * spring.inv_dt;
    const Real hi = (limits->max - d) * spring.inv_dt;
    return v < lo ? lo : (v > hi ? hi : v);
}

// The coupled translations as one: the direction p from frame 1's origin
// towards frame 2's within the coupled axes, its lever terms and its length.
struct CoupledTranslation {
    LaneVector3<Real> direction;
    LaneVector3<Real> lever1;
    LaneVector3<Real> lever2;
    Real distance = 0;
};

CoupledTranslation coupled_translation(const JointConstraintHelper<Real>& h, JointAxisBits coupled_axes) {
    CoupledTranslation c;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!(coupled_axes & (1u << i))) continue;
        const Real along = dot(h.frame1_axes[i], h.linear_error);
        c.direction += h.frame1_axes[i] * along;
        c.lever1 += h.lever1_axes[i] * along;
        c.lever2 += h.lever2_axes[i] * along;
    }
    c.distance = lane_sqrt(dot(c.direction, c.direction));
    const Real inv_distance = guarded_inv<AtInverseFloor::Inverted>(c.distance);
    c.direction = c.direction * inv_distance;
    c.lever1 = c.lever1 * inv_distance;
    c.lever2 = c.lever2 * inv_distance;
    return c;
}

// The first vector of an orthonormal basis completing the unit vector n.
Vector3 orthonormal_basis_first(const Vector3& n) {
    const Real sg = std::copysign(Real(1), n.z());
    const Real aa = Real(-1) / (sg + n.z());
    const Real bb = n.x() * n.y() * aa;
    return {Real(1) + sg * n.x() * n.x() * aa, sg * bb, -sg * n.x()};
}

}  // namespace

Real shortest_angle_difference(Real x) {
    const Real other = x - std::copysign(kTwoPi, x);
    return std::fabs(x) < std::fabs(other) ? x : other;
}

JointAxisRow<Real> linear_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                std::size_t axis, JointAxisLimits limits) {
    const LaneVector3<Real>& a = at(h.frame1_axes, axis);
    const Real d = dot(h.linear_error, a);
    return limit_row(true, a, h.lever1_axes[axis], h.lever2_axes[axis], spring, d, limits.min, limits.max);
}

JointAxisRow<Real> angular_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                 std::size_t rotation, JointAxisLimits limits) {
    const LaneVector3<Real>& direction = at(h.rotation_rate_axes, rotation);
    const Real sigma = h.relative_rotation.vec()[rotation];
    const Real s_min = std::sin(limits.min * Real(0.5));
    const Real s_max = std::sin(limits.max * Real(0.5));
    return limit_row(false, direction, direction, direction, spring, sigma, s_min, s_max);
}

JointAxisRow<Real> linear_motor(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                std::size_t axis, const MotorRowCoefficients& motor,
                                std::optional<JointAxisLimits> limits) {
    const LaneVector3<Real>& a = at(h.frame1_axes, axis);
    const Real d = dot(h.linear_error, a);
    return motor_row(true, a, h.lever1_axes[axis], h.lever2_axes[axis], motor,
                     motor_spring_term(motor, d - motor.target_position),
                     limited_target_velocity(motor, spring, d, limits));
}

JointAxisRow<Real> angular_motor(const JointConstraintHelper<Real>& h, std::size_t rotation,
                                 const MotorRowCoefficients& motor) {
    const LaneVector3<Real>& axis = at(h.frame1_axes, rotation);
    // sigma comes from a product of two unit f32 quaternions: a link folded back
    // by half a turn can round it one ulp beyond 1, where asin has no value.
    const Real sigma = clamped(h.relative_rotation.vec()[rotation], Real(-1), Real(1));
    const Real angle = Real(2) * std::asin(sigma);
    return motor_row(false, axis, axis, axis, motor,
                     motor_spring_term(motor, shortest_angle_difference(angle - motor.target_position)),
                     motor.target_velocity);
}

JointAxisRow<Real> coupled_linear_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                        JointAxisBits coupled_axes, JointAxisLimits limits) {
    const CoupledTranslation c = coupled_translation(h, coupled_axes);
    JointAxisRow<Real> row = spring_row(true, c.direction, c.lever1, c.lever2, Real(0), spring);
    // Without the bias the row only stops the distance growing past the
    // maximum within the step; the bias pulls it back once it has.
    row.rhs_without_bias = smaller_of(c.distance - limits.max, Real(0)) * spring.inv_dt;
    row.rhs = row.rhs_without_bias + spring.bias_rate * larger_of(c.distance - limits.max, Real(0));
    row.impulse_min = 0;
    row.impulse_max = kInfinity;
    return row;
}

JointAxisRow<Real> coupled_linear_motor(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                        JointAxisBits coupled_axes, const MotorRowCoefficients& motor,
                                        std::optional<JointAxisLimits> limits) {
    const CoupledTranslation c = coupled_translation(h, coupled_axes);
    return motor_row(true, c.direction, c.lever1, c.lever2, motor,
                     motor_spring_term(motor, c.distance - motor.target_position),
                     limited_target_velocity(motor, spring, c.distance, limits));
}

JointAxisRow<Real> coupled_angular_limit(const JointConstraintHelper<Real>& h, const JointSpringConstants& spring,
                                         JointAxisBits coupled_axes, JointAxisLimits limits) {
    const unsigned coupled_rotations = (coupled_axes >> 3) & 0x07u;
    if (std::popcount(coupled_rotations) != 2) fail("a coupled angular limit needs exactly two coupled rotations");
    const std::size_t free_rotation = static_cast<std::size_t>(std::countr_zero(~coupled_rotations & 0x07u));

    // The rotation taking frame 1's free axis onto frame 2's.
    Vector3 u1 = from_lanes(h.frame1_axes[free_rotation]);
    Vector3 u2 = from_lanes(h.frame2_axes[free_rotation]);
    const Real n1 = norm_squared(u1), n2 = norm_squared(u2);
    if (n1 > 0) u1 = u1 / std::sqrt(n1);
    if (n2 > 0) u2 = u2 / std::sqrt(n2);
    const Vector3 normal = cross(u1, u2);
    const Real sin_squared = norm_squared(normal);
    const Real cosine = dot(u1, u2);

    Real theta = 0;
    Vector3 direction;
    if (n1 > 0 && n2 > 0 && sin_squared > kParallelAxesFloor && cosine < 1 && cosine > -1) {
        direction = normal / std::sqrt(sin_squared);
        const Real half = std::acos(cosine) * Real(0.5);
        const Vector3 imaginary = direction * std::sin(half);
        theta = Real(2) * std::atan2(norm(imaginary), std::cos(half));
    } else {
        direction = orthonormal_basis_first(u1);
    }
    const LaneVector3<Real> d = to_lanes(direction);
    return limit_row(false, d, d, d, spring, theta, limits.min, limits.max);
}

}  // namespace corvane::dynamics
