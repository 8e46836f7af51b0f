#pragma once
// The joint kinds as an island's joint constraint set holds them: per kind,
// in kind order, an array of rows and an array of builders. The generic kinds
// serve joints of multibody links; their one-body rows also hold the links'
// own limit and motor rows.
//
// Glossary (the contact kinds use the same words for other things):
//   constraint  one record of a joint kind is a single row: one scalar
//               velocity constraint of one axis of one joint (a lock, a
//               limit or a motor); a joint takes as many rows as it has
//               such axes. In a four-wide kind, the same row of four joints
//               side by side, one per lane.
//   builder     one per joint (or four joints): what it keeps from the
//               step's generation to rebuild its rows every substep.
//   one-body    body 1 is fixed or kinematic: its velocity is known and
//               taken off the row's right-hand side.
#include "dynamics/solver/constraint_kinds.hpp"
#include "dynamics/solver/joint/generic_joint_builder.hpp"
#include "dynamics/solver/joint/joint_one_body_constraint.hpp"
#include "dynamics/solver/joint/joint_one_body_constraint_simd.hpp"
#include "dynamics/solver/joint/joint_rows.hpp"
#include "dynamics/solver/joint/joint_two_body_constraint.hpp"
#include "dynamics/solver/joint/joint_two_body_constraint_simd.hpp"

namespace corvane::dynamics {

using JointConstraintRows =
    KindArrays<JointTwoBodyConstraint, JointGenericTwoBodyConstraint, JointTwoBodyConstraintSimd,
               JointOneBodyConstraint, JointGenericOneBodyConstraint, JointOneBodyConstraintSimd>;

using JointConstraintBuilders =
    KindArrays<JointTwoBodyConstraintBuilder, JointGenericTwoBodyBuilder, JointTwoBodyConstraintBuilderSimd,
               JointOneBodyConstraintBuilder, JointGenericOneBodyBuilder, JointOneBodyConstraintBuilderSimd>;

}  // namespace corvane::dynamics
