#pragma once
// What a joint with a multibody link on one side keeps from the step's
// generation to every substep's update: its sides, a copy of the joint, and
// where its rows and Jacobian segments were reserved. A one-body builder also
// stands for a multibody link's own limit and motor rows (`Internal`), or for
// nothing (`Empty`).
#include "dynamics/data/arena_index.hpp"
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/solver/generic_side.hpp"
#include "dynamics/solver/joint/generic_joint_records.hpp"
#include "dynamics/solver/joint/joint_rows.hpp"
#include "dynamics/solver/solver_body.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace corvane::dynamics {

class RigidBodySet;

// Where a two-body joint and a one-body joint put their rows: the running
// Jacobian position and the next free row.
struct GenericReservation {
    std::size_t jacobian_position = 0;
    std::size_t next_row = 0;
};

struct JointGenericTwoBodyBuilder {
    // Each side: a link, or (none) an ordinary body at `body1`/`body2`'s
    // solver index.
    std::optional<GenericLinkRef> link1;
    std::optional<GenericLinkRef> link2;
    GenericJoint joint;
    std::size_t joint_index = 0;
    std::size_t jacobian_start = 0;
    // Taken at generation, each with its local centre of mass in `world_com`.
    JointRowBody<Real> body1;
    JointRowBody<Real> body2;
    // N1 + N2; 0: the joint has no rows.
    std::size_t dof_total = 0;
    std::size_t first_row = 0;

    // Reserves the rows and Jacobian entries of joint edge `joint_index`.
    static JointGenericTwoBodyBuilder generate(std::size_t joint_index, const ImpulseJointSet& joints,
                                               const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                                               GenericReservation& reservation, std::vector<Real>& jacobians);

    // Rebuilds the joint's rows at the current poses.
    void update(const StepParameters& params, const MultibodyJointSet& multibody_joints,
                std::span<const SolverBody> solver_bodies, std::vector<Real>& jacobians,
                std::span<JointGenericTwoBodyConstraint> rows) const;
};

enum class GenericOneBodyKind : std::uint8_t {
    Empty = 0,
    // A joint between a non-dynamic body and a link.
    External = 1,
    // A link's own limit and motor rows.
    Internal = 2,
};

struct JointGenericOneBodyBuilder {
    GenericOneBodyKind kind = GenericOneBodyKind::Empty;
    GenericLinkRef link2;
    // External: the joint, mirrored when its second body is the fixed one.
    GenericJoint joint;
    std::size_t joint_index = 0;
    std::size_t jacobian_start = 0;
    std::size_t first_row = 0;
    JointRowBody<Real> body2;
    JointFixedSide<Real> fixed_side;
    Pose fixed_frame;

    // An `External` builder for joint edge `joint_index`, or `Empty` when the
    // link's multibody has no coordinates.
    static JointGenericOneBodyBuilder generate(std::size_t joint_index, const ImpulseJointSet& joints,
                                               const RigidBodySet& bodies, const MultibodyJointSet& multibody_joints,
                                               GenericReservation& reservation, std::vector<Real>& jacobians);

    // An `Internal` builder for `link`'s own rows, or `Empty` when it has none.
    static JointGenericOneBodyBuilder for_link(const MultibodyJointSet& multibody_joints, GenericLinkRef link,
                                               GenericReservation& reservation, std::vector<Real>& jacobians);

    void update(const StepParameters& params, const MultibodyJointSet& multibody_joints,
                std::vector<Real>& jacobians, std::span<JointGenericOneBodyConstraint> rows) const;
};

}  // namespace corvane::dynamics
