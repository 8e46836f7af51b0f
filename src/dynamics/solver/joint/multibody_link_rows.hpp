#pragma once
// A multibody link's own limit and motor rows: one-body generic rows on a
// single coordinate of the link's joint. A row's Jacobian is the unit vector
// of that coordinate, so its velocity is the coordinate's rate, and its
// inverse effective mass is the coordinate's diagonal entry of the inverse
// constraint mass matrix.
//
// Per free coordinate k of the joint, translations first: a translation puts
// its motor row before its limit row, a rotation its limit row before its
// motor row. The rows are rebuilt from zero impulse every substep and never
// written back into a joint.
#include "dynamics/joint/generic_joint.hpp"
#include "dynamics/multibody/multibody.hpp"
#include "dynamics/solver/joint/generic_joint_records.hpp"
#include "dynamics/solver/joint/joint_row_makers.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace corvane::dynamics {

// Writes the limit and motor rows of `link`'s joint into `rows` from its
// first entry on, each with its Jacobian segment at the running position j of
// `jacobians`; returns the number of rows written.
std::size_t multibody_joint_constraints(const MultibodyJoint& joint, const StepParameters& params,
                                        const Multibody& multibody, const MultibodyLink& link, std::size_t& j,
                                        std::vector<Real>& jacobians, std::span<JointGenericOneBodyConstraint> rows);

// The row keeping coordinate `dof_id` of the link's joint, now at `value`,
// within `limits`: it pushes only from the side the value has crossed and
// corrects the excess with the joint spring's bias.
void unit_joint_limit_constraint(const StepParameters& params, const Multibody& multibody, const MultibodyLink& link,
                                 JointAxisLimits limits, Real value, std::size_t dof_id, std::size_t& j,
                                 std::vector<Real>& jacobians, std::span<JointGenericOneBodyConstraint> rows,
                                 std::size_t& insert_at);

// The row driving coordinate `dof_id` of the link's joint, now at `value`,
// with `motor`; with limits its target velocity is cut to what reaches a limit
// within one substep.
void unit_joint_motor_constraint(const StepParameters& params, const Multibody& multibody, const MultibodyLink& link,
                                 const JointMotor& motor, Real value, std::optional<JointAxisLimits> limits,
                                 std::size_t dof_id, std::size_t& j, std::vector<Real>& jacobians,
                                 std::span<JointGenericOneBodyConstraint> rows, std::size_t& insert_at);

}  // namespace corvane::dynamics
