#include "dynamics/multibody/dof_compaction.hpp"

#include "platform/failure.hpp"

namespace corvane::dynamics {
namespace {

// Row or column K[k] of `m` moves to f + k; every K[k] lies beyond f + k, so
// no source is overwritten before it is read. The rest from f + |K| on is 0.
template <class Lines>
void compact(const DofCompaction& c, Eigen::Index count, Lines&& line) {
    if (c.removes_nothing()) return;
    const std::size_t f = c.first_removed;
    for (std::size_t k = 0; k < c.kept_after_removed.size(); ++k) {
        const std::size_t source = c.kept_after_removed[k];
        if (Eigen::Index(source) >= count) index_failure(source, std::size_t(count));
        line(Eigen::Index(f + k)) = line(Eigen::Index(source));
    }
    for (Eigen::Index i = Eigen::Index(c.effective_dim(std::size_t(count))); i < count; ++i) line(i).setZero();
}

}  // namespace

void DofCompaction::compact_rows(DMatrix& m) const {
    compact(*this, m.rows(), [&](Eigen::Index i) { return m.row(i); });
}

void DofCompaction::compact_rows(Eigen::Ref<DVector> v) const {
    compact(*this, v.size(), [&](Eigen::Index i) { return v.segment(i, 1); });
}

void DofCompaction::compact_columns(DMatrix& m) const {
    compact(*this, m.cols(), [&](Eigen::Index i) { return m.col(i); });
}

void DofCompaction::expand_rows(Eigen::Ref<DVector> v) const {
    if (removes_nothing()) return;
    for (std::size_t k = kept_after_removed.size(); k-- > 0;) {
        const std::size_t target = kept_after_removed[k];
        const std::size_t source = first_removed + k;
        if (Eigen::Index(target) >= v.size()) index_failure(target, std::size_t(v.size()));
        v[Eigen::Index(target)] = v[Eigen::Index(source)];
        v[Eigen::Index(source)] = 0;
    }
}

}  // namespace corvane::dynamics
