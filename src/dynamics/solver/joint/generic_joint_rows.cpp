/*
 * Turns a generic joint into solver rows and runs them. `generic_row_plan` chooses one slot per
 * set bit of the motor, locked and limit masks, and `RowMaker` turns each slot into a row's
 * directions, right-hand side and bounds. The build functions then write each side's Jacobian
 * segment through `place`, moving j forward, and only after that compute each row's K from those
 * segments. `solve_generic_row` takes one projected Gauss-Seidel step, reading and writing
 * velocities through `SideVelocity`. `writeback_generic_row` copies the accumulated impulse back
 * into the joint.
 */
#include "dynamics/solver/joint/generic_joint_rows.hpp"

#include "dynamics/solver/generic_side.hpp"
#include "dynamics/solver/joint/joint_row_makers.hpp"
#include "math/lanes.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::dynamics {
namespace {

// The open bound of lock and limit rows.
constexpr Real kGenericImpulseBound = kMaxReal;

// Bits 0-2 are the linear axes and bits 3-5 the angular ones, matching `axis < 3` in
// `RowMaker::make`.
bool has_axis(JointAxisBits bits, std::size_t axis) { return (bits >> axis) & 1u; }

// Rows of the angular axes (3 to 5), then of the linear ones (0 to 2), of
// `bits`, all into `plan` with slots of `make`.
template <class MakeSlot>
void plan_axes(JointAxisBits bits, MakeSlot make, GenericRowPlan& plan) {
    // Each call appends at most six slots, so the three calls in `generic_row_plan` fit the plan's
    // 3 * kJointAxisCount slots.
    for (const std::size_t axis : {3u, 4u, 5u, 0u, 1u, 2u}) {
        if (has_axis(bits, axis)) at(plan.slots, plan.count++) = make(axis);
    }
}

// One row before it meets its sides: the linear direction and each side's
// (unscaled) angular direction.
struct GenericAxisRow {
    Vector3 linear = Vector3::Zero();
    Vector3 angular1 = Vector3::Zero();
    Vector3 angular2 = Vector3::Zero();
    Real rhs = 0;
    Real rhs_without_bias = 0;
    // Lock rows keep these open bounds; limits and motors overwrite them.
    Real impulse_min = -kGenericImpulseBound;
    Real impulse_max = kGenericImpulseBound;
    Real softness = 0;
    Real compliance = 0;
};

// Lower bound open only once the value reached the minimum, upper only once
// it reached the maximum.
void set_limit_bounds(GenericAxisRow& row, Real value, Real min, Real max) {
    // With min -1 and max 1: at 0.5 both bounds are 0, so the row stays idle; at 1.2 the bounds
    // become [0, kMaxReal]; at -1.2 they become [-kMaxReal, 0].
    row.impulse_min = value <= min ? -kGenericImpulseBound : Real(0);
    row.impulse_max = max <= value ? kGenericImpulseBound : Real(0);
}

// The signed distance outside [min, max]: 1.2 in [-1, 1] gives 0.2, -1.3 gives -0.3, and any value
// inside gives 0.
Real limit_excess(Real value, Real min, Real max) {
    return std::fmax(value - max, Real(0)) - std::fmax(min - value, Real(0));
}

// Holds everything `make` needs to turn one slot into a `GenericAxisRow`, without knowing the
// sides.
struct RowMaker {
    const JointConstraintHelper<Real>& h;
    const GenericJoint& joint;
    Real dt;
    Real bias_rate;

    Vector3 axis1(std::size_t i) const { return from_lanes(at(h.frame1_axes, i)); }
    // Angular locks and limits use these rate axes, while angular motors use the frame-1 axis
    // (`axis1`).
    Vector3 rotation_rate(std::size_t k) const { return from_lanes(at(h.rotation_rate_axes, k)); }
    // d = (o2 - o1) . a_i
    Real distance(std::size_t i) const { return dot(h.linear_error, at(h.frame1_axes, i)); }
    // sigma = component k of the relative rotation's vector part.
    Real sine(std::size_t k) const { return h.relative_rotation.vec()[k]; }

