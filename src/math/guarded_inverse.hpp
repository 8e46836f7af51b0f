#pragma once
// The engine's one "no inverse below a threshold": a mass, a distance or a
// time step whose magnitude is at or below kInverseFloor stands for "none",
// and its inverse is 0 instead of a huge or infinite number. Written over the
// lane type so the four-wide kinds compute lane by lane what the scalar ones
// compute; a NaN passes through as NaN.
#include "math/lanes.hpp"
#include "math/real.hpp"

namespace corvane {

// Magnitude at or below which the engine treats a scalar as having no inverse.
inline constexpr Real kInverseFloor = 1.0e-20f;

// Whether a magnitude of exactly kInverseFloor still has an inverse. The
// scalar contact normal and most engine code leave it without one; the joint
// rows and the four-wide contact kinds invert the floor itself.
enum class AtInverseFloor { NoInverse, Inverted };

// 1 / x per lane, or 0 where |x| is below kInverseFloor (or equal to it,
// under AtInverseFloor::NoInverse).
template <AtInverseFloor at_floor = AtInverseFloor::NoInverse, class L>
L guarded_inv(L x) {
    const L magnitude = lane_abs(x);
    const L floor = Lanes<L>::splat(kInverseFloor);
    if constexpr (at_floor == AtInverseFloor::NoInverse) {
        return select(le(magnitude, floor), Lanes<L>::splat(0), Lanes<L>::splat(1) / x);
    } else {
        return select(lt(magnitude, floor), Lanes<L>::splat(0), Lanes<L>::splat(1) / x);
    }
}

}  // namespace corvane
