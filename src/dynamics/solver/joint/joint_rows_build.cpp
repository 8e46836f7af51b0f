/*
 * Counts and writes the solver rows of one generic joint for the scalar two-body and one-body
 * kinds. RowMasks works out from the joint's masks which axes still need a motor or limit row once
 * locked axes are dropped, and which axis keys each coupled group's single motor and limit.
 * joint_row_count and build_joint_rows both read those masks, so the count reserved when a builder
 * is generated equals what each substep later writes. The Sides policy decides how a row is stored
 * and finished.
 */
#include "dynamics/solver/joint/joint_rows_build.hpp"

#include <bit>
#include <optional>

namespace corvane::dynamics {
namespace {

// A joint's axis masks as its rows read them.
struct RowMasks {
    JointAxisBits locked;
    // Motorised and limited axes that are not locked.
    JointAxisBits motors;
    JointAxisBits limits;
    JointAxisBits coupled;
    // The first coupled translation and the first coupled rotation (axis
    // numbers), whose limits and motor speak for the coupled group.
    std::size_t first_coupled_translation;
    std::size_t first_coupled_rotation;

    // Axes 0–2 are translations and 3–5 rotations, as the build loops index them. When a group has
    // no coupled axes its mask is 0 and countr_zero returns the bit width of unsigned, an axis
    // number `has` rejects, so the coupled queries are then false; e.g. coupled 0b110000 gives
    // first_coupled_rotation 4 and no usable first translation.
    explicit RowMasks(const GenericJoint& joint)
        : locked(joint.locked_axes),
          motors(JointAxisBits(joint.motor_axes & ~joint.locked_axes)),
          limits(JointAxisBits(joint.limit_axes & ~joint.locked_axes)),
          coupled(joint.coupled_axes),
          first_coupled_translation(std::size_t(std::countr_zero(unsigned(coupled & kAxesLin)))),
          first_coupled_rotation(std::size_t(std::countr_zero(unsigned(coupled & kAxesAng)))) {}

    // The axis < 6 test comes first, so an out-of-range first-coupled number never shifts the mask
    // by its width or more.
    static bool has(unsigned mask, std::size_t axis) { return axis < 6 && (mask >> axis) & 1u; }

