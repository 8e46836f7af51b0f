#pragma once
// The rows of the joint constraint kinds. A row is one scalar velocity
// constraint of one joint axis:
//
//   u = J . (V2 - V1) + A2 . W2 - A1 . W1                (two bodies)
//   u = J . V2 + A2 . W2                                  (one body)
//
// with J the linear Jacobian and A1, A2 the angular Jacobians premultiplied by
// each body's inverse-inertia square root, so that W1, W2 are the solver's
// scaled angular velocities. A projected Gauss-Seidel step moves the
// accumulated impulse to
//
//   new = impulse + inv_lhs (u + rhs - compliance impulse)  in [impulse_min, impulse_max],
//
// inv_lhs = 1 / (K + compliance) with K the row's inverse effective mass, as
// joint_row_makers.hpp states it.
//
// Each record is a template over the lane type: `float` holds one joint's row,
// `Simd4f` the same row of four joints side by side, so that the four-wide
// kinds solve and write back exactly as the scalar kinds do. A scalar row
// keeps each of its vectors in one register (`PackedVector3`), which computes
// every component as the lane vectors do.
//
// The records are laid out for the solve: the vectors first, then the numbers
// the solve reads, then what only the build and the write-back read.
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/solver/lane_velocity.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "math/lanes.hpp"
#include "math/packed_vector3.hpp"
#include "math/real.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::dynamics {

// Where a row's impulse is written back: the joint's lock impulse, the
// impulse of a limit or that of a motor, of one axis (0 to 5).
enum class JointImpulseKind : std::uint8_t {
    Locked = 0,
    Limit = 1,
    Motor = 2,
};

struct JointImpulseSlot {
    JointImpulseKind kind = JointImpulseKind::Locked;
    std::size_t axis = 0;

    static JointImpulseSlot locked(std::size_t axis) { return {JointImpulseKind::Locked, axis}; }
    static JointImpulseSlot limit(std::size_t axis) { return {JointImpulseKind::Limit, axis}; }
    static JointImpulseSlot motor(std::size_t axis) { return {JointImpulseKind::Motor, axis}; }

    friend bool operator==(const JointImpulseSlot&, const JointImpulseSlot&) = default;
};

// Stores a solved impulse in its joint; the value replaces the last one.
inline void store_joint_impulse(ImpulseJoint& joint, JointImpulseSlot slot, Real impulse) {
    switch (slot.kind) {
        case JointImpulseKind::Locked:
            at(joint.impulses, slot.axis) = impulse;
            return;
        case JointImpulseKind::Limit:
            at(joint.data.limits, slot.axis).impulse = impulse;
            return;
        case JointImpulseKind::Motor:
            at(joint.data.motors, slot.axis).impulse = impulse;
            return;
    }
    fail("corrupt joint impulse slot");
}

// A dynamic body of a joint as its rows see it.
template <class L>
struct JointRowBody {
    // S: the effective world inverse-inertia square root.
    LaneSymmetricMatrix3<L> sqrt_inv_inertia;
    // The body's solver velocity (its offset within the island).
    LaneIndex<L> solver_index{};
    // Effective inverse mass per world axis, 0 along locked translations.
    LaneVector3<L> inv_mass;
    LaneVector3<L> world_com;
};

// The non-dynamic first body of a one-body joint, taken once per step: it
// enters the rows only through its known velocity.
template <class L>
struct JointFixedSide {
    LaneVector3<L> linvel;
    LaneVector3<L> angvel;
    LaneVector3<L> world_com;
};

// The vectors of a row: packed for the scalar kinds, one lane per joint for
// the four-wide ones.
template <class L>
struct RowVectorOf {
    using type = LaneVector3<L>;
};
template <>
struct RowVectorOf<float> {
    using type = PackedVector3;
};
template <class L>
using RowVector3 = typename RowVectorOf<L>::type;

// The solver velocity of the body (or bodies) of a row side, as the joint
// rows read and write it.
template <class L>
struct JointVelocity {
    RowVector3<L> linear;
    RowVector3<L> angular;
};

