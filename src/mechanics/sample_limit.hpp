#pragma once
// How many samples a fixed-step integration may write: enough steps of dt to
// cover span_s seconds, kept within [at_least, at_most].
#include <cmath>
#include <cstdint>
#include <limits>

#include "math/bounds.hpp"

namespace corvane::mechanics {

inline std::uint64_t sample_limit(double span_s, double dt, std::uint64_t at_least, std::uint64_t at_most) {
    const double steps = std::ceil(span_s / dt);
    // Saturating conversion: negative or NaN to 0, beyond the range to the maximum.
    std::uint64_t n = 0;
    if (steps >= 18446744073709551616.0) {
        n = std::numeric_limits<std::uint64_t>::max();
    } else if (steps > 0.0) {
        n = static_cast<std::uint64_t>(steps);
    }
    return capped_at(floored_at(n, at_least), at_most);
}

}  // namespace corvane::mechanics
