/*
 * Builds, solves and writes back the joint rows of one island. init sorts the island's joints into
 * kinds, groups some into fours, and makes one builder per joint or group; each builder's row
 * range sizes its kind's row array. update fills the rows at each substep. solve and
 * remove_bias_and_solve then run either a plain pass-by-pass loop, when multibody generic rows
 * exist, or a cached JointPassOrder over units taken from the plain builders.
 * accumulate_linear_impulses adds each plain row's impulse after a substep, and the writebacks
 * copy results into the joints.
 */
#include "dynamics/solver/joint_constraints_set.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/categorization.hpp"
#include "dynamics/solver/joint/generic_joint_rows.hpp"
#include "platform/failure.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace corvane::dynamics {
namespace {

// One builder per joint of `indices`; the rows are sized to what the
// builders reserved.
template <class Builder, class Row>
void generate_one_by_one(std::span<const std::size_t> indices, const ImpulseJointSet& joints,
                         const RigidBodySet& bodies, std::vector<Builder>& builders, std::vector<Row>& rows) {
    // Each generate call gets this counter by reference, and its final value sizes the row array,
    // so builders must be generated before any row is read.
    std::size_t row_count = 0;
    builders.reserve(indices.size());
    for (const std::size_t i : indices) builders.push_back(Builder::generate(joints, bodies, i, row_count));
    rows.resize(row_count);
}

// One builder per group of four consecutive `grouped` indices.
template <class Builder, class Row>
void generate_in_fours(std::span<const std::size_t> grouped, const ImpulseJointSet& joints,
                       const RigidBodySet& bodies, std::vector<Builder>& builders, std::vector<Row>& rows) {
    std::size_t row_count = 0;
    // Each group takes four consecutive indices; for example, eight grouped indices give the
    // groups {0,1,2,3} and {4,5,6,7}.
    const std::size_t groups = grouped.size() / 4;
    builders.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::array<std::size_t, 4> group{grouped[4 * g], grouped[4 * g + 1], grouped[4 * g + 2],
                                               grouped[4 * g + 3]};
        builders.push_back(Builder::generate(joints, bodies, group, row_count));
    }
    rows.resize(row_count);
}

// The joints of multibody links, then (one-body) the island's links' own
// limit and motor rows; each kind's rows are sized to what its builders
// reserved, all in one Jacobian vector.
void generate_generic(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                      const MultibodyJointSet& multibody_joints, const ImpulseJointSet& joints,
                      std::span<const std::size_t> two_body_indices, std::span<const std::size_t> one_body_indices,
                      JointConstraintBuilders& builders, JointConstraintRows& rows, std::vector<Real>& jacobians) {
    // One reservation runs through both generic kinds and the links, so every Jacobian lands at
    // its own place in the shared `jacobians` vector.
    GenericReservation reservation;
    for (const std::size_t i : two_body_indices) {
        builders.generic_two_body.push_back(
            JointGenericTwoBodyBuilder::generate(i, joints, bodies, multibody_joints, reservation, jacobians));
    }
    rows.generic_two_body.resize(reservation.next_row);
    // Only the row cursor restarts, because the one-body generic rows live in their own array and
    // are indexed from zero there.
    reservation.next_row = 0;
    for (const std::size_t i : one_body_indices) {
        builders.generic_one_body.push_back(
            JointGenericOneBodyBuilder::generate(i, joints, bodies, multibody_joints, reservation, jacobians));
    }
    // Without multibody joints no body can be a link, so the walk over the island's bodies is
    // skipped.
    if (!multibody_joints.is_empty()) {
        for (const RigidBodyHandle handle : islands.active_island(island_id)) {
            const MultibodyLinkRef* link = multibody_joints.rigid_body_link(handle);
            // Island bodies that are not multibody links contribute no link rows.
            if (!link) continue;
            JointGenericOneBodyBuilder builder = JointGenericOneBodyBuilder::for_link(
                multibody_joints, {link->multibody, static_cast<std::size_t>(link->link)}, reservation, jacobians);
            // A link whose joint yields no limit or motor rows gives an Empty builder, which is
            // dropped so that update never visits it.
            if (builder.kind != GenericOneBodyKind::Empty) builders.generic_one_body.push_back(builder);
        }
    }
    // This is sized only after the link builders have also reserved rows, so one array holds the
    // one-body rows of both impulse joints and links.
    rows.generic_one_body.resize(reservation.next_row);
}

