#pragma once
// Whether two boxes overlap, faces touching included: `Aabb::intersects`
// with every comparison made and and-ed, no branch taken on any. The broad
// phase asks it of boxes that meet or miss in no pattern a branch predictor
// could follow.
#include "geometry/bounding_volume/aabb.hpp"

namespace corvane::dynamics {

inline bool boxes_meet(const geometry::Aabb& a, const geometry::Aabb& b) {
    const bool x = (a.mins.x() <= b.maxs.x()) & (b.mins.x() <= a.maxs.x());
    const bool y = (a.mins.y() <= b.maxs.y()) & (b.mins.y() <= a.maxs.y());
    const bool z = (a.mins.z() <= b.maxs.z()) & (b.mins.z() <= a.maxs.z());
    return x & y & z;
}

}  // namespace corvane::dynamics
