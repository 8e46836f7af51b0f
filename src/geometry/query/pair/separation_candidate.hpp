#pragma once
// The separating-axis pair queries' shortcut: the largest separation over a
// complete set of axes bounds the distance from below, and a pair of points
// of the two shapes bounds it from above. When the pair found from the best
// axis is as near as that axis separates, it is the closest pair.
#include "math/real.hpp"

namespace corvane::geometry {

// Relative slack for rounding between the two computations.
inline constexpr Real kSeparationSlack = 1e-5f;

inline bool candidate_is_closest(Real candidate_distance, Real separation) {
    return candidate_distance <= separation * (Real(1) + kSeparationSlack);
}

}  // namespace corvane::geometry
