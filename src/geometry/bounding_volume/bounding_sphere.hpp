#pragma once
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

struct BoundingSphere {
    Vector3 center = Vector3::Zero();
    Real radius = 0;

    // The center moved by the pose; the radius is unchanged.
    BoundingSphere transform_by(const Pose& pose) const {
        return {pose.transform_point(center), radius};
    }
};

}  // namespace corvane::geometry
