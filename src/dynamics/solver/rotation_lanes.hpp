#pragma once
// The product of two `Rotation`s over lanes, summed as `Rotation`'s own
// product sums it (Eigen's four-wide quaternion product): per component the
// w and cross terms first, then the rest. `LaneQuaternion`'s product sums in
// another order; a lane form of a computation that multiplies `Rotation`s
// takes this one to give the same bits.
#include "math/lanes.hpp"

namespace corvane::dynamics {

template <class L>
LaneQuaternion<L> rotation_product(const LaneQuaternion<L>& a, const LaneQuaternion<L>& b) {
    return {(a.x * b.w - a.z * b.y) + (a.y * b.z + a.w * b.x), (a.y * b.w - a.x * b.z) + (a.z * b.x + a.w * b.y),
            (a.z * b.w - a.y * b.x) + (a.x * b.y + a.w * b.z), (a.w * b.w - a.x * b.x) + -(a.z * b.z + a.y * b.y)};
}

}  // namespace corvane::dynamics