    // A linear row acts along frame 1's axis i, and each side turns about its own lever axis from
    // the helper.
    GenericAxisRow linear_base(std::size_t i) const {
        GenericAxisRow row;
        row.linear = axis1(i);
        row.angular1 = from_lanes(at(h.lever1_axes, i));
        row.angular2 = from_lanes(at(h.lever2_axes, i));
        return row;
    }
    // An angular row has no linear part and the same direction on both sides.
    GenericAxisRow angular_base(const Vector3& direction) const {
        GenericAxisRow row;
        row.angular1 = direction;
        row.angular2 = direction;
        return row;
    }
    // rhs = m - target velocity, m the motor spring's pull on the error.
    static void set_motor(GenericAxisRow& row, const MotorRowCoefficients& c, Real error) {
        // When the spring is off, the term is 0 even if the error is infinite or NaN; multiplying
        // would otherwise carry that into rhs.
        const Real m = c.bias_rate != 0 ? c.bias_rate * error : Real(0);
        row.rhs = m - c.target_velocity;
        // Motors keep their spring pull in both right-hand sides. Locks and limits leave
        // `rhs_without_bias` at 0.
        row.rhs_without_bias = row.rhs;
        row.impulse_min = -c.max_impulse;
        row.impulse_max = c.max_impulse;
        row.softness = c.softness;
        row.compliance = c.compliance;
    }

    GenericAxisRow make(JointImpulseSlot slot) const {
        const std::size_t axis = slot.axis;
        const bool linear = axis < 3;
        // k indexes within the axis's group: axis 4 gives k = 1.
        const std::size_t k = linear ? axis : axis - 3;
        switch (slot.kind) {
            case JointImpulseKind::Locked: {
                GenericAxisRow row = linear ? linear_base(k) : angular_base(rotation_rate(k));
                // The bias only corrects positional drift, along frame 1's axis for a linear lock
                // or through the half-angle sine component for an angular one.
                row.rhs = bias_rate * (linear ? distance(k) : sine(k));
                return row;
            }
            case JointImpulseKind::Limit: {
                const JointLimits& limits = at(joint.limits, axis);
                if (linear) {
                    GenericAxisRow row = linear_base(k);
                    const Real d = distance(k);
                    row.rhs = bias_rate * limit_excess(d, limits.min, limits.max);
                    set_limit_bounds(row, d, limits.min, limits.max);
                    return row;
                }
                GenericAxisRow row = angular_base(rotation_rate(k));
                const Real sigma = sine(k);
                // The angular limits are compared as half-angle sines, the same quantity `sine`
                // returns. A limit of pi/2 becomes sin(pi/4), about 0.707.
                const Real s_min = std::sin(limits.min / Real(2));
                const Real s_max = std::sin(limits.max / Real(2));
                row.rhs = bias_rate * limit_excess(sigma, s_min, s_max);
                set_limit_bounds(row, sigma, s_min, s_max);
                return row;
            }
            case JointImpulseKind::Motor: {
                const MotorRowCoefficients c = at(joint.motors, axis).row_coefficients(dt);
                if (linear) {
                    GenericAxisRow row = linear_base(k);
                    set_motor(row, c, distance(k) - c.target_position);
                    return row;
                }
                GenericAxisRow row = angular_base(axis1(k));
                // The angular error is taken the shorter way round, so a target of pi and a sine
                // of 0.9 give -0.1, not 1.9.
                set_motor(row, c, shortest_sine_difference(sine(k), c.target_position));
                return row;
            }
        }
        // Reached only when `slot.kind` is none of the three kinds handled above.
        fail("corrupt joint impulse slot");
    }
};

// The row's slot, joint, bounds, springs and right-hand sides less the fixed
// side's velocity u1 along it (0 for two bodies).
template <class Row>
void take_row_terms(Row& row, const GenericAxisRow& r, JointImpulseSlot slot, std::size_t joint_index, Real u1) {
    // In the one-body form, u1 stands in for the missing side's J1 . V1 term in both right-hand
    // sides.
    row.impulse_slot = slot;
    row.joint_index = joint_index;
    row.impulse_min = r.impulse_min;
    row.impulse_max = r.impulse_max;
    row.rhs = r.rhs - u1;
    row.rhs_without_bias = r.rhs_without_bias - u1;
    row.softness = r.softness;
    row.compliance = r.compliance;
}

// Runs `place` on each planned row in order, finishing the motor rows as one
// group and the lock and limit rows as another.
template <class Row, class Place, class Finalize>
std::size_t build_planned_rows(const GenericRowPlan& plan, const RowMaker& maker, std::span<Row> rows, Place place,
                               Finalize finalize) {
    // `rows` must hold at least plan.count entries. Each `place` call writes its segments at j, so
    // a joint's segments lie back to back in plan order.
    for (std::size_t r = 0; r < plan.count; ++r) {
        const JointImpulseSlot slot = plan.slots[r];
        at(rows, r) = place(maker.make(slot), slot);
    }
    // The plan puts motors first, so the first motor_count rows are exactly the motor rows.
    // Finalizing runs after every `place`, because K reads the M^-1 J entries that `place` writes.
    finalize(rows.first(plan.motor_count));
    finalize(rows.subspan(plan.motor_count, plan.count - plan.motor_count));
    return plan.count;
}

// J . (M^-1 J) of the segment of n coordinates at `start`.
Real segment_mass(const std::vector<Real>& jacobians, std::size_t start, std::size_t n) {
    // For a rigid side with J = (1,0,0,0,0,0) and M^-1 J = (0.5,0,0,0,0,0), the sum is 0.5, the
    // inverse mass along x.
    if (jacobians.size() < start + 2 * n) fail("Matrix slicing out of bounds.");
    const Real* s = jacobians.data() + start;
    Real sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += s[i] * s[n + i];
    return sum;
}

// A side's velocity for one row: an ordinary body's six solver velocity
// components (copied in, written back by `commit`), or a multibody's run of
// the generalised velocities, changed in place.
class SideVelocity {
public:
    // A rigid side's six components are copied into `local_`, so one `GenericRun` code path serves
    // both kinds. `local_` is declared before `run_`, so it exists when `run_` is bound to it.
    SideVelocity(bool rigid, std::size_t index, std::size_t n, std::span<SolverVelocity> velocities,
                 std::span<Real> generic_velocities)
        : run_(rigid ? GenericRun(local_, 0, kSpatialDim) : GenericRun(generic_velocities, index, n)) {
        if (rigid) {
            rigid_ = &at(velocities, index);
            for (int i = 0; i < 3; ++i) {
                local_[i] = rigid_->linear[i];
                local_[3 + i] = rigid_->angular[i];
            }
        }
    }
    // `run_` points into this object's own `local_`, so a copy would keep writing into the
    // original's buffer.
    SideVelocity(const SideVelocity&) = delete;
    SideVelocity& operator=(const SideVelocity&) = delete;

