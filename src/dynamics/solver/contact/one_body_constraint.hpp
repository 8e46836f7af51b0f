#pragma once
// The contact constraint between a dynamic body and a side that dominates it
// (a fixed or kinematic body, no body at all, or a body of a higher dominance
// group): up to four points of one manifold. Body 1 is always the dominating
// side; only body 2's solver velocity changes, and body 1's motion enters as a
// known velocity.
#include "dynamics/body/rigid_body_motion.hpp"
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

struct OneBodyConstraintBuilder {
    std::array<ContactPointSnapshot<Real>, 4> points;
    // The fixed side's velocity and solver view (of which the update reads
    // the pose and the local centre of mass); at rest with the identity pose
    // when it has no body.
    RigidBodyVelocity fixed_velocity;
    SolverBody fixed_body;
};

struct OneBodyConstraint {
    using Lane = Real;
    static constexpr bool kTwoBody = false;

    std::array<OneBodyContactElement<Real>, 4> contact_rows;
    // The dynamic side's offset within the island.
    std::size_t solver_body2 = 0;
    std::size_t manifold_index = 0;
    // n, pointing from the dynamic side towards the fixed side.
    LaneVector3<Real> direction;
    LaneVector3<Real> tangent;
    LaneVector3<Real> inv_mass2;
    Real softness_factor = 0;
    Real friction_coefficient = 0;
    std::array<std::uint8_t, 4> point_ids{};
    std::uint8_t contact_count = 0;

    // Fills contact_record_count(k) builders and records for a manifold with k
    // solver contacts and a relative dominance other than 0.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold,
                         const RigidBodySet& bodies, std::span<OneBodyConstraintBuilder> builders,
                         std::span<OneBodyConstraint> records);

    // The start of a substep, `solved_time` into the step, with the dynamic
    // side at `pose2`; the fixed side moves on by its own velocity.
    static void update(const OneBodyConstraintBuilder& builder, const StepParameters& params, Real solved_time,
                       const Pose& pose2, OneBodyConstraint& record);

    void warmstart(std::span<SolverVelocity> velocities) const;
    void solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction);
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const;
    void remove_bias();
};

}  // namespace corvane::dynamics
