#include "dynamics/multibody/dense_lu.hpp"

#include "platform/failure.hpp"

namespace corvane::dynamics {

void DenseLu::compute(const Eigen::Ref<const DMatrix>& block) {
    if (block.rows() != block.cols()) fail("LU factorisation of a non-square matrix.");
    dim_ = std::size_t(block.rows());
    if (dim_ == 0) {
        lu_ = Eigen::PartialPivLU<DMatrix>();
        singular_ = false;
        return;
    }
    lu_.compute(block);
    singular_ = (lu_.matrixLU().diagonal().array() == Real(0)).any();
}

bool DenseLu::solve_in_place(Eigen::Ref<DVector> rhs) const {
    if (std::size_t(rhs.size()) != dim_) fail("LU solve: dimensions mismatch.");
    if (dim_ == 0) return true;
    if (singular_) {
        rhs.setZero();
        return false;
    }
    const DVector solution = lu_.solve(DVector(rhs));
    rhs = solution;
    return true;
}

}  // namespace corvane::dynamics