    // J . V, J the first half of the segment at `start`.
    Real along(const std::vector<Real>& jacobians, std::size_t start) const { return run_.along(jacobians, start); }

    // V += scale (M^-1 J).
    void apply(const std::vector<Real>& jacobians, std::size_t start, Real scale) {
        run_.apply(jacobians, start, scale);
    }

    // Only a rigid side needs this, and it must come after `apply`, or the change stays in
    // `local_` and is lost. A link side's run was already changed in place.
    void commit() {
        if (!rigid_) return;
        for (int i = 0; i < 3; ++i) {
            rigid_->linear[i] = local_[i];
            rigid_->angular[i] = local_[3 + i];
        }
    }

private:
    SolverVelocity* rigid_ = nullptr;
    std::array<Real, kSpatialDim> local_{};
    GenericRun run_;
};

// new = impulse + inv_lhs (dv - compliance impulse), kept in the bounds (a NaN
// ends at the minimum); returns the change.
template <class Row>
Real step_generic_impulse(Row& row, Real dv) {
    // With impulse 0, inv_lhs 2, dv -0.5 and compliance 0, t is -1. Limit bounds of [0, kMaxReal]
    // clamp it to 0, so delta is 0 and the velocities do not change.
    const Real t = row.impulse + row.inv_lhs * (dv - row.compliance * row.impulse);
    // Written as `!(t > min)` so that a NaN t compares false and lands on the minimum.
    const Real clamped = !(t > row.impulse_min) ? row.impulse_min : std::fmin(t, row.impulse_max);
    const Real delta = clamped - row.impulse;
    row.impulse = clamped;
    return delta;
}

void store_row_impulse(std::size_t joint_index, JointImpulseSlot slot, Real impulse, ImpulseJointSet& joints) {
    // The axis is checked before the impulse is stored into the joint's per-axis storage.
    if (slot.axis >= kJointAxisCount) index_failure(slot.axis, kJointAxisCount);
    store_joint_impulse(joints.joint_at_edge_mut(joint_index), slot, impulse);
}

}  // namespace

