#pragma once
// The generator of a half space and a convex shape.
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/shape/halfspace.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <utility>

namespace corvane::geometry {

// A half space (shape 1) against a shape seen through its feature view: the
// vertices of the feature facing the plane, each within the prediction of
// the plane, dropped onto it.
template <class Manifold>
void contact_manifolds_halfspace_pfm(const Pose& pos12, const Halfspace& halfspace, const FeatureSupportMap& pfm,
                                     Real border_radius, Real prediction, Manifold& manifold, bool flipped) {
    const Vector3& n = halfspace.normal;
    // The plane's normal in the other shape's frame.
    const Vector3 m = pos12.inverse_transform_vector(n);
    const PolygonalFeature feature = pfm.local_support_feature(-m);

    auto& fresh = regeneration_scratch<typename Manifold::Point>();
    for (std::size_t k = 0; k < feature.num_vertices; ++k) {
        const Vector3& v = at(feature.vertices, k);
        const Vector3 q = pos12.transform_point(v);
        const Real d = dot(n, q);
        const Real dist = d - border_radius;
        if (!(dist <= prediction)) continue;
        typename Manifold::Point point;
        point.point1 = q - n * d;
        point.point2 = v - m * border_radius;
        point.dist = dist;
        point.feature1 = kFace0;
        point.feature2 = feature.vids[k];
        if (flipped) {
            std::swap(point.point1, point.point2);
            std::swap(point.feature1, point.feature2);
        }
        fresh.push_back(point);
    }
    replace_points(manifold, fresh);
    manifold.normal1 = flipped ? Vector3(-m) : n;
    manifold.normal2 = flipped ? n : Vector3(-m);
}

}  // namespace corvane::geometry