// One Gauss-Seidel step of a row of any kind.
template <class Row>
void solve_row(Row& row, const std::vector<Real>&, std::span<SolverVelocity> velocities, std::span<Real>) {
    // Plain rows only touch rigid-body velocities, so the Jacobians and generic velocities are
    // ignored.
    row.solve(velocities);
}
// For an exact match, overload resolution picks these non-template overloads over the template. A
// two-body generic row moves rigid-body and generic velocities, while a one-body generic row moves
// only generic velocities.
void solve_row(JointGenericTwoBodyConstraint& row, const std::vector<Real>& jacobians,
               std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    solve_generic_row(row, jacobians, velocities, generic_velocities);
}
void solve_row(JointGenericOneBodyConstraint& row, const std::vector<Real>& jacobians, std::span<SolverVelocity>,
               std::span<Real> generic_velocities) {
    solve_generic_row(row, jacobians, generic_velocities);
}

template <class Row>
void remove_row_bias(Row& row) {
    row.remove_bias();
}
// Generic rows keep their unbiased right-hand side next to the biased one, so dropping the bias is
// a single copy.
void remove_row_bias(JointGenericTwoBodyConstraint& row) { row.rhs = row.rhs_without_bias; }
void remove_row_bias(JointGenericOneBodyConstraint& row) { row.rhs = row.rhs_without_bias; }

template <class Row>
void writeback_row(const Row& row, ImpulseJointSet& joints) {
    row.writeback_impulses(joints);
}
void writeback_row(const JointGenericTwoBodyConstraint& row, ImpulseJointSet& joints) {
    writeback_generic_row(row, joints);
}
void writeback_row(const JointGenericOneBodyConstraint& row, ImpulseJointSet& joints) {
    writeback_generic_row(row, joints);
}

// Sums start at zero, one per row.
template <class Row, class Sum>
void reset_sums(const std::vector<Row>& rows, std::vector<Sum>& sums) {
    // This resizes the sums to the current row count and zeroes them, which discards any sums from
    // the previous build.
    sums.assign(rows.size(), Sum{});
}

template <class Row, class Sum>
void add_row_impulses(const std::vector<Row>& rows, std::vector<Sum>& sums) {
    // The sums are indexed in step with the rows, so reset_sums for the same rows must run first;
    // init guarantees this.
    for (std::size_t i = 0; i < rows.size(); ++i) sums[i] += rows[i].substep_linear_impulse();
}

// Sets (`add` false: to zero) or adds to the linear impulse of each row's
// joint, one lane per joint; `first_side_is_body1` tells the sign.
template <class Row, class Sum, class FirstSide>
void write_row_sums(const std::vector<Row>& rows, const std::vector<Sum>& sums, bool add,
                    ImpulseJointSet& joints, FirstSide first_side_is_body1) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The joints of the row and the per-lane values of its sum are walked in step. A scalar
        // row has one lane and a four-wide row four.
        const auto indices = lane_indices(rows[i].joint_index);
        const auto values = scatter(sums[i]);
        for (std::size_t lane = 0; lane < indices.size(); ++lane) {
            ImpulseJoint& joint = joints.joint_at_edge_mut(indices[lane]);
            // The clearing pass zeroes the joint whatever side the row was built on.
            if (!add) {
                joint.linear_impulse = Vector3::Zero();
            } else if (first_side_is_body1(joint)) {
                joint.linear_impulse += values[lane];
            } else {
                joint.linear_impulse -= values[lane];
            }
        }
    }
}

}  // namespace

