#pragma once
// Dense single-precision matrices of a multibody's coordinate space and the
// factorisation its mass matrices are solved with.
//
// A regular block is solved by LU with partial pivoting. A block of lower rank
// (a link without mass, two hinges about one axis joined by a massless link)
// determines the solution only in some directions: there the block is solved
// by LU with complete pivoting, which takes the pivots it can trust and gives
// the coordinates left without one (those the matrix does not determine) 0,
// so the others get the values the matrix does determine instead of
// infinities, NaNs or a split driven by rounding noise.
//
// The rank counts the pivots above `kRankTolerance` times the largest one. A
// single-precision mass matrix carries a relative rounding noise of about
// 1e-7 in its entries, so a pivot below 1e-5 of the largest holds little
// information; a light ball swinging on a heavy one (1:10,000 in mass) still
// leaves its smaller pivot about ten times above that, even lined up.
#include "math/real.hpp"

#include <Eigen/Core>
#include <Eigen/LU>

#include <cstddef>

namespace corvane::dynamics {

using DVector = Eigen::Matrix<Real, Eigen::Dynamic, 1>;
using DMatrix = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
// Per coordinate column: a linear or angular velocity (3 rows) or both (6).
using Matrix3X = Eigen::Matrix<Real, 3, Eigen::Dynamic>;
using Matrix6X = Eigen::Matrix<Real, 6, Eigen::Dynamic>;

// Relative size below which a pivot counts as zero.
inline constexpr Real kRankTolerance = 1.0e-5f;

class DenseLu {
public:
    // Factorises `block` (square); the previous factorisation is released.
    void compute(const Eigen::Ref<const DMatrix>& block);

    // Dimension of the factorised block (0 before the first compute).
    std::size_t dim() const { return dim_; }
    // Number of pivots above the tolerance.
    std::size_t rank() const { return rank_; }
    bool is_singular() const { return rank_ < dim_; }

    // Replaces `rhs` (dim() entries) by the solution of block x = rhs; with a
    // singular block, by the solution from the trusted pivots, 0 on the
    // coordinates they leave undetermined.
    void solve_in_place(Eigen::Ref<DVector> rhs) const;

private:
    Eigen::PartialPivLU<DMatrix> lu_;
    Eigen::FullPivLU<DMatrix> rank_revealing_;
    std::size_t dim_ = 0;
    std::size_t rank_ = 0;
};

}  // namespace corvane::dynamics
