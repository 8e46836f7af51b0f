#pragma once
// The contact constraint kinds in the solver's kind order, as the record and
// builder arrays of an island's contact constraint set. The generic kinds
// hold the contacts of multibody links.
#include "dynamics/solver/constraint_kinds.hpp"
#include "dynamics/solver/contact/generic_one_body_constraint.hpp"
#include "dynamics/solver/contact/generic_two_body_constraint.hpp"
#include "dynamics/solver/contact/one_body_constraint.hpp"
#include "dynamics/solver/contact/one_body_constraint_simd.hpp"
#include "dynamics/solver/contact/two_body_constraint.hpp"
#include "dynamics/solver/contact/two_body_constraint_simd.hpp"

namespace corvane::dynamics {

using ContactConstraintRecords =
    KindArrays<TwoBodyConstraint, GenericTwoBodyConstraint, TwoBodyConstraintSimd, OneBodyConstraint,
               GenericOneBodyConstraint, OneBodyConstraintSimd>;
using ContactConstraintBuilders =
    KindArrays<TwoBodyConstraintBuilder, GenericTwoBodyConstraintBuilder, TwoBodyConstraintBuilderSimd,
               OneBodyConstraintBuilder, GenericOneBodyConstraintBuilder, OneBodyConstraintBuilderSimd>;

}  // namespace corvane::dynamics
