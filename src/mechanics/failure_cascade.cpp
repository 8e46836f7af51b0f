#include "mechanics/failure_cascade.hpp"

namespace corvane::mechanics {

FormulaResult<FailureResult> simulate_component_failure(std::span<const double> bolt_forces,
                                                        std::span<const double> bolt_mbs) {
    if (bolt_forces.size() != bolt_mbs.size()) {
        return formula_error("bolt_forces and bolt_mbs must have the same length");
    }
    const std::size_t n = bolt_forces.size();
    std::vector<double> forces(bolt_forces.begin(), bolt_forces.end());
    std::vector<bool> failed(n, false);
    std::vector<std::uint64_t> order;
    std::size_t intact = n;

    while (true) {
        // Every failure of a pass is judged on the forces as the pass found them.
        const std::size_t pass_begin = order.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (!failed[i] && forces[i] > bolt_mbs[i]) {
                failed[i] = true;
                order.push_back(i);
            }
        }
        const std::size_t new_failures = order.size() - pass_begin;
        if (new_failures == 0) break;
        intact -= new_failures;
        if (intact == 0) break;

        // Bolts that failed in earlier passes already hold their strength and
        // have no excess left; only this pass's failures shed load.
        double excess = 0.0;
        for (std::size_t k = pass_begin; k < order.size(); ++k) {
            const std::size_t i = order[k];
            excess += forces[i] - bolt_mbs[i];
            forces[i] = bolt_mbs[i];
        }
        const double share = excess / static_cast<double>(intact);
        for (std::size_t i = 0; i < n; ++i) {
            if (!failed[i]) forces[i] += share;
        }
    }

    const bool cascade = order.size() >= 2;
    return FailureResult{std::move(order), std::move(forces), cascade};
}

}  // namespace corvane::mechanics
