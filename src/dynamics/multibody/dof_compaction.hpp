#pragma once
// Which coordinates of a multibody are taken out of its factorised mass
// matrices: those of kinematic joints, whose rates are driven from outside.
// The kept coordinates are packed into a leading block so that the dense
// solves run on the effective dimension only.
//
// Coordinates before the first removed one keep their place; every later kept
// coordinate K[k] moves up to first_removed + k.
#include "dynamics/multibody/dense_lu.hpp"

#include <cstddef>
#include <limits>
#include <vector>

namespace corvane::dynamics {

struct DofCompaction {
    // All ones: nothing is removed.
    static constexpr std::size_t kNothingRemoved = std::numeric_limits<std::size_t>::max();

    std::size_t first_removed = kNothingRemoved;
    // Kept coordinates after the first removed one, in order.
    std::vector<std::size_t> kept_after_removed;

    bool removes_nothing() const { return first_removed == kNothingRemoved; }

    void clear() {
        first_removed = kNothingRemoved;
        kept_after_removed.clear();
    }

    // Coordinates are visited in order, each once.
    void remove(std::size_t coordinate) {
        if (removes_nothing()) first_removed = coordinate;
    }
    void keep(std::size_t coordinate) {
        if (!removes_nothing()) kept_after_removed.push_back(coordinate);
    }

    // Size of the leading block of a system of `dof_count` coordinates.
    std::size_t effective_dim(std::size_t dof_count) const {
        return removes_nothing() ? dof_count : first_removed + kept_after_removed.size();
    }

    // Kept rows moved up, the rows from the effective dimension on zeroed.
    void compact_rows(DMatrix& m) const;
    void compact_rows(Eigen::Ref<DVector> v) const;
    // Kept columns moved left, the columns from the effective dimension on zeroed.
    void compact_columns(DMatrix& m) const;
    // Undoes `compact_rows` on a solved vector: kept coordinates regain their
    // places, removed ones hold 0.
    void expand_rows(Eigen::Ref<DVector> v) const;
};

}  // namespace corvane::dynamics