void JointConstraintsSet::init(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                               const MultibodyJointSet& multibody_joints, const ImpulseJointSet& joints,
                               std::span<const std::size_t> joint_indices) {
    const std::span<const JointEdge> edges = joints.joint_graph().graph.edges();
    clear_index_lists();
    // Fills the index lists read below, including the generic two-body and one-body lists passed
    // to generate_generic.
    categorize_joints(bodies, multibody_joints, edges, joint_indices, categorized_lists());
    zero_generic_jacobians();
    records.clear();
    builders.clear();
    // The new builders have not been prepared yet, so the next update prepares them even if dt is
    // unchanged.
    motors_prepared_ = false;
    two_body_groups.clear_lists();
    // Splits the kind's indices into ungrouped ones, each built alone, and grouped ones, built
    // four to a builder.
    two_body_groups.group_joints(island_id, islands, bodies, edges, two_body_indices);
    one_body_groups.clear_lists();
    one_body_groups.group_joints(island_id, islands, bodies, edges, one_body_indices);

    generate_one_by_one(std::span<const std::size_t>(two_body_groups.ungrouped_indices), joints, bodies,
                        builders.two_body, records.two_body);
    generate_in_fours(std::span<const std::size_t>(two_body_groups.grouped_indices), joints, bodies,
                      builders.two_body_simd, records.two_body_simd);
    generate_one_by_one(std::span<const std::size_t>(one_body_groups.ungrouped_indices), joints, bodies,
                        builders.one_body, records.one_body);
    generate_in_fours(std::span<const std::size_t>(one_body_groups.grouped_indices), joints, bodies,
                      builders.one_body_simd, records.one_body_simd);
    generate_generic(island_id, islands, bodies, multibody_joints, joints, generic_two_body_indices,
                     generic_one_body_indices, builders, records, generic_jacobians);

    // The next solve without generic rows takes the units again from the new builders. Cached pass
    // orders are rebuilt only if those units differ from the last ones.
    units_taken_ = false;

    // Only the four plain kinds get sums; generic rows carry no linear impulse sum.
    reset_sums(records.two_body, linear_impulse_sums.two_body);
    reset_sums(records.two_body_simd, linear_impulse_sums.two_body_simd);
    reset_sums(records.one_body, linear_impulse_sums.one_body);
    reset_sums(records.one_body_simd, linear_impulse_sums.one_body_simd);
}

void JointConstraintsSet::update(const StepParameters& params, const MultibodyJointSet& multibody_joints,
                                 std::span<const SolverBody> solver_bodies) {
    // The motors' coefficients are the same in every substep of a step: the
    // first update after the builders were generated takes them.
    if (!motors_prepared_ || std::bit_cast<std::uint32_t>(motors_dt_) != std::bit_cast<std::uint32_t>(params.dt)) {
        for (auto& b : builders.two_body) b.prepare(params);
        for (auto& b : builders.one_body) b.prepare(params);
        motors_prepared_ = true;
        motors_dt_ = params.dt;
    }
    // Computed once per update and shared by every plain builder.
    const JointSpringConstants spring = JointSpringConstants::of(params);
    for (const auto& b : builders.generic_two_body) {
        b.update(params, multibody_joints, solver_bodies, generic_jacobians, records.generic_two_body);
    }
    for (const auto& b : builders.generic_one_body) {
        b.update(params, multibody_joints, generic_jacobians, records.generic_one_body);
    }
    for (const auto& b : builders.two_body) b.update(spring, solver_bodies, records.two_body);
    for (const auto& b : builders.two_body_simd) b.update(spring, solver_bodies, records.two_body_simd);
    for (const auto& b : builders.one_body) b.update(spring, solver_bodies, records.one_body);
    for (const auto& b : builders.one_body_simd) b.update(spring, solver_bodies, records.one_body_simd);
}

namespace {

// The rows of builder `b` within its kind's rows; a builder whose rows run
// past them stops the solve.
template <class Builder, class Row>
std::span<Row> builder_rows(const Builder& b, std::vector<Row>& rows) {
    // first_row is checked before the subtraction, so first_row + row_count cannot wrap. For
    // example, with 10 rows, first_row 8 and row_count 3, 3 > 2 fails.
    if (b.first_row > rows.size() || b.row_count > rows.size() - b.first_row) {
        index_failure(b.first_row + b.row_count, rows.size());
    }
    return std::span(rows).subspan(b.first_row, b.row_count);
}

// The bodies a joint's rows move, from its first row.
void add_unit_bodies(JointUnit& unit, std::size_t body) { unit.bodies[unit.body_count++] = std::uint32_t(body); }
// A four-wide group lists all four lanes' bodies, so a two-body group lists eight and a one-body
// group four.
void add_unit_bodies(JointUnit& unit, const std::array<std::size_t, 4>& bodies) {
    for (const std::size_t body : bodies) add_unit_bodies(unit, body);
}
template <class L>
void add_row_bodies(JointUnit& unit, const JointTwoBodyRow<L>& row) {
    // Two-body rows move both of their solver bodies.
    add_unit_bodies(unit, row.solver_body1);
    add_unit_bodies(unit, row.solver_body2);
}
template <class L>
void add_row_bodies(JointUnit& unit, const JointOneBodyRow<L>& row) {
    // One-body rows move only solver_body2; the other side is not solved.
    add_unit_bodies(unit, row.solver_body2);
}

}  // namespace

