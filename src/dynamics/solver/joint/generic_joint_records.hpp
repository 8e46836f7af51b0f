#pragma once
// The rows of joint constraints in which at least one side is a multibody
// link. Such a side's velocity along the row is the dot product of a Jacobian
// over the multibody's coordinates with the multibody's run of the island
// solver's generalised velocities. Each side of a row owns a segment of 2N
// consecutive entries of its constraint set's Jacobian vector: the Jacobian J
// (N entries), then M^-1 J (N entries), so that applying an impulse needs no
// further solve. N is the multibody's coordinate count for a link side and 6
// for an ordinary body, whose solver velocity (linear, scaled angular) stands
// in for its coordinates. A two-body row's segments are side 1's then side
// 2's; a one-body row only has side 2's.
#include "dynamics/solver/joint/joint_rows.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <limits>
#include <vector>

namespace corvane::dynamics {

// The joint index of rows that belong to no impulse joint: a multibody's own
// limit and motor rows, whose impulses are never written back.
inline constexpr std::size_t kNoJointIndex = std::numeric_limits<std::size_t>::max();

struct JointGenericTwoBodyConstraint {
    JointImpulseSlot impulse_slot;
    // An ordinary side's solver velocity index; a link side's multibody
    // `solver_offset`.
    std::size_t solver_body1 = 0;
    std::size_t solver_body2 = 0;
    // Per side: N and the index of the segment's first entry.
    std::size_t dof_count1 = 0;
    std::size_t jacobian_start1 = 0;
    std::size_t dof_count2 = 0;
    std::size_t jacobian_start2 = 0;
    // The joint's edge index in the impulse-joint graph.
    std::size_t joint_index = 0;
    Real impulse_min = 0;
    Real impulse_max = 0;
    Real impulse = 0;
    Real inv_lhs = 0;
    Real rhs = 0;
    Real rhs_without_bias = 0;
    Real softness = 0;
    Real compliance = 0;
    // The side is an ordinary body.
    bool body1_rigid = false;
    bool body2_rigid = false;
};

// Side 2 is always a link.
struct JointGenericOneBodyConstraint {
    JointImpulseSlot impulse_slot;
    std::size_t solver_body2 = 0;
    std::size_t dof_count2 = 0;
    std::size_t jacobian_start2 = 0;
    std::size_t joint_index = 0;
    Real impulse_min = 0;
    Real impulse_max = 0;
    Real impulse = 0;
    Real inv_lhs = 0;
    Real rhs = 0;
    Real rhs_without_bias = 0;
    Real softness = 0;
    Real compliance = 0;
};

// Entries per segment of an ordinary body: J and M^-1 J over its six solver
// velocity components.
inline constexpr std::size_t kRigidSegmentLength = 12;

// The segment of an ordinary body for a row along the linear direction
// `linear` turning about the (unscaled) angular direction `angular`, at
// position j, which then moves past it:
//   J = (a, S l),  M^-1 J = (inv_mass a componentwise, S l),
// S the body's inverse-inertia square root, so that the row's velocity is
// a . linear + (S l) . angular of the solver velocity.
void fill_rigid_jacobians(const JointRowBody<Real>& body, const Vector3& linear, const Vector3& angular,
                          std::size_t& j, std::vector<Real>& jacobians);

}  // namespace corvane::dynamics
