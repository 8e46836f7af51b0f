#pragma once
#include "geometry/query/point_projection.hpp"
#include "math/pose.hpp"

namespace corvane::geometry {

// A projection made in a shape's frame, moved into the frame the pose maps to.
inline PointProjection transform_point_projection(const PointProjection& proj, const Pose& pose) {
    return {pose.transform_point(proj.point), proj.is_inside};
}

}  // namespace corvane::geometry
