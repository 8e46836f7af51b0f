#pragma once
// The contact constraint between two dynamic bodies of equal dominance: up to
// four points of one manifold, both bodies' solver velocities changing. One
// record per four solver contacts of a manifold; its builder, at the same
// index, keeps the points for the substep updates.
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_element.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/lanes.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::dynamics {

class RigidBodySet;

struct TwoBodyConstraintBuilder {
    std::array<ContactPointSnapshot<Real>, 4> points;
};

struct TwoBodyConstraint {
    using Lane = Real;
    static constexpr bool kTwoBody = true;

    // The first `contact_count` are valid.
    std::array<TwoBodyContactElement<Real>, 4> contact_rows;
    // The bodies' offsets within the island: their solver velocities.
    std::size_t solver_body1 = 0;
    std::size_t solver_body2 = 0;
    // Position of the manifold in the island's manifold list.
    std::size_t manifold_index = 0;
    // n: the manifold's world normal negated.
    LaneVector3<Real> direction;
    // t1, unit and orthogonal to n.
    LaneVector3<Real> tangent;
    // Effective inverse masses per axis (0 on locked translations).
    LaneVector3<Real> inv_mass1;
    LaneVector3<Real> inv_mass2;
    // The contact spring's softness in this substep; 1 after bias removal.
    Real softness_factor = 0;
    // The friction coefficient of the record's last contact.
    Real friction_coefficient = 0;
    // Per valid element, the index of its point in the manifold.
    std::array<std::uint8_t, 4> point_ids{};
    std::uint8_t contact_count = 0;

    // Fills contact_record_count(k) builders and records for a manifold with k
    // solver contacts, from the bodies' current poses and velocities.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold,
                         const RigidBodySet& bodies, std::span<TwoBodyConstraintBuilder> builders,
                         std::span<TwoBodyConstraint> records);

    // The start of a substep, `solved_time` into the step, with the bodies at
    // `pose1` and `pose2`.
    static void update(const TwoBodyConstraintBuilder& builder, const StepParameters& params, Real solved_time,
                       const Pose& pose1, const Pose& pose2, TwoBodyConstraint& record);

    // Applies the current impulses to both bodies.
    void warmstart(std::span<SolverVelocity> velocities) const;

    // One Gauss-Seidel sweep: the normal rows, then the friction rows.
    void solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction);

    // Stores the impulses in the manifold's points.
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const;

    // Before a stabilisation pass: rigid rows without the position bias.
    void remove_bias();
};

}  // namespace corvane::dynamics