inline JointVelocity<float> gather_joint_velocity(std::span<const SolverVelocity> velocities, std::size_t i) {
    const SolverVelocity& v = at(velocities, i);
    return {PackedVector3::load(v.linear), PackedVector3::load(v.angular)};
}

inline JointVelocity<Simd4f> gather_joint_velocity(std::span<const SolverVelocity> velocities,
                                                   const std::array<std::size_t, 4>& i) {
    const LaneSolverVelocity<Simd4f> v = gather_velocity(velocities, i);
    return {v.linear, v.angular};
}

inline void scatter_joint_velocity(std::span<SolverVelocity> velocities, std::size_t i, const JointVelocity<float>& v) {
    SolverVelocity& out = at(velocities, i);
    v.linear.store(out.linear);
    v.angular.store(out.angular);
}

inline void scatter_joint_velocity(std::span<SolverVelocity> velocities, const std::array<std::size_t, 4>& i,
                                   const JointVelocity<Simd4f>& v) {
    scatter_velocity(velocities, i, LaneSolverVelocity<Simd4f>{v.linear, v.angular});
}

// One projected Gauss-Seidel step of a row whose velocity is u: moves the
// accumulated impulse to its new value, clamped by ordered comparisons (below
// the minimum gives the minimum, otherwise above the maximum the maximum, so a
// NaN stays NaN), and returns the change.
template <class L>
L step_row_impulse(L& impulse, L u, L rhs, L compliance, L inv_lhs, L impulse_min, L impulse_max) {
    const L t = impulse + inv_lhs * ((u + rhs) - compliance * impulse);
    const L clamped = select(lt(t, impulse_min), impulse_min, select(lt(impulse_max, t), impulse_max, t));
    const L delta = clamped - impulse;
    impulse = clamped;
    return delta;
}

// Stores each lane's impulse in the lane's joint.
template <class L>
void write_joint_impulses(ImpulseJointSet& joints, const LaneIndex<L>& joint_index, JointImpulseSlot slot, L impulse) {
    const auto indices = lane_indices(joint_index);
    const auto values = lane_values(impulse);
    for (std::size_t lane = 0; lane < indices.size(); ++lane) {
        store_joint_impulse(joints.joint_at_edge_mut(indices[lane]), slot, values[lane]);
    }
}

// A solver body as the rows of a joint see it.
inline JointRowBody<Real> joint_row_body(const SolverBody& body, std::size_t solver_index) {
    return {to_lanes(body.sqrt_inv_inertia), solver_index, to_lanes(body.inv_mass), to_lanes(body.world_com)};
}

// The rows of a kind's row array from a joint's first row on; a first row
// beyond the array stops the update.
template <class Row>
std::span<Row> rows_from(std::span<Row> rows, std::size_t first_row) {
    if (first_row > rows.size()) index_failure(first_row, rows.size());
    return rows.subspan(first_row);
}

// Largest finite f32: the bounds of a lock row, which makes a row orthogonalise
// the rows built after it.
inline constexpr Real kLockImpulseBound = kMaxReal;

template <class L>
struct JointTwoBodyRow {
    RowVector3<L> linear_jacobian;
    RowVector3<L> angular1;
    RowVector3<L> angular2;
    RowVector3<L> inv_mass1;
    RowVector3<L> inv_mass2;
    L impulse{};
    L impulse_min{};
    L impulse_max{};
    L inv_lhs{};
    L rhs{};
    L compliance{};
    L rhs_without_bias{};
    // Relative to the row's inverse effective mass; the finishing step turns it
    // into compliance.
    L softness{};
    LaneIndex<L> solver_body1{};
    LaneIndex<L> solver_body2{};
    // The joint's edge index in the impulse-joint graph.
    LaneIndex<L> joint_index{};
    JointImpulseSlot impulse_slot;

