/*
 * Computes a posed shape's axis-aligned box from six world-axis support queries, so one routine
 * serves every support map whatever its kind.
 */
#include "geometry/shape/support_map.hpp"

namespace corvane::geometry {

Aabb aabb_from_support_points(const SupportMap& shape, const Pose& pose) {
    Aabb out;
    for (int k = 0; k < 3; ++k) {
        Vector3 forward = Vector3::Zero(), backward = Vector3::Zero();
        forward[k] = 1;
        backward[k] = -1;
        out.maxs[k] = shape.support_point(pose, forward)[k];
        out.mins[k] = shape.support_point(pose, backward)[k];
    }
    return out;
}

}  // namespace corvane::geometry
