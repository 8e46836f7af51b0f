#pragma once
// The joint of one multibody link: its unlocked axes are the link's
// coordinates relative to its parent link. The free translations come first
// (x, y, z of the joint frame on the parent), then the free rotations: all
// three (a rotation vector, with the joint's rotation integrated
// incrementally), one (the angle about that axis), or none. Two free rotations
// are not supported.
#include "dynamics/body/rigid_body_motion.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/multibody/dense_lu.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace corvane::dynamics {

// Coordinates of a free joint, and the rows of a link's Jacobian.
inline constexpr std::size_t kSpatialDim = 6;

// The free rotations of a joint, read from the bits of its locked byte above
// the translations.
struct JointAngularFreedom {
    // 0, 1 or 3.
    std::size_t count = 0;
    // The free axis (0 = x, 1 = y, 2 = z) when one is free.
    std::size_t axis = 0;
};

struct MultibodyJoint {
    // The rotation the free angular coordinates produce.
    Rotation joint_rotation = Rotation::Identity();
    GenericJoint generic;
    // Per axis: translations along x, y, z, then the rotation coordinates.
    std::array<Real, kJointAxisCount> coordinates{};
    // Driven from outside: out of the factorised mass matrices, no
    // Jacobian-derivative terms.
    bool kinematic = false;

    // A joint with the given locked axes and frames at the identity.
    static MultibodyJoint with_axis_locks(JointAxisBits locked);

    // The joint's coordinate count, 6 minus the locked bits.
    std::size_t ndofs() const;

    // Stops on two free rotations ("not yet implemented") and on more than
    // three set bits above the translations.
    JointAngularFreedom angular_freedom() const;

    // The link's pose in its parent link's frame: frame 1, then the
    // translation coordinates, the joint rotation and frame 2 inverted.
    Pose pose_in_parent() const;

    // The link's velocity relative to its parent, in the joint frame, from
    // the coordinate rates starting at the link's first coordinate.
    RigidBodyVelocity relative_velocity(std::span<const Real> rates) const;

    // The joint's columns of the link Jacobian, axes turned by `rotation`:
    // translations in rows 0-2, rotations in rows 3-5. `out` (6 x ndofs) is
    // zeroed by the caller.
    void jacobian(const Rotation& rotation, Eigen::Ref<Matrix6X> out) const;

    // Advances the coordinates over dt with the rates from the link's first
    // coordinate on; returns the number of rates consumed.
    std::size_t integrate(Real dt, std::span<const Real> rates);

    // The limit and motor rows the joint adds to the solver: one per limit
    // bit and one per motor bit of each unlocked axis.
    std::size_t internal_row_count() const;
};

}  // namespace corvane::dynamics
