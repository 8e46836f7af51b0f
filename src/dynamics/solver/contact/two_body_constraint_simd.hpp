#pragma once
// Four two-body contact constraints side by side, one manifold per lane: the
// four-wide form of `TwoBodyConstraint`. The four manifolds of a group have
// the same number of solver contacts and share no dynamic body, so the lanes
// share one contact count and never write one body's velocity twice.
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/contact/contact_element.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/lanes.hpp"
#include "math/real.hpp"
#include "math/simd4.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::dynamics {

class RigidBodySet;

struct TwoBodyConstraintBuilderSimd {
    std::array<ContactPointSnapshot<Simd4f>, 4> points;
};

struct TwoBodyConstraintSimd {
    using Lane = Simd4f;
    static constexpr bool kTwoBody = true;

    std::array<TwoBodyContactElement<Simd4f>, 4> contact_rows;
    // Per lane.
    std::array<std::size_t, 4> solver_body1{};
    std::array<std::size_t, 4> solver_body2{};
    std::array<std::size_t, 4> manifold_index{};
    LaneVector3<Simd4f> direction;
    LaneVector3<Simd4f> tangent;
    LaneVector3<Simd4f> inv_mass1;
    LaneVector3<Simd4f> inv_mass2;
    Simd4f softness_factor;
    Simd4f friction_coefficient;
    // point_ids[element][lane].
    std::array<std::array<std::uint8_t, 4>, 4> point_ids{};
    // Shared by the four lanes.
    std::uint8_t contact_count = 0;

    // Fills contact_record_count(k) builders and records for a group, k being
    // lane 0's solver-contact count; every other lane needs at least k.
    static void generate(const std::array<std::size_t, 4>& manifold_indices,
                         const std::array<const ContactManifold*, 4>& manifolds, const RigidBodySet& bodies,
                         std::span<TwoBodyConstraintBuilderSimd> builders, std::span<TwoBodyConstraintSimd> records);

    // The start of a substep; each lane's poses are its solver bodies'.
    static void update(const TwoBodyConstraintBuilderSimd& builder, const StepParameters& params, Real solved_time,
                       std::span<const SolverBody> bodies, TwoBodyConstraintSimd& record);

    void warmstart(std::span<SolverVelocity> velocities) const;
    void solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction);
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const;
    void remove_bias();
};

}  // namespace corvane::dynamics
