#pragma once
// The contact constraint kinds in the solver's kind order, as the record and
// builder arrays of an island's contact constraint set. The generic kinds
// hold the contacts of multibody links.
//
// Glossary (the joint kinds use the same words for other things):
//   constraint  one record of a contact kind: up to four solver contacts of
//               one manifold solved together (a manifold with more points
//               takes several records); in a four-wide kind, four such
//               records of four manifolds side by side, one per lane.
//   element     one point of a record: its normal row and its two tangent
//               rows, whose friction is solved together within one disc.
//   builder     what a record keeps from the step's generation for its
//               substep updates, at the same index as the record.
//   one-body    the other side is fixed, kinematic or of higher dominance:
//               only body 2's velocity changes.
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