GenericRowPlan generic_row_plan(const GenericJoint& joint) {
    GenericRowPlan plan;
    plan_axes(joint.motor_axes, JointImpulseSlot::motor, plan);
    // Read between the calls, so it counts motors only.
    plan.motor_count = plan.count;
    plan_axes(joint.locked_axes, JointImpulseSlot::locked, plan);
    plan_axes(joint.limit_axes, JointImpulseSlot::limit, plan);
    return plan;
}

std::size_t generic_joint_row_count(const GenericJoint& joint) { return generic_row_plan(joint).count; }

std::size_t generic_joint_jacobian_room(const GenericJoint& joint, std::size_t n1, std::size_t n2) {
    // Three rows between a rigid side (6) and a link with 4 coordinates reserve 3 * 2 * 10 = 60
    // entries, matching the 2N that each side's fill writes per row.
    return generic_joint_row_count(joint) * 2 * (n1 + n2);
}

Real shortest_sine_difference(Real sigma, Real target) {
    // With sigma 0.5 and target -pi, x is 1.5 and x2 is -0.5, so the result is -0.5, the other way
    // round the circle.
    const Real x = sigma + std::sin(-target / Real(2));
    const Real s = std::copysign(Real(1), x);
    const Real x2 = x - Real(2) * s;
    return std::fabs(x) < std::fabs(x2) ? x : x2;
}

void GenericRowSide::fill_jacobians(const Vector3& linear, const Vector3& angular, std::size_t& j,
                                    std::vector<Real>& jacobians) const {
    if (multibody) {
        // A link side writes its 2N entries through its multibody; a body side writes the fixed
        // 12-entry rigid segment.
        multibody->fill_jacobians(link, linear, angular, j, jacobians);
    } else {
        fill_rigid_jacobians(body, linear, angular, j, jacobians);
    }
}

std::size_t build_generic_joint_rows(const StepParameters& params, std::size_t joint_index, const GenericRowSide& side1,
                                     const GenericRowSide& side2, const Pose& frame1, const Pose& frame2,
                                     const GenericJoint& joint, std::vector<Real>& jacobians, std::size_t& j,
                                     std::span<JointGenericTwoBodyConstraint> rows) {
    // The joint frames are already in world space; the helper also takes both centres of mass for
    // the lever axes.
    const JointConstraintHelper<Real> h(to_lanes(frame1), to_lanes(frame2), side1.body.world_com,
                                        side2.body.world_com, joint.locked_axes);
    const RowMaker maker{h, joint, params.dt, params.joint_bias_rate()};
    const auto place = [&](const GenericAxisRow& r, JointImpulseSlot slot) {
        JointGenericTwoBodyConstraint row;
        take_row_terms(row, r, slot, joint_index, 0);
        row.solver_body1 = side1.solver_index();
        row.solver_body2 = side2.solver_index();
        row.dof_count1 = side1.dof_count();
        // Each start is recorded before `fill_jacobians` moves j, which places side 1's segment
        // first and side 2's right after, as `solve_generic_row` expects.
        row.jacobian_start1 = j;
        side1.fill_jacobians(r.linear, r.angular1, j, jacobians);
        row.dof_count2 = side2.dof_count();
        row.jacobian_start2 = j;
        side2.fill_jacobians(r.linear, r.angular2, j, jacobians);
        // This flag later decides whether `SideVelocity` reads a solver body or a multibody run.
        row.body1_rigid = side1.multibody == nullptr;
        row.body2_rigid = side2.multibody == nullptr;
        return row;
    };
    const auto finalize = [&](std::span<JointGenericTwoBodyConstraint> group) {
        finalize_generic_rows(jacobians, group);
    };
    return build_planned_rows(generic_row_plan(joint), maker, rows, place, finalize);
}

