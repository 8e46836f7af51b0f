#pragma once
// Dense single-precision matrices of a multibody's coordinate space and the
// LU factorisation (partial pivoting) its mass matrices are solved with.
//
// A singular block factorises with a zero pivot; solving with it would divide
// by that zero and fill the right-hand side with infinities and NaNs that the
// solver then spreads through the island. A solve with a singular
// factorisation therefore leaves zeros instead: no acceleration, no velocity
// change from a constraint row.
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

class DenseLu {
public:
    // Factorises `block` (square); the previous factorisation is released.
    void compute(const Eigen::Ref<const DMatrix>& block);

    // Dimension of the factorised block (0 before the first compute).
    std::size_t dim() const { return dim_; }
    // Some pivot is exactly zero.
    bool is_singular() const { return singular_; }

    // Replaces `rhs` (dim() entries) by the solution of block x = rhs; with a
    // singular block `rhs` becomes zero and the result is false.
    bool solve_in_place(Eigen::Ref<DVector> rhs) const;

private:
    Eigen::PartialPivLU<DMatrix> lu_;
    std::size_t dim_ = 0;
    bool singular_ = false;
};

}  // namespace corvane::dynamics
