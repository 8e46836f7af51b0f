#pragma once
// The contact constraint kinds in the solver's kind order, as the record and
// builder arrays of an island's contact constraint set. The generic kinds
// (multibody links) hold no records yet.
#include "dynamics/solver/constraint_kinds.hpp"
#include "dynamics/solver/contact/one_body_constraint.hpp"
#include "dynamics/solver/contact/one_body_constraint_simd.hpp"
#include "dynamics/solver/contact/two_body_constraint.hpp"
#include "dynamics/solver/contact/two_body_constraint_simd.hpp"

namespace corvane::dynamics {

using ContactConstraintRecords = KindArrays<TwoBodyConstraint, NoGenericRecord, TwoBodyConstraintSimd,
                                            OneBodyConstraint, NoGenericRecord, OneBodyConstraintSimd>;
using ContactConstraintBuilders =
    KindArrays<TwoBodyConstraintBuilder, NoGenericRecord, TwoBodyConstraintBuilderSimd, OneBodyConstraintBuilder,
               NoGenericRecord, OneBodyConstraintBuilderSimd>;

}  // namespace corvane::dynamics
