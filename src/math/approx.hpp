#pragma once
// The geometry's two equality tolerances.
#include "math/real.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace corvane {

// Equal, or both finite and apart by at most the epsilon or the epsilon times
// the larger magnitude.
inline bool approx_eq(Real a, Real b) {
    if (a == b) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    const Real diff = std::fabs(a - b);
    const Real larger = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    return diff <= kEpsilon || diff <= larger * kEpsilon;
}

inline bool approx_eq(const Vector3& a, const Vector3& b) {
    return approx_eq(a.x(), b.x()) && approx_eq(a.y(), b.y()) && approx_eq(a.z(), b.z());
}

// Same sign bit and bit patterns at most `max_ulps` apart (4 units in the last
// place is the geometry's near-equality of products).
inline bool ulps_eq(Real a, Real b, std::uint32_t max_ulps = 4) {
    const auto ia = std::bit_cast<std::uint32_t>(a);
    const auto ib = std::bit_cast<std::uint32_t>(b);
    if ((ia ^ ib) & 0x80000000u) return false;
    return (ia > ib ? ia - ib : ib - ia) <= max_ulps;
}

}  // namespace corvane