// The units are built into a scratch vector and swapped in only when they differ. Unchanged units
// therefore keep their version, and every cached pass order stays valid.
void JointConstraintsSet::take_units() {
    std::vector<JointUnit>& taken = taken_units_;
    taken.clear();
    const auto take = [&](ConstraintKind kind, const auto& kind_builders, auto& kind_rows) {
        using Row = typename std::decay_t<decltype(kind_rows)>::value_type;
        for (const auto& builder : kind_builders) {
            const auto rows = builder_rows(builder, kind_rows);
            // A joint without rows moves nothing.
            if (rows.empty()) continue;
            JointUnit unit;
            unit.kind = std::uint8_t(kind);
            // A unit that joins a body to itself is later solved on its own rather than side by
            // side.
            unit.joins_itself = JointRowsRun<Row>::joins_itself(rows.front());
            unit.first_row = std::uint32_t(builder.first_row);
            unit.rows = std::uint32_t(rows.size());
            add_row_bodies(unit, rows.front());
            taken.push_back(unit);
        }
    };
    take(ConstraintKind::TwoBody, builders.two_body, records.two_body);
    take(ConstraintKind::TwoBodySimd, builders.two_body_simd, records.two_body_simd);
    take(ConstraintKind::OneBody, builders.one_body, records.one_body);
    take(ConstraintKind::OneBodySimd, builders.one_body_simd, records.one_body_simd);
    units_taken_ = true;
    // After a swap, the old units become the scratch buffer for the next call, so neither vector
    // is reallocated from empty.
    if (taken != units_) {
        units_.swap(taken);
        ++units_version_;
    }
}

template <class F>
void JointConstraintsSet::with_unit_rows(const JointUnit& unit, F&& f) {
    // The units were taken from rows within their kinds' arrays.
    const auto rows = [&](auto& kind_rows) { f(std::span(kind_rows.data() + unit.first_row, unit.rows)); };
    // The kind was stored from ConstraintKind when the unit was taken, so any other value stops
    // the solve.
    switch (ConstraintKind(unit.kind)) {
        case ConstraintKind::TwoBody:
            return rows(records.two_body);
        case ConstraintKind::TwoBodySimd:
            return rows(records.two_body_simd);
        case ConstraintKind::OneBody:
            return rows(records.one_body);
        case ConstraintKind::OneBodySimd:
            return rows(records.one_body_simd);
        default:
            fail("corrupt joint unit kind");
    }
}

template <class Prepare>
void JointConstraintsSet::solve_in_kind_order(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities,
                                              std::size_t passes, Prepare&& prepare) {
    if (!records.generic_two_body.empty() || !records.generic_one_body.empty()) {
        // Multibody rows move generic velocities too: one pass after another,
        // row by row in kind order.
        const auto by_joint = [&](const auto& kind_builders, auto& kind_rows) {
            // These rows are solved joint by joint, in builder order, with no side-by-side
            // grouping.
            for (const auto& b : kind_builders) solve_joint_rows(builder_rows(b, kind_rows), velocities, prepare);
        };
        const auto by_row = [&](auto& kind_rows) {
            for (auto& row : kind_rows) {
                prepare(row);
                solve_row(row, generic_jacobians, velocities, generic_velocities);
            }
        };
        for (std::size_t pass = 0; pass < passes; ++pass) {
            by_joint(builders.two_body, records.two_body);
            by_row(records.generic_two_body);
            by_joint(builders.two_body_simd, records.two_body_simd);
            by_joint(builders.one_body, records.one_body);
            by_row(records.generic_one_body);
            by_joint(builders.one_body_simd, records.one_body_simd);
        }
        return;
    }
    // With zero passes nothing is solved and the units stay untaken.
    if (passes == 0) return;
    if (!units_taken_) take_units();
    // Orders are cached per pass count, because a different count changes the visits and the
    // schedule.
    auto found = std::find_if(pass_orders_.begin(), pass_orders_.end(), [&](const PassOrder& o) { return o.passes == passes; });
    // An order missing for this count, or built for older units, is rebuilt from the current
    // units.
    if (found == pass_orders_.end()) {
        found = pass_orders_.insert(pass_orders_.end(), PassOrder{passes, units_version_, {}});
        found->order.build(units_, passes);
    } else if (found->units_version != units_version_) {
        found->units_version = units_version_;
        found->order.build(units_, passes);
    }
    for (const JointSlot& slot : found->order.slots()) {
        bool any_joins_itself = false;
        // Side-by-side solving needs distinct bodies, so a slot that holds any self-joining unit
        // runs its units one after another.
        for (std::size_t k = 0; k < slot.count; ++k) any_joins_itself |= at(units_, slot.units[k]).joins_itself;
        if (!any_joins_itself) {
            solve_slot(slot, velocities, prepare);
            continue;
        }
        for (std::size_t k = 0; k < slot.count; ++k) {
            with_unit_rows(at(units_, slot.units[k]), [&](auto rows) { solve_joint_rows(rows, velocities, prepare); });
        }
    }
}

