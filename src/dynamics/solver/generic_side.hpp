#pragma once
// What the generic constraint kinds share about a multibody link side: which
// link a body is, and the link's run of the island's generalised velocities
// read and changed through a row's Jacobian segment (J, then M^-1 J).
#include "dynamics/data/arena_index.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace corvane::dynamics {

// A link of a multibody of the multibody joint set.
struct GenericLinkRef {
    ArenaIndex multibody;
    std::size_t link = 0;
};

// The link `handle` is, its multibody checked to exist ("No element at
// index").
std::optional<GenericLinkRef> link_of(const MultibodyJointSet& multibody_joints, RigidBodyHandle handle);

// The link record, its multibody and index checked.
const MultibodyLink& link_at(const MultibodyJointSet& multibody_joints, GenericLinkRef ref);

// n generalised velocities from `start`, changed in place.
class GenericRun {
public:
    GenericRun(std::span<Real> generic_velocities, std::size_t start, std::size_t n);

    std::size_t size() const { return n_; }
    // J . V, J the n entries at `j`; the segment's 2n entries must exist.
    Real along(const std::vector<Real>& jacobians, std::size_t j) const;
    // V += scale (M^-1 J), M^-1 J the n entries after J.
    void apply(const std::vector<Real>& jacobians, std::size_t j, Real scale);

private:
    Real* data_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace corvane::dynamics
