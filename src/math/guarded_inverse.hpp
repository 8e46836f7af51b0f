#pragma once
#include "math/real.hpp"

#include <cmath>

namespace corvane {

// Magnitude at or below which the engine treats a scalar as having no inverse.
inline constexpr Real kInverseFloor = 1.0e-20f;

// 1 / x, or 0 when |x| <= 1e-20; a NaN passes through.
inline Real guarded_inv(Real x) { return std::fabs(x) <= kInverseFloor ? Real(0) : Real(1) / x; }

}  // namespace corvane
