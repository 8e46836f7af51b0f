#pragma once
// A count projected by a formula, as the whole number a record holds.
#include <cmath>
#include <cstdint>

namespace corvane::mechanics {

// floor(x) within [0, 4294967295]; a NaN, which leaves no limit known, is the
// top of the range.
inline std::uint32_t whole_count(double x) noexcept {
    constexpr double kTop = 4294967295.0;
    const double f = std::floor(x);
    if (!(f < kTop)) return 4294967295u;
    return f > 0.0 ? static_cast<std::uint32_t>(f) : 0u;
}

}  // namespace corvane::mechanics
