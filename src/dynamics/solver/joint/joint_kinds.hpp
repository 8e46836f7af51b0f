#pragma once
// The joint kinds as an island's joint constraint set holds them: per kind,
// in kind order, an array of rows and an array of builders. The generic kinds
// serve joints of multibody links; their one-body rows also hold the links'
// own limit and motor rows.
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
