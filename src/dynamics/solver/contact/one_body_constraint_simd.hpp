#pragma once
// Four one-body contact constraints side by side, one manifold per lane: the
// four-wide form of `OneBodyConstraint`. The four dynamic sides are distinct;
// the fixed sides may be one body, several or none.
#include "dynamics/body/rigid_body_motion.hpp"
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

struct OneBodyConstraintBuilderSimd {
    std::array<ContactPointSnapshot<Simd4f>, 4> points;
    // Per lane, the fixed side's velocity and solver view.
    std::array<RigidBodyVelocity, 4> fixed_velocity;
    std::array<SolverBody, 4> fixed_body;
};

struct OneBodyConstraintSimd {
    using Lane = Simd4f;
    static constexpr bool kTwoBody = false;

    std::array<OneBodyContactElement<Simd4f>, 4> contact_rows;
    std::array<std::size_t, 4> solver_body2{};
    std::array<std::size_t, 4> manifold_index{};
    LaneVector3<Simd4f> direction;
    LaneVector3<Simd4f> tangent;
    LaneVector3<Simd4f> inv_mass2;
    Simd4f softness_factor;
    Simd4f friction_coefficient;
    // point_ids[element][lane].
    std::array<std::array<std::uint8_t, 4>, 4> point_ids{};
    std::uint8_t contact_count = 0;

    // As `TwoBodyConstraintSimd::generate`, each lane oriented on its own.
    static void generate(const std::array<std::size_t, 4>& manifold_indices,
                         const std::array<const ContactManifold*, 4>& manifolds, const RigidBodySet& bodies,
                         std::span<OneBodyConstraintBuilderSimd> builders, std::span<OneBodyConstraintSimd> records);

    // The start of a substep; each lane's dynamic side is at its solver
    // body's pose, and each lane's fixed side moves on by its own velocity.
    static void update(const OneBodyConstraintBuilderSimd& builder, const StepParameters& params, Real solved_time,
                       std::span<const SolverBody> bodies, OneBodyConstraintSimd& record);

    void warmstart(std::span<SolverVelocity> velocities) const;
    void solve(std::span<SolverVelocity> velocities, bool solve_normal, bool solve_friction);
    void writeback_impulses(std::span<ContactManifold* const> manifolds) const;
    void remove_bias();
};

}  // namespace corvane::dynamics