// Recurses at compile time over K and appends one run per unit, typed by that unit's row kind. For
// a slot of two units, K=0 adds run0, K=1 adds run1, and at K=2 both are solved side by side.
template <std::size_t K, class Prepare, class... Runs>
void JointConstraintsSet::solve_slot(const JointSlot& slot, std::span<SolverVelocity> velocities, Prepare& prepare,
                                     Runs&... runs) {
    if constexpr (K < kJointSlotWidth) {
        if (K < slot.count) {
            with_unit_rows(at(units_, slot.units[K]), [&](auto rows) {
                JointRowsRun<typename decltype(rows)::value_type> run(rows);
                solve_slot<K + 1>(slot, velocities, prepare, runs..., run);
            });
            return;
        }
    }
    // An empty slot reaches this point with no runs and solves nothing.
    if constexpr (sizeof...(Runs) != 0) solve_side_by_side(velocities, prepare, runs...);
}

void JointConstraintsSet::solve(std::span<SolverVelocity> velocities, std::span<Real> generic_velocities,
                                std::size_t passes) {
    // Plain solving needs no preparation before each row.
    solve_in_kind_order(velocities, generic_velocities, passes, [](auto&) {});
}

void JointConstraintsSet::remove_bias_and_solve(std::span<SolverVelocity> velocities,
                                                std::span<Real> generic_velocities, std::size_t passes) {
    // Each row loses its bias right before it is solved, within every pass.
    solve_in_kind_order(velocities, generic_velocities, passes, [](auto& row) { remove_row_bias(row); });
}

void JointConstraintsSet::accumulate_linear_impulses() {
    // Must run once per substep after its solve, before the next update rebuilds the rows.
    add_row_impulses(records.two_body, linear_impulse_sums.two_body);
    add_row_impulses(records.two_body_simd, linear_impulse_sums.two_body_simd);
    add_row_impulses(records.one_body, linear_impulse_sums.one_body);
    add_row_impulses(records.one_body_simd, linear_impulse_sums.one_body_simd);
}

void JointConstraintsSet::writeback_impulses(ImpulseJointSet& joints) const {
    // Visits every kind's records, generic ones included, through the writeback_row overloads.
    records.for_each_record([&](const auto& row) { writeback_row(row, joints); });
}

void JointConstraintsSet::writeback_linear_impulses(ImpulseJointSet& joints, const RigidBodySet& bodies) const {
    // A two-body row's first side is always body 1.
    const auto two_body = [](const ImpulseJoint&) { return true; };
    // The one-body kinds solve body 2 unless it is the non-dynamic one.
    const auto one_body = [&](const ImpulseJoint& joint) { return bodies[joint.body2].is_dynamic(); };
    // A joint's rows are summed into it after all of them were cleared.
    for (const bool add : {false, true}) {
        write_row_sums(records.two_body, linear_impulse_sums.two_body, add, joints, two_body);
        write_row_sums(records.two_body_simd, linear_impulse_sums.two_body_simd, add, joints, two_body);
        write_row_sums(records.one_body, linear_impulse_sums.one_body, add, joints, one_body);
        write_row_sums(records.one_body_simd, linear_impulse_sums.one_body_simd, add, joints, one_body);
    }
}

}  // namespace corvane::dynamics
