#pragma once
// An island's joint constraints: its joints sorted into the six joint kinds,
// one builder per joint (per group of four for the four-wide kinds) and one
// record per row. Rebuilt once per island and (CCD) step; every substep's
// update rebuilds the rows from the current poses with zero impulse, so
// joints carry nothing from one substep to the next. The storage is kept from
// step to step.
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/solver/constraint_set_data.hpp"
#include "dynamics/solver/joint/joint_kinds.hpp"
#include "dynamics/solver/joint_pass_order.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/lanes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::dynamics {

struct IslandManager;
class MultibodyJointSet;
class RigidBodySet;

// Per row of the plain joint kinds, the linear impulse the row gave its first
// side (body 1, or the non-dynamic body of a one-body row), summed over the
// substeps solved since the set was built. Joints of multibody links have none.
struct JointLinearImpulseSums {
    std::vector<RowVector3<Real>> two_body;
    std::vector<RowVector3<Simd4f>> two_body_simd;
    std::vector<RowVector3<Real>> one_body;
    std::vector<RowVector3<Simd4f>> one_body_simd;
};

struct JointConstraintsSet : ConstraintSetData<JointConstraintRows, JointConstraintBuilders> {
    JointLinearImpulseSums linear_impulse_sums;

    // Categorises, groups and generates the joints of island `island_id`:
    // `joint_indices` are edge indices of the impulse-joint graph. Each
    // kind's row array is sized to the rows its joints reserved.
    void init(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
              const MultibodyJointSet& multibody_joints, const ImpulseJointSet& joints,
              std::span<const std::size_t> joint_indices);

    // A substep's start: every joint's rows rebuilt for the solver bodies'
    // current poses. The kinds are walked generic two-body, generic one-body,
    // two-body, two-body four-wide, one-body, one-body four-wide.
    void update(const StepParameters& params, const MultibodyJointSet& multibody_joints,
                std::span<const SolverBody> solver_bodies);

    // `passes` Gauss-Seidel passes, one after another, over every row in
    // kind order; multibody links move through their multibodies' runs of
    // `generic_velocities`. Joints that share no body are solved side by
    // side (joint_pass_order.hpp).
    void solve(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities, std::size_t passes = 1);

    // `passes` stabilisation passes: each row, in kind order, loses its
    // position bias and is solved.
    void remove_bias_and_solve(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities,
                               std::size_t passes = 1);

    // A substep's end: each row's impulse of the substep, as a linear
    // impulse, added to its sum.
    void accumulate_linear_impulses();

    // The solved impulses into the joints, in kind order.
    void writeback_impulses(ImpulseJointSet& joints) const;

    // Each joint's summed linear impulse on its body 1 into the joint
    // (`ImpulseJoint::linear_impulse`). A one-body joint's first side is its
    // body 2 when that is the non-dynamic body, as the joint's rows were
    // built; `bodies` tells which.
    void writeback_linear_impulses(ImpulseJointSet& joints, const RigidBodySet& bodies) const;

private:
    // Whether the scalar builders hold their motors' coefficients for
    // substeps of `motors_dt_`.
    bool motors_prepared_ = false;
    Real motors_dt_ = 0;

    // `passes` passes over every row in kind order, each row after `prepare`;
    // the plain kinds' rows joint by joint (or group by group), side by side
    // where their bodies allow.
    template <class Prepare>
    void solve_in_kind_order(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities,
                             std::size_t passes, Prepare&& prepare);

    // The plain kinds' joints and groups as the pass orders see them, taken
    // at the first solve after `init`; a change from the last ones taken
    // makes every order out of date.
    void take_units();

    // f(rows) with the rows of `unit`.
    template <class F>
    void with_unit_rows(const JointUnit& unit, F&& f);

    // The units of `slot` from the K-th on added to `runs`, then all solved
    // side by side; none joins a body to itself.
    template <std::size_t K = 0, class Prepare, class... Runs>
    void solve_slot(const JointSlot& slot, std::span<SolverVelocity> velocities, Prepare& prepare, Runs&... runs);

    std::vector<JointUnit> units_;
    std::vector<JointUnit> taken_units_;
    bool units_taken_ = false;
    // Counts the changes of `units_`.
    std::uint64_t units_version_ = 0;
    // One order per number of passes asked for, and the version of the units
    // it was built for.
    struct PassOrder {
        std::size_t passes = 0;
        std::uint64_t units_version = 0;
        JointPassOrder order;
    };
    std::vector<PassOrder> pass_orders_;
};

}  // namespace corvane::dynamics
