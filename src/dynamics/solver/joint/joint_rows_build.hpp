#pragma once
// Which rows a joint gets, in which order, and how many: the build shared by
// the joint kinds. A scalar kind builds every locked, limited and motorised
// axis; a four-wide kind only the locks of four joints at once.
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/solver/joint/joint_constraint_helper.hpp"
#include "dynamics/solver/joint/joint_row_makers.hpp"
#include "dynamics/solver/joint/joint_rows.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/lanes.hpp"
#include "platform/failure.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::dynamics {

enum class JointRowSides : std::uint8_t {
    // Both bodies dynamic.
    TwoBodies,
    // The first body not dynamic: only the second is solved.
    OneBody,
};

// The rows a joint gets in a scalar kind, exactly as many as
// `build_joint_rows` writes: one per motorised, locked and limited axis
// (motors and limits on locked axes are dropped), coupled axes sharing one
// motor row and one limit row per coupled group.
std::size_t joint_row_count(const GenericJoint& joint, JointRowSides sides);

// A joint of a body with itself cannot move the body relative to itself: its
// rows keep inv_lhs 0 and never apply an impulse.
inline void silence_self_joint(JointTwoBodyRow<Real>& row) {
    if (row.solver_body1 == row.solver_body2) row.inv_lhs = 0;
}

inline void silence_self_joint(JointTwoBodyRow<Simd4f>& row) {
    std::array<float, 4> inv_lhs = row.inv_lhs.lanes();
    for (std::size_t lane = 0; lane < 4; ++lane) {
        if (row.solver_body1[lane] == row.solver_body2[lane]) inv_lhs[lane] = 0;
    }
    row.inv_lhs = Simd4f::load(inv_lhs);
}

// The two dynamic bodies of the rows being built.
template <class L>
struct TwoBodySides {
    using Lane = L;
    using Row = JointTwoBodyRow<L>;
    static constexpr JointRowSides kSides = JointRowSides::TwoBodies;

    const JointRowBody<L>& body1;
    const JointRowBody<L>& body2;

    const LaneVector3<L>& world_com1() const { return body1.world_com; }
    void write(Row& out, const JointAxisRow<L>& r, JointImpulseSlot slot, const LaneIndex<L>& joint_index) const {
        write_two_body_row(out, r, slot, joint_index, body1, body2);
    }
    static void finalize(std::span<Row> rows) {
        finalize_joint_rows<L>(rows);
        for (Row& row : rows) silence_self_joint(row);
    }
};

// The fixed side and the dynamic body of one-body rows.
template <class L>
struct OneBodySides {
    using Lane = L;
    using Row = JointOneBodyRow<L>;
    static constexpr JointRowSides kSides = JointRowSides::OneBody;

    const JointFixedSide<L>& fixed;
    const JointRowBody<L>& body2;

    const LaneVector3<L>& world_com1() const { return fixed.world_com; }
    void write(Row& out, const JointAxisRow<L>& r, JointImpulseSlot slot, const LaneIndex<L>& joint_index) const {
        write_one_body_row(out, r, slot, joint_index, fixed, body2);
    }
    static void finalize(std::span<Row> rows) { finalize_joint_rows_one_body<L>(rows); }
};

// The rows of one joint into `out`, in solving order: the motors (angular,
// linear, coupled linear), finished together; then the angular locks, linear
// locks, angular and linear limits and the coupled limits, finished together,
// so the locks are orthogonal to each other. `spring` and `motors` are the
// substep's (JointSpringConstants::of, joint_motor_rows). Returns the number
// written; a row past the end of `out` stops the build.
template <class Sides>
std::size_t build_joint_rows(const JointSpringConstants& spring, const JointMotorRows& motors,
                             std::size_t joint_index, const Sides& sides, const LanePose<Real>& frame1,
                             const LanePose<Real>& frame2, const GenericJoint& joint,
                             std::span<typename Sides::Row> out);

// A scalar builder's update with the joint springs and motor rows of
// `params`, as a caller outside the step's substeps asks for it.
template <class Builder, class Row>
void update_with_params(const Builder& builder, const StepParameters& params, std::span<const SolverBody> bodies,
                        std::span<Row> rows) {
    Builder prepared = builder;
    prepared.prepare(params);
    prepared.update(JointSpringConstants::of(params), bodies, rows);
}

// The lock rows of four (or one) joints with the same locked axes, side by
// side: the linear locks, then the angular ones, finished together.
template <class Sides>
std::size_t build_lock_rows(const JointSpringConstants& spring, const LaneIndex<typename Sides::Lane>& joint_index,
                            const Sides& sides, const LanePose<typename Sides::Lane>& frame1,
                            const LanePose<typename Sides::Lane>& frame2, JointAxisBits locked_axes,
                            std::span<typename Sides::Row> out) {
    using L = typename Sides::Lane;
    const unsigned parts = (locked_axes & kAxesAng) != 0 ? kHelperRotationRates : 0u;
    const JointConstraintHelper<L> helper(frame1, frame2, sides.world_com1(), sides.body2.world_com, locked_axes,
                                          parts);
    std::size_t n = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (locked_axes & (1u << i)) {
            sides.write(at(out, n++), linear_lock(helper, spring, i), JointImpulseSlot::locked(i), joint_index);
        }
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (locked_axes & (1u << (3 + k))) {
            sides.write(at(out, n++), angular_lock(helper, spring, k), JointImpulseSlot::locked(3 + k), joint_index);
        }
    }
    Sides::finalize(out.first(n));
    return n;
}

}  // namespace corvane::dynamics
