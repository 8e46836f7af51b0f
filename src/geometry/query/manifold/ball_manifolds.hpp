#pragma once
// The one-point generators of a ball against a ball and of a convex shape
// against a ball.
#include "geometry/query/manifold/apply_normal_correctors.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/normal_corrector.hpp"
#include "geometry/shape/shape.hpp"
#include "math/vector_ops.hpp"

#include <cmath>
#include <utility>

namespace corvane::geometry {

// One point between the closest points of the spheres.
template <class Manifold>
void contact_manifold_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2, Real prediction,
                                Manifold& manifold) {
    const Vector3& t = pos12.translation;
    const Real center_dist = norm(t);
    const Real dist = center_dist - ball1.radius - ball2.radius;
    if (!(prediction > dist)) {
        manifold.points.clear();
        return;
    }
    const Vector3 normal1 = norm_squared(t) == 0 ? Vector3(0, 1, 0) : Vector3(t / center_dist);
    const Vector3 normal2 = -pos12.inverse_transform_vector(normal1);

    // The one point keeps its solver data from step to step.
    if (manifold.points.empty()) manifold.points.emplace_back();
    typename Manifold::Point& point = manifold.points.front();
    point.point1 = normal1 * ball1.radius;
    point.point2 = normal2 * ball2.radius;
    point.dist = dist;
    point.feature1 = kFace0;
    point.feature2 = kFace0;
    manifold.normal1 = normal1;
    manifold.normal2 = normal2;
}

// One point: the ball centre projected on the convex shape, with the normal
// correctors (the convex shape's `corrector1` first) applied.
template <class Manifold>
void contact_manifold_convex_ball(const Pose& pos12, const Shape& shape1, const Ball& ball2,
                                  const NormalCorrector* corrector1, const NormalCorrector* corrector2,
                                  Real prediction, Manifold& manifold, bool flipped) {
    const Real radius = ball2.radius;
    const Vector3& center = pos12.translation;
    auto [projection, feature] = shape1.local_point_projection_with_feature(center);
    Vector3 point1 = projection.point;
    const bool inside = projection.is_inside;

    const Vector3 h = center - point1;
    Real dist = 0;
    Vector3 n(1, 0, 0);
    if (norm_squared(h) > 0) {
        dist = norm(h);
        n = h / dist;
        // From a centre inside, the way out is back along h.
        if (inside) {
            dist = -dist;
            n = -n;
        }
    } else if (norm_squared(center) > 0) {
        // A centre on the surface counts as inside, yet the direction from
        // the shape's origin already points out: it is kept as it is.
        n = center / norm(center);
    }
    if (dist > prediction + radius) {
        manifold.points.clear();
        return;
    }

    Vector3 normal1 = n;
    const Vector3 uncorrected2 = -pos12.inverse_transform_vector(n);
    Vector3 normal2 = uncorrected2;
    if (!apply_normal_correctors(corrector1, corrector2, pos12, normal1, normal2)) {
        manifold.points.clear();
        return;
    }
    const Vector3 point2 = normal2 * radius;

    // A turned normal no longer meets the shape at the projection: find the
    // point where the line from the centre along the new normal does.
    if (!(normal2.x() == uncorrected2.x() && normal2.y() == uncorrected2.y() && normal2.z() == uncorrected2.z())) {
        const Vector3 dir = inside ? normal1 : Vector3(-normal1);
        const auto hit = shape1.local_ray_hit(Ray{center, dir}, kMaxReal, false);
        if (!hit) {
            manifold.points.clear();
            return;
        }
        point1 = center + dir * hit->time_of_impact;
        dist = inside ? -hit->time_of_impact : hit->time_of_impact;
        feature = hit->feature;
    }

    typename Manifold::Point contact;
    contact.point1 = point1;
    contact.point2 = point2;
    contact.dist = dist - radius;
    contact.feature1 = PackedFeatureId::from_feature_id(feature);
    contact.feature2 = kFace0;
    if (flipped) {
        std::swap(contact.point1, contact.point2);
        std::swap(contact.feature1, contact.feature2);
        std::swap(normal1, normal2);
    }
    if (manifold.points.size() == 1) {
        contact.data = manifold.points.front().data;
        manifold.points.front() = contact;
    } else {
        manifold.points.clear();
        manifold.points.push_back(contact);
    }
    manifold.normal1 = normal1;
    manifold.normal2 = normal2;
}

}  // namespace corvane::geometry
