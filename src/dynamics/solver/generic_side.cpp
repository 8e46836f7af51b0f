/*
 * Resolves a rigid body to its multibody link, and wraps one multibody's slice of the island's
 * generalised velocities. Generic rows read that slice through J and change it through M^-1 J, and
 * every index or slice is range-checked, ending in a failure when out of range.
 */
#include "dynamics/solver/generic_side.hpp"

#include "platform/failure.hpp"

namespace corvane::dynamics {

std::optional<GenericLinkRef> link_of(const MultibodyJointSet& multibody_joints, RigidBodyHandle handle) {
    const MultibodyLinkRef* ref = multibody_joints.rigid_body_link(handle);
    if (!ref) return std::nullopt;
    // The lookup runs only for its check, so an index with no multibody fails here rather than
    // being returned.
    static_cast<void>(multibody_joints[ref->multibody]);
    return GenericLinkRef{ref->multibody, static_cast<std::size_t>(ref->link)};
}

const MultibodyLink& link_at(const MultibodyJointSet& multibody_joints, GenericLinkRef ref) {
    return at(multibody_joints[ref.multibody].links, ref.link);
}

GenericRun::GenericRun(std::span<Real> generic_velocities, std::size_t start, std::size_t n) {
    if (start > generic_velocities.size() || generic_velocities.size() - start < n) {
        fail("Matrix slicing out of bounds.");
    }
    data_ = generic_velocities.data() + start;
    n_ = n;
}

Real GenericRun::along(const std::vector<Real>& jacobians, std::size_t j) const {
    // Same overflow-free form as the constructor's check. With n 3, the segment from j must hold
    // six entries: J, then the M^-1 J that apply reads.
    if (j > jacobians.size() || jacobians.size() - j < 2 * n_) fail("Matrix slicing out of bounds.");
    Real sum = 0;
    for (std::size_t i = 0; i < n_; ++i) sum += jacobians[j + i] * data_[i];
    return sum;
}

void GenericRun::apply(const std::vector<Real>& jacobians, std::size_t j, Real scale) {
    if (j > jacobians.size() || jacobians.size() - j < 2 * n_) fail("Matrix slicing out of bounds.");
    for (std::size_t i = 0; i < n_; ++i) data_[i] += scale * jacobians[j + n_ + i];
}

}  // namespace corvane::dynamics
