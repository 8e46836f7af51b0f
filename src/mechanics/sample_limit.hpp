#pragma once
// How many samples a fixed-step integration may write: enough steps of dt to
// cover span_s seconds, kept within [at_least, at_most].
#include <cmath>
#include <cstdint>

#include "math/bounds.hpp"

namespace corvane::mechanics {

// dt is at least 1 us wherever this is used, so span_s / dt is finite and
// non-negative: bounding it in double and converting is exact.
inline std::uint64_t sample_limit(double span_s, double dt, double at_least, double at_most) {
    return static_cast<std::uint64_t>(clamped(std::ceil(span_s / dt), at_least, at_most));
}

}  // namespace corvane::mechanics
