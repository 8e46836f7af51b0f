/*
 * Factorises a square block with complete pivoting to find its rank, and also with partial
 * pivoting only when that rank is full. Solves then use whichever factorisation matches the rank.
 */
#include "dynamics/multibody/dense_lu.hpp"

#include "platform/failure.hpp"

namespace corvane::dynamics {

void DenseLu::compute(const Eigen::Ref<const DMatrix>& block) {
    if (block.rows() != block.cols()) fail("LU factorisation of a non-square matrix.");
    dim_ = std::size_t(block.rows());
    rank_ = 0;
    if (dim_ == 0) return;
    rank_revealing_.compute(block);
    // The threshold only changes how rank() counts the pivots already computed, so setting it
    // after compute still takes effect.
    rank_revealing_.setThreshold(kRankTolerance);
    rank_ = std::size_t(rank_revealing_.rank());
    if (rank_ == dim_) lu_.compute(block);
}

void DenseLu::solve_in_place(Eigen::Ref<DVector> rhs) const {
    if (std::size_t(rhs.size()) != dim_) fail("LU solve: dimensions mismatch.");
    if (dim_ == 0) return;
    // rhs is copied first because the result is written into the same storage.
    const DVector b = rhs;
    if (rank_ == dim_) {
        rhs = lu_.solve(b);
    } else {
        rhs = rank_revealing_.solve(b);
    }
}

}  // namespace corvane::dynamics
