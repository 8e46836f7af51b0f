#pragma once
// What an island's contact constraint set and joint constraint set hold alike:
// the generic kinds' Jacobians, the four categorised interaction lists, the
// groupings of the two plain lists, and per kind a record array and a builder
// array. `Records` and `Builders` are `KindArrays` of the set's kinds. All
// storage is reused from step to step.
#include "dynamics/solver/categorization.hpp"
#include "dynamics/solver/constraint_kinds.hpp"
#include "dynamics/solver/interaction_groups.hpp"
#include "math/real.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::dynamics {

// A kind's generation must fill exactly the records reserved for it.
inline void check_record_count(std::size_t cursor, std::size_t reserved) {
    if (cursor != reserved) fail_unequal(cursor, reserved);
}

template <class Records, class Builders>
struct ConstraintSetData {
    // Jacobian entries of the generic kinds; empty while no multibody exists.
    std::vector<Real> generic_jacobians;
    std::vector<std::size_t> two_body_indices;
    std::vector<std::size_t> one_body_indices;
    std::vector<std::size_t> generic_two_body_indices;
    std::vector<std::size_t> generic_one_body_indices;
    InteractionGroups two_body_groups;
    InteractionGroups one_body_groups;
    Records records;
    Builders builders;

    // The four index lists as categorisation's output.
    CategorizedLists categorized_lists() {
        return {one_body_indices, two_body_indices, generic_one_body_indices, generic_two_body_indices};
    }

    void clear_index_lists() {
        two_body_indices.clear();
        one_body_indices.clear();
        generic_two_body_indices.clear();
        generic_one_body_indices.clear();
    }

    // Zeroes the generic Jacobians, keeping their length.
    void zero_generic_jacobians() { std::fill(generic_jacobians.begin(), generic_jacobians.end(), Real(0)); }
};

}  // namespace corvane::dynamics
