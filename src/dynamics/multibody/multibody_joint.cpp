/*
 * Turns a joint's unlocked axes into reduced coordinates and back into poses, velocities, Jacobian
 * columns and integration steps. Every routine walks the rates in one fixed order: free
 * translation axes x, y, z first, then all three rotation axes or the single free one. `ndofs`,
 * `relative_velocity`, `jacobian` and `integrate` must keep that order, or the rates and columns
 * fall out of step. `coordinates` holds translations in slots 0-2 and rotation amounts in slots
 * 3-5, and `joint_rotation` holds the rotation that `pose_in_parent` places between the two local
 * frames.
 */
#include "dynamics/multibody/multibody_joint.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <bit>
#include <cmath>

namespace corvane::dynamics {
namespace {

// True when bit `axis` is set; in `locked_axes` that locks the axis, in `limit_axes` and
// `motor_axes` it marks a limit or a motor.
bool has_axis(JointAxisBits bits, std::size_t axis) { return (bits >> axis) & 1u; }

Vector3 unit_axis(std::size_t i) { return Vector3::Unit(Eigen::Index(i)); }

// The rate at position k of the rates slice; too few rates stop the call.
Real rate(std::span<const Real> rates, std::size_t k) { return at(rates, k); }

}  // namespace

MultibodyJoint MultibodyJoint::with_axis_locks(JointAxisBits locked) {
    MultibodyJoint joint;
    joint.generic = GenericJoint::with_axis_locks(locked);
    return joint;
}

// Each set lock bit removes one coordinate, so locking x, y and z leaves only the rotational
// coordinates.
std::size_t MultibodyJoint::ndofs() const {
    const int locked = std::popcount(unsigned(generic.locked_axes));
    if (locked > int(kSpatialDim)) fail("Matrix slicing out of bounds.");
    return kSpatialDim - std::size_t(locked);
}

JointAngularFreedom MultibodyJoint::angular_freedom() const {
    // The rotation bits and the two high bits that name no axis.
    const unsigned shifted = unsigned(generic.locked_axes) >> 3;
    switch (std::popcount(shifted)) {
        case 0:
            return {3, 0};
        case 1:
            fail("not yet implemented");
        case 2:
            // With exactly two rotation bits set, the trailing ones name the free axis: 0b101
            // gives 1 (axis y), 0b110 gives 0 (axis x), 0b011 gives 2 (axis z).
            return {1, std::size_t(std::countr_one(shifted))};
        case 3:
            return {0, 0};
        default:
            fail("internal error: entered unreachable code");
    }
}

Pose MultibodyJoint::pose_in_parent() const {
    // The free translations are added after the joint rotation and local_frame2's inverse, so they
    // act along local_frame1's axes.
    Pose t = Pose{joint_rotation, Vector3::Zero()} * generic.local_frame2.inverse();
    for (std::size_t i = 0; i < 3; ++i) {
        if (!has_axis(generic.locked_axes, i)) t.translation[Eigen::Index(i)] += coordinates[i];
    }
    return generic.local_frame1 * t;
}

RigidBodyVelocity MultibodyJoint::relative_velocity(std::span<const Real> rates) const {
    RigidBodyVelocity v;
    std::size_t k = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (has_axis(generic.locked_axes, i)) continue;
        v.linear[Eigen::Index(i)] += rate(rates, k++);
    }
    const JointAngularFreedom free = angular_freedom();
    if (free.count == 3) {
        v.angular = Vector3(rate(rates, k), rate(rates, k + 1), rate(rates, k + 2));
    } else if (free.count == 1) {
        v.angular[Eigen::Index(free.axis)] = rate(rates, k);
    }
    return v;
}

// Each column is a joint-frame unit axis turned into world by `rotation`; `out` needs at least
// ndofs() columns.
void MultibodyJoint::jacobian(const Rotation& rotation, Eigen::Ref<Matrix6X> out) const {
    Eigen::Index k = 0;
    const auto column = [&]() -> Eigen::Index {
        if (k >= out.cols()) fail("Matrix slicing out of bounds.");
        return k++;
    };
    for (std::size_t i = 0; i < 3; ++i) {
        if (has_axis(generic.locked_axes, i)) continue;
        out.col(column()).head<3>() = rotate(rotation, unit_axis(i));
    }
    const JointAngularFreedom free = angular_freedom();
    if (free.count == 3) {
        for (std::size_t i = 0; i < 3; ++i) out.col(column()).tail<3>() = rotate(rotation, unit_axis(i));
    } else if (free.count == 1) {
        out.col(column()).tail<3>() = rotate(rotation, unit_axis(free.axis));
    }
}

std::size_t MultibodyJoint::integrate(Real dt, std::span<const Real> rates) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (has_axis(generic.locked_axes, i)) continue;
        coordinates[i] += rate(rates, k++) * dt;
    }
    const JointAngularFreedom free = angular_freedom();
    if (free.count == 3) {
        const Vector3 w = Vector3(rate(rates, k), rate(rates, k + 1), rate(rates, k + 2)) * dt;
        // exp(w / 2) as a unit quaternion, applied on the left.
        const Vector3 h = w / Real(2);
        const Real h2 = norm_squared(h);
        // A zero step leaves the rotation as it is; this also avoids dividing by n = 0.
        if (!(h2 <= 0)) {
            const Real n = std::sqrt(h2);
            const Vector3 s = h * std::sin(n) / n;
            joint_rotation = Rotation(std::cos(n), s.x(), s.y(), s.z()) * joint_rotation;
        }
        // These slots only sum the rotation steps; the three-axis pose comes from
        // `joint_rotation`.
        for (std::size_t i = 0; i < 3; ++i) coordinates[3 + i] += w[Eigen::Index(i)];
        k += 3;
    } else if (free.count == 1) {
        Real& angle = coordinates[3 + free.axis];
        angle += rate(rates, k) * dt;
        const Vector3 s = unit_axis(free.axis) * std::sin(angle / Real(2));
        // Rebuilt from the total angle each step, so an angle of pi gives the quaternion (0,
        // axis).
        joint_rotation = Rotation(std::cos(angle / Real(2)), s.x(), s.y(), s.z());
        k += 1;
    }
    // The number of rates used, so the caller can move on to the next joint's slice.
    return k;
}

std::size_t MultibodyJoint::internal_row_count() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kJointAxisCount; ++i) {
        if (has_axis(generic.locked_axes, i)) continue;
        // An axis with both a limit and a motor adds two rows; locked axes add none, whatever
        // their flags.
        n += has_axis(generic.limit_axes, i) ? 1 : 0;
        n += has_axis(generic.motor_axes, i) ? 1 : 0;
    }
    return n;
}

}  // namespace corvane::dynamics
