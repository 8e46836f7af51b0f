#pragma once
// The generator of two capsules: a single point between their axes, which
// keeps its solver data for as long as the capsules touch.
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/shape/capsule.hpp"
#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

// One point between the closest points of the two axes.
template <class Manifold>
void contact_manifold_capsule_capsule(const Pose& pos12, const Capsule& capsule1, const Capsule& capsule2,
                                      Real prediction, Manifold& manifold) {
    // Both axes in shape 1's frame, so both closest points come out there.
    const ClosestPoints closest = closest_points_segment_segment(Pose::identity(), capsule1.segment,
                                                                 capsule2.segment.transform_by(pos12), kMaxReal);
    // Only a distance that is not a number misses the unbounded margin.
    if (closest.kind != ClosestPoints::Kind::WithinMargin) {
        manifold.points.clear();
        return;
    }
    const Vector3& p1 = closest.point1;
    const Vector3& p2 = closest.point2;
    const Vector3 d = p2 - p1;
    const Real length_squared = norm_squared(d);
    // Crossing axes have no direction between them: up, by convention.
    const Vector3 normal1 =
        length_squared <= kEpsilonSquared ? Vector3(0, 1, 0) : Vector3(d / std::sqrt(length_squared));
    const Real dist = dot(d, normal1) - capsule1.radius - capsule2.radius;
    if (dist > prediction) {
        manifold.points.clear();
        return;
    }
    const Vector3 normal2 = -pos12.inverse_transform_vector(normal1);

    // The one point keeps its solver data from step to step.
    if (manifold.points.empty()) manifold.points.emplace_back();
    typename Manifold::Point& point = manifold.points.front();
    point.point1 = p1 + normal1 * capsule1.radius;
    point.point2 = pos12.inverse_transform_point(p2) + normal2 * capsule2.radius;
    point.dist = dist;
    point.feature1 = kFace0;
    point.feature2 = kFace0;
    manifold.normal1 = normal1;
    manifold.normal2 = normal2;
}

}  // namespace corvane::geometry