    // One projected Gauss-Seidel step; the bounds clamp by ordered
    // comparisons, so a NaN impulse stays NaN.
    void solve(std::span<SolverVelocity> velocities) {
        JointVelocity<L> v1 = gather_joint_velocity(velocities, solver_body1);
        JointVelocity<L> v2 = gather_joint_velocity(velocities, solver_body2);
        solve(v1, v2);
        scatter_joint_velocity(velocities, solver_body1, v1);
        scatter_joint_velocity(velocities, solver_body2, v2);
    }

    // The same step on velocities already at hand.
    void solve(JointVelocity<L>& v1, JointVelocity<L>& v2) {
        const L u = (dot(linear_jacobian, v2.linear - v1.linear) + dot(angular2, v2.angular)) - dot(angular1, v1.angular);
        const L delta = step_row_impulse(impulse, u, rhs, compliance, inv_lhs, impulse_min, impulse_max);
        const RowVector3<L> linear_impulse = linear_jacobian * delta;
        v1.linear += component_mul(linear_impulse, inv_mass1);
        v1.angular += angular1 * delta;
        v2.linear -= component_mul(linear_impulse, inv_mass2);
        v2.angular -= angular2 * delta;
    }

    // Stabilisation passes solve without the position bias.
    void remove_bias() { rhs = rhs_without_bias; }

    // What the row has given body 1 so far in this substep; body 2 got the
    // opposite.
    RowVector3<L> substep_linear_impulse() const { return linear_jacobian * impulse; }

    void writeback_impulses(ImpulseJointSet& joints) const {
        write_joint_impulses(joints, joint_index, impulse_slot, impulse);
    }
};

template <class L>
struct JointOneBodyRow {
    RowVector3<L> linear_jacobian;
    RowVector3<L> angular2;
    RowVector3<L> inv_mass2;
    L impulse{};
    L impulse_min{};
    L impulse_max{};
    L inv_lhs{};
    L rhs{};
    L compliance{};
    L rhs_without_bias{};
    L softness{};
    LaneIndex<L> solver_body2{};
    LaneIndex<L> joint_index{};
    JointImpulseSlot impulse_slot;

    void solve(std::span<SolverVelocity> velocities) {
        JointVelocity<L> v2 = gather_joint_velocity(velocities, solver_body2);
        solve(v2);
        scatter_joint_velocity(velocities, solver_body2, v2);
    }

    void solve(JointVelocity<L>& v2) {
        const L u = dot(linear_jacobian, v2.linear) + dot(angular2, v2.angular);
        const L delta = step_row_impulse(impulse, u, rhs, compliance, inv_lhs, impulse_min, impulse_max);
        v2.linear -= component_mul(linear_jacobian * delta, inv_mass2);
        v2.angular -= angular2 * delta;
    }

    void remove_bias() { rhs = rhs_without_bias; }

    // What the row has given the non-dynamic body so far in this substep;
    // the dynamic body got the opposite.
    RowVector3<L> substep_linear_impulse() const { return linear_jacobian * impulse; }

    void writeback_impulses(ImpulseJointSet& joints) const {
        write_joint_impulses(joints, joint_index, impulse_slot, impulse);
    }
};

// Whether a lane's joint holds a body to itself (its rows have inv_lhs 0).
inline bool joins_a_body_to_itself(std::size_t body1, std::size_t body2) { return body1 == body2; }
inline bool joins_a_body_to_itself(const std::array<std::size_t, 4>& body1, const std::array<std::size_t, 4>& body2) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        if (body1[lane] == body2[lane]) return true;
    }
    return false;
}

// The rows of one joint (or one four-wide group) solved one after another.
// All rows of a joint move the same bodies, which no other row touches in
// between, so their velocities are read once before the first row and
// written once after the last: what the rows would read and write one by
// one. A joint of a body with itself (`joins_itself`), whose two sides are
// one velocity, is solved row by row instead.
template <class Row>
class JointRowsRun;

