#pragma once
// The joint kinds as an island's joint constraint set holds them: per kind,
// in kind order, an array of rows and an array of builders. The generic kinds
// (multibody links) have no records yet.
#include "dynamics/solver/constraint_kinds.hpp"
#include "dynamics/solver/joint/joint_one_body_constraint.hpp"
#include "dynamics/solver/joint/joint_one_body_constraint_simd.hpp"
#include "dynamics/solver/joint/joint_rows.hpp"
#include "dynamics/solver/joint/joint_two_body_constraint.hpp"
#include "dynamics/solver/joint/joint_two_body_constraint_simd.hpp"

namespace corvane::dynamics {

using JointConstraintRows = KindArrays<JointTwoBodyConstraint, NoGenericRecord, JointTwoBodyConstraintSimd,
                                       JointOneBodyConstraint, NoGenericRecord, JointOneBodyConstraintSimd>;

using JointConstraintBuilders =
    KindArrays<JointTwoBodyConstraintBuilder, NoGenericRecord, JointTwoBodyConstraintBuilderSimd,
               JointOneBodyConstraintBuilder, NoGenericRecord, JointOneBodyConstraintBuilderSimd>;

}  // namespace corvane::dynamics