    // The two-body kind keys the coupled motor on any coupled motorised
    // translation, the one-body kind on the first coupled translation's motor.
    bool coupled_linear_motor(JointRowSides sides) const {
        if (sides == JointRowSides::TwoBodies) return (motors & coupled & kAxesLin) != 0;
        return (coupled & kAxesLin) != 0 && has(motors, first_coupled_translation);
    }
    // Coupled rotations get only this shared limit: a motor on a coupled rotation is neither a
    // free motor nor the coupled linear motor, so it gives no row.
    bool coupled_angular_limit() const { return (coupled & kAxesAng) != 0 && has(limits, first_coupled_rotation); }
    bool coupled_linear_limit() const { return (coupled & kAxesLin) != 0 && has(limits, first_coupled_translation); }
};

std::optional<JointAxisLimits> limits_if(const GenericJoint& joint, const RowMasks& masks, std::size_t axis) {
    if (!RowMasks::has(masks.limits, axis)) return std::nullopt;
    return JointAxisLimits{joint.limits[axis].min, joint.limits[axis].max};
}

JointAxisLimits limits_of(const GenericJoint& joint, std::size_t axis) {
    const JointLimits& limits = at(joint.limits, axis);
    return {limits.min, limits.max};
}

}  // namespace

std::size_t joint_row_count(const GenericJoint& joint, JointRowSides sides) {
    const RowMasks m(joint);
    // Clearing the coupled bits leaves the axes with rows of their own. Locked axes count whether
    // coupled or not, as the build writes a lock for each. Example: locked 0b000111, motors
    // 0b001001, limits 0b001000, nothing coupled: the axis-0 motor is dropped as locked, giving 1
    // motor + 3 locks + 1 limit = 5 rows.
    const unsigned uncoupled = ~unsigned(m.coupled) & 0x3Fu;
    return std::size_t(std::popcount(m.motors & uncoupled)) + (m.coupled_linear_motor(sides) ? 1 : 0) +
           std::size_t(std::popcount(unsigned(m.locked))) + std::size_t(std::popcount(m.limits & uncoupled)) +
           (m.coupled_angular_limit() ? 1 : 0) + (m.coupled_linear_limit() ? 1 : 0);
}

template <class Sides>
std::size_t build_joint_rows(const JointSpringConstants& spring, const JointMotorRows& motors,
                             std::size_t joint_index, const Sides& sides, const LanePose<Real>& frame1,
                             const LanePose<Real>& frame2, const GenericJoint& joint,
                             std::span<typename Sides::Row> out) {
    const RowMasks m(joint);
    const unsigned uncoupled = ~unsigned(m.coupled) & 0x3Fu;
    const unsigned free_motors = m.motors & uncoupled, free_limits = m.limits & uncoupled;
    const bool angular_rows = ((m.locked | free_limits) & kAxesAng) != 0;
    const bool angular_motors = (free_motors & kAxesAng) != 0;
    // The helper is asked only for what the rows below read: rotation rates for angular locks and
    // free angular limits, the relative rotation for free angular motors, and the second frame's
    // axes for a coupled angular limit.
    const unsigned parts = (angular_rows ? kHelperRotationRates : 0u) |
                           (angular_motors ? kHelperRelativeRotation : 0u) |
                           (m.coupled_angular_limit() ? kHelperFrame2Axes : 0u);
    const JointConstraintHelper<Real> helper(frame1, frame2, sides.world_com1(), sides.body2.world_com, m.locked,
                                             parts);
    const auto motor = [&](std::size_t axis) -> const MotorRowCoefficients& { return at(motors, axis); };

    std::size_t n = 0;
    const auto put = [&](const JointAxisRow<Real>& row, JointImpulseSlot slot) {
        sides.write(at(out, n), row, slot, joint_index);
        ++n;
    };

    for (std::size_t k = 0; k < 3; ++k) {
        if (RowMasks::has(free_motors, 3 + k)) put(angular_motor(helper, k, motor(3 + k)), JointImpulseSlot::motor(3 + k));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (RowMasks::has(free_motors, i)) {
            put(linear_motor(helper, spring, i, motor(i), limits_if(joint, m, i)), JointImpulseSlot::motor(i));
        }
    }
    // The whole coupled group uses the first coupled translation's coefficients, limits and
    // impulse slot; in the two-body kind that axis need not itself be motorised.
    if (m.coupled_linear_motor(Sides::kSides)) {
        const std::size_t f = m.first_coupled_translation;
        put(coupled_linear_motor(helper, spring, m.coupled, motor(f), limits_if(joint, m, f)),
            JointImpulseSlot::motor(f));
    }
    Sides::finalize(out.first(n));

    const std::size_t first_lock = n;
    for (std::size_t k = 0; k < 3; ++k) {
        if (RowMasks::has(m.locked, 3 + k)) put(angular_lock(helper, spring, k), JointImpulseSlot::locked(3 + k));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (RowMasks::has(m.locked, i)) put(linear_lock(helper, spring, i), JointImpulseSlot::locked(i));
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (RowMasks::has(free_limits, 3 + k)) {
            put(angular_limit(helper, spring, k, limits_of(joint, 3 + k)), JointImpulseSlot::limit(3 + k));
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (RowMasks::has(free_limits, i)) put(linear_limit(helper, spring, i, limits_of(joint, i)), JointImpulseSlot::limit(i));
    }
    // The lowest coupled rotation (axis 3–5) supplies the bounds and impulse slot, e.g. coupled
    // 0b110000 uses axis 4.
    if (m.coupled_angular_limit()) {
        const std::size_t g = m.first_coupled_rotation;
        put(coupled_angular_limit(helper, spring, m.coupled, limits_of(joint, g)), JointImpulseSlot::limit(g));
    }
    if (m.coupled_linear_limit()) {
        const std::size_t f = m.first_coupled_translation;
        put(coupled_linear_limit(helper, spring, m.coupled, limits_of(joint, f)), JointImpulseSlot::limit(f));
    }
    Sides::finalize(out.subspan(first_lock, n - first_lock));
    return n;
}

// The template is defined only in this file, so these two scalar instantiations are all that other
// files can call; another Sides type needs its own line here.
template std::size_t build_joint_rows<TwoBodySides<Real>>(const JointSpringConstants&, const JointMotorRows&,
                                                          std::size_t, const TwoBodySides<Real>&,
                                                          const LanePose<Real>&, const LanePose<Real>&,
                                                          const GenericJoint&, std::span<JointTwoBodyConstraint>);
template std::size_t build_joint_rows<OneBodySides<Real>>(const JointSpringConstants&, const JointMotorRows&,
                                                          std::size_t, const OneBodySides<Real>&,
                                                          const LanePose<Real>&, const LanePose<Real>&,
                                                          const GenericJoint&, std::span<JointOneBodyConstraint>);

}  // namespace corvane::dynamics
