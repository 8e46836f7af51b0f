#pragma once
// The rows of one contact point, and what a contact record keeps of its point
// between generation and the substep updates. Written over the lane type: the
// scalar kinds use `float`, the four-wide kinds `Simd4f`, one manifold per
// lane.
//
// n is the record's direction, t1 its tangent and t2 = n x t1; r1, r2 run from
// each body's centre of mass to the contact point; W1, W2 are the bodies'
// effective world inverse-inertia square roots. Angular terms are kept in the
// solver's scaled space, so dot(term, solver angular velocity) is the velocity
// along the row and term * impulse is the angular velocity change.
#include "dynamics/solver/contact/contact_lanes.hpp"
#include "math/lanes.hpp"

#include <array>
#include <cstddef>
#include <type_traits>

namespace corvane::dynamics {

// Contact points per record: a manifold with k solver contacts gives
// ceil(k / 4) records.
inline constexpr std::size_t kMaxContactsPerRecord = 4;

constexpr std::size_t contact_record_count(std::size_t solver_contacts) {
    return (solver_contacts + kMaxContactsPerRecord - 1) / kMaxContactsPerRecord;
}

// The body 1 terms of a point's rows, present when body 1's velocity
// changes: W1 (r1 x n), and W1 (r1 x t_j) for t1, t2.
template <class L>
struct Body1RowTerms {
    LaneVector3<L> angular1;
    std::array<LaneVector3<L>, 2> friction_angular1;
};
struct NoBody1RowTerms {};

// The rows of one contact point: with the body 1 terms in the two-body
// kinds, without them in the one-body kinds, whose body 1 is fixed.
template <class L, bool kTwoBody>
struct ContactElement : std::conditional_t<kTwoBody, Body1RowTerms<L>, NoBody1RowTerms> {
    // W2 (r2 x -n).
    LaneVector3<L> angular2;
    // Normal right-hand side used by the solve, and without the position bias
    // (m/s).
    L rhs{};
    L rhs_without_bias{};
    // Current normal impulse, and the sum of the finished substeps' impulses.
    L normal_impulse{};
    L normal_impulse_sum{};
    // Inverse effective mass of the normal row.
    L inv_lhs{};
    // W2 (r2 x -t_j) for t1, t2.
    std::array<LaneVector3<L>, 2> friction_angular2;
    std::array<L, 2> friction_rhs{};
    std::array<L, 2> friction_rhs_without_bias{};
    std::array<L, 2> friction_impulse{};
    std::array<L, 2> friction_impulse_sum{};
    // Effective masses of the friction pair, not inverted: along t1, along t2,
    // and their coupling.
    std::array<L, 3> friction_lhs{};
};

template <class L>
using TwoBodyContactElement = ContactElement<L, true>;
template <class L>
using OneBodyContactElement = ContactElement<L, false>;

// A contact point as generation saw it; each substep's update moves the
// points with the bodies and recomputes the right-hand sides from them.
template <class L>
struct ContactPointSnapshot {
    // The solver contact's surface velocity (turned to the record's
    // orientation in the one-body kinds).
    LaneVector3<L> tangent_velocity;
    // The contact point in body 1's and in body 2's frame.
    LaneVector3<L> local_point1;
    LaneVector3<L> local_point2;
    // The solver contact's separation (m).
    L dist{};
    // The restitution and fixed-side velocity terms of the normal row (m/s).
    L normal_rhs{};
};

}  // namespace corvane::dynamics
