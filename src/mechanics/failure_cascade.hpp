#pragma once
// Progressive failure of an anchor: bolts loaded past their strength fail,
// and what they can no longer hold moves to the bolts still intact.
#include <cstdint>
#include <span>
#include <vector>

#include "mechanics/formula_result.hpp"

namespace corvane::mechanics {

struct FailureResult {
    std::vector<std::uint64_t> failed_indices;  // in the order the bolts failed
    std::vector<double> redistributed_forces;   // final force per bolt, kN
    bool cascade_occurred;                      // two or more bolts failed
};

// Passes over the bolts until one finds no new failure or no bolt is left
// intact. A bolt fails when its force exceeds its strength (NaN never fails)
// and then holds exactly its strength; the excess of the pass is shared evenly
// by the intact bolts, so the total force is conserved. When the last bolts
// fail, nothing is left to take their excess and they keep their full force.
FormulaResult<FailureResult> simulate_component_failure(std::span<const double> bolt_forces,
                                                        std::span<const double> bolt_mbs);

}  // namespace corvane::mechanics