template <class L>
class JointRowsRun<JointTwoBodyRow<L>> {
public:
    explicit JointRowsRun(std::span<JointTwoBodyRow<L>> rows) : rows_(rows) {}

    static bool joins_itself(const JointTwoBodyRow<L>& first) {
        return joins_a_body_to_itself(first.solver_body1, first.solver_body2);
    }

    std::size_t size() const { return rows_.size(); }

    void read(std::span<const SolverVelocity> velocities) {
        v1_ = gather_joint_velocity(velocities, rows_.front().solver_body1);
        v2_ = gather_joint_velocity(velocities, rows_.front().solver_body2);
    }

    // Row r after `prepare` on it.
    template <class Prepare>
    void step(std::size_t r, Prepare& prepare) {
        JointTwoBodyRow<L>& row = rows_[r];
        prepare(row);
        row.solve(v1_, v2_);
    }

    void write(std::span<SolverVelocity> velocities) const {
        scatter_joint_velocity(velocities, rows_.front().solver_body1, v1_);
        scatter_joint_velocity(velocities, rows_.front().solver_body2, v2_);
    }

private:
    std::span<JointTwoBodyRow<L>> rows_;
    JointVelocity<L> v1_{};
    JointVelocity<L> v2_{};
};

template <class L>
class JointRowsRun<JointOneBodyRow<L>> {
public:
    explicit JointRowsRun(std::span<JointOneBodyRow<L>> rows) : rows_(rows) {}

    static bool joins_itself(const JointOneBodyRow<L>&) { return false; }

    std::size_t size() const { return rows_.size(); }

    void read(std::span<const SolverVelocity> velocities) {
        v2_ = gather_joint_velocity(velocities, rows_.front().solver_body2);
    }

    template <class Prepare>
    void step(std::size_t r, Prepare& prepare) {
        prepare(rows_[r]);
        rows_[r].solve(v2_);
    }

    void write(std::span<SolverVelocity> velocities) const {
        scatter_joint_velocity(velocities, rows_.front().solver_body2, v2_);
    }

private:
    std::span<JointOneBodyRow<L>> rows_;
    JointVelocity<L> v2_{};
};

// The rows of joints that share no body and none of which joins a body to
// itself, solved side by side: row r of each in turn, so that the processor
// works on all of them at once, then the rows that only the longer ones
// have. Each joint's rows see exactly what they would see solved alone,
// `prepare` (nothing, or the bias removal of a stabilisation pass) first on
// each. The runs are taken by value and the code flattened, so that the
// velocities stay in registers and the rows' arithmetic interleaves.
template <class Prepare, class... Runs>
[[gnu::flatten]] void solve_side_by_side(std::span<SolverVelocity> velocities, Prepare& prepare, Runs... runs) {
    (runs.read(velocities), ...);
    const std::size_t common = std::min({runs.size()...});
    for (std::size_t r = 0; r < common; ++r) (runs.step(r, prepare), ...);
    const auto rest = [&](auto& run) {
        for (std::size_t r = common; r < run.size(); ++r) run.step(r, prepare);
    };
    (rest(runs), ...);
    (runs.write(velocities), ...);
}

// One Gauss-Seidel step of each row of one joint, in order.
template <class Row, class Prepare>
void solve_joint_rows(std::span<Row> rows, std::span<SolverVelocity> velocities, Prepare&& prepare) {
    if (rows.empty()) return;
    if (JointRowsRun<Row>::joins_itself(rows.front())) {
        for (Row& row : rows) {
            prepare(row);
            row.solve(velocities);
        }
        return;
    }
    solve_side_by_side(velocities, prepare, JointRowsRun<Row>(rows));
}

// The four joint kinds' rows.
using JointTwoBodyConstraint = JointTwoBodyRow<Real>;
using JointTwoBodyConstraintSimd = JointTwoBodyRow<Simd4f>;
using JointOneBodyConstraint = JointOneBodyRow<Real>;
using JointOneBodyConstraintSimd = JointOneBodyRow<Simd4f>;

}  // namespace corvane::dynamics