std::size_t build_generic_joint_rows_one_body(const StepParameters& params, std::size_t joint_index,
                                              const JointFixedSide<Real>& fixed, const GenericRowSide& side2,
                                              const Pose& frame1, const Pose& frame2, const GenericJoint& joint,
                                              std::vector<Real>& jacobians, std::size_t& j,
                                              std::span<JointGenericOneBodyConstraint> rows) {
    const JointConstraintHelper<Real> h(to_lanes(frame1), to_lanes(frame2), fixed.world_com, side2.body.world_com,
                                        joint.locked_axes);
    const RowMaker maker{h, joint, params.dt, params.joint_bias_rate()};
    // The fixed side's velocities are read once and reused for every row of the joint.
    const Vector3 linvel = from_lanes(fixed.linvel);
    const Vector3 angvel = from_lanes(fixed.angvel);
    const auto place = [&](const GenericAxisRow& r, JointImpulseSlot slot) {
        // The fixed side's velocity along the row.
        const Real u1 = dot(r.linear, linvel) + dot(r.angular1, angvel);
        JointGenericOneBodyConstraint row;
        take_row_terms(row, r, slot, joint_index, u1);
        row.solver_body2 = side2.solver_index();
        row.dof_count2 = side2.dof_count();
        row.jacobian_start2 = j;
        side2.fill_jacobians(r.linear, r.angular2, j, jacobians);
        return row;
    };
    const auto finalize = [&](std::span<JointGenericOneBodyConstraint> group) {
        finalize_generic_rows_one_body(jacobians, group);
    };
    return build_planned_rows(generic_row_plan(joint), maker, rows, place, finalize);
}

void finalize_generic_rows(const std::vector<Real>& jacobians, std::span<JointGenericTwoBodyConstraint> rows) {
    if (rows.empty()) return;
    // A group holds one joint's rows, and every row in it shares the same two sides, so the first
    // row's counts serve all of them.
    const std::size_t n1 = rows[0].dof_count1;
    const std::size_t n2 = rows[0].dof_count2;
    for (auto& row : rows) {
        const Real k = segment_mass(jacobians, row.jacobian_start1, n1) + segment_mass(jacobians, row.jacobian_start2, n2);
        soften_and_invert(row, k);
    }
}

void finalize_generic_rows_one_body(const std::vector<Real>& jacobians,
                                    std::span<JointGenericOneBodyConstraint> rows) {
    if (rows.empty()) return;
    const std::size_t n2 = rows[0].dof_count2;
    for (auto& row : rows) soften_and_invert(row, segment_mass(jacobians, row.jacobian_start2, n2));
}

void solve_generic_row(JointGenericTwoBodyConstraint& row, const std::vector<Real>& jacobians,
                       std::span<SolverVelocity> velocities, std::span<Real> generic_velocities) {
    SideVelocity v1(row.body1_rigid, row.solver_body1, row.dof_count1, velocities, generic_velocities);
    SideVelocity v2(row.body2_rigid, row.solver_body2, row.dof_count2, velocities, generic_velocities);
    // The relative velocity along the row, side 2 minus side 1, plus the right-hand side.
    const Real dv = row.rhs + (v2.along(jacobians, row.jacobian_start2) - v1.along(jacobians, row.jacobian_start1));
    const Real delta = step_generic_impulse(row, dv);
    // Side 1 receives the impulse change and side 2 its opposite. Both changes are made before
    // either rigid side commits.
    v1.apply(jacobians, row.jacobian_start1, delta);
    v2.apply(jacobians, row.jacobian_start2, -delta);
    v1.commit();
    v2.commit();
}

void solve_generic_row(JointGenericOneBodyConstraint& row, const std::vector<Real>& jacobians,
                       std::span<Real> generic_velocities) {
    // Side 2 is a link, so no solver velocities are needed and the span is left empty.
    SideVelocity v2(false, row.solver_body2, row.dof_count2, {}, generic_velocities);
    const Real dv = v2.along(jacobians, row.jacobian_start2) + row.rhs;
    const Real delta = step_generic_impulse(row, dv);
    // Only the link moves; the fixed side's velocity has already been taken into rhs.
    v2.apply(jacobians, row.jacobian_start2, -delta);
}

void writeback_generic_row(const JointGenericTwoBodyConstraint& row, ImpulseJointSet& joints) {
    store_row_impulse(row.joint_index, row.impulse_slot, row.impulse, joints);
}

void writeback_generic_row(const JointGenericOneBodyConstraint& row, ImpulseJointSet& joints) {
    // A multibody's own limit and motor rows carry kNoJointIndex and have no joint to write to.
    if (row.joint_index == kNoJointIndex) return;
    store_row_impulse(row.joint_index, row.impulse_slot, row.impulse, joints);
}

}  // namespace corvane::dynamics
