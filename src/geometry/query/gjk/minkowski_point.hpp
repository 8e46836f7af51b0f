#pragma once
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

// A point of the configuration-space difference of shape 1 and shape 2, with
// the two support points it was made from (all in shape 1's frame).
struct MinkowskiPoint {
    Vector3 point = Vector3::Zero();  // support1 - support2
    Vector3 support1 = Vector3::Zero();
    Vector3 support2 = Vector3::Zero();

    static MinkowskiPoint from_supports(const Vector3& support1, const Vector3& support2) {
        return {support1 - support2, support1, support2};
    }
};

// Shape 1's support point along `dir` and shape 2's (placed at `pos12` in
// shape 1's frame) along -dir: the support point of the difference along dir.
inline MinkowskiPoint minkowski_point_from_shapes(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2,
                                                  const Vector3& dir) {
    return MinkowskiPoint::from_supports(shape1.local_support_point(dir), shape2.support_point(pos12, -dir));
}

}  // namespace corvane::geometry
