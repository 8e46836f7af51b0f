#pragma once
// The generator of a cuboid and a triangle (a mesh part): separating axes
// as for two cuboids, with the triangle's normal corrector applied.
#include "geometry/query/clip/polygonal_feature_contacts.hpp"
#include "geometry/query/manifold/apply_normal_correctors.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/sat/separating_axes.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/normal_corrector.hpp"
#include "geometry/shape/shape.hpp"
#include "geometry/shape/triangle.hpp"
#include "math/vector_ops.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace corvane::geometry {

namespace detail {

// The best of the axes across a triangle edge and a cuboid axis, with the
// triangle's vertices in the cuboid's frame. Each axis is tried toward the
// triangle and away from it; only a strictly larger separation replaces the
// best.
inline AxisSeparation cuboid_triangle_edge_axes(const Vector3& half_extents, const Vector3& a, const Vector3& b,
                                                const Vector3& c) {
    AxisSeparation best = AxisSeparation::nothing_found();
    const Vector3 starts[3] = {a, b, c};
    const Vector3 edges[3] = {b - a, c - b, a - c};
    // Along an edge's axes its two end points project alike; the opposite
    // vertex gives the triangle's other bound.
    const Vector3 opposites[3] = {c, a, b};
    for (int e = 0; e < 3; ++e) {
        const Vector3& v = edges[e];
        // x, y and z crossed with the edge.
        const Vector3 axes[3] = {{0, -v.z(), v.y()}, {v.z(), 0, -v.x()}, {-v.y(), v.x(), 0}};
        for (const Vector3& axis : axes) {
            const Real length_squared = norm_squared(axis);
            if (!(length_squared > kEpsilon)) continue;
            const Real length = std::sqrt(length_squared);
            const Real extent = (std::fabs(axis.x()) * half_extents.x() + std::fabs(axis.y()) * half_extents.y()) +
                                std::fabs(axis.z()) * half_extents.z();
            const Real p0 = dot(starts[e], axis);
            const Real p1 = dot(opposites[e], axis);
            const Real lo = p0 < p1 ? p0 : p1;
            const Real hi = p0 < p1 ? p1 : p0;
            const Real toward = lo / length - extent / length;
            if (toward > best.separation) best = {toward, axis / length};
            const Real away = -hi / length - extent / length;
            if (away > best.separation) best = {away, -axis / length};
        }
    }
    return best;
}

}  // namespace detail

// The same for a cuboid and a triangle. `pos_ct` places the triangle in the
// cuboid's frame and `pos_tc` is its inverse; the caller's own pose is
// `pos_tc` when flipped, else `pos_ct`.
template <class Manifold>
void contact_manifold_cuboid_triangle(const Pose& pos_ct, const Pose& pos_tc, const Cuboid& cuboid,
                                      const Triangle& triangle, const NormalCorrector* cuboid_corrector,
                                      const NormalCorrector* triangle_corrector, Real prediction,
                                      Manifold& manifold, bool flipped) {
    if (try_reuse_points(manifold, flipped ? pos_tc : pos_ct)) return;

    const AxisSeparation face = sat_cuboid_support_map_face_axes(cuboid.half_extents, triangle, pos_ct);
    if (prediction < face.separation) {
        manifold.points.clear();
        return;
    }

    const Vector3 raw_normal = cross(triangle.b - triangle.a, triangle.c - triangle.a);
    const Real raw_length_squared = norm_squared(raw_normal);
    std::optional<Vector3> triangle_normal;
    if (raw_length_squared > kEpsilonSquared) triangle_normal = raw_normal / std::sqrt(raw_length_squared);
    const AxisSeparation tri_face = sat_support_map_axis_separation(triangle.a, triangle_normal, cuboid, pos_tc);
    if (prediction < tri_face.separation) {
        manifold.points.clear();
        return;
    }

    const AxisSeparation edge =
        detail::cuboid_triangle_edge_axes(cuboid.half_extents, pos_ct.transform_point(triangle.a),
                                          pos_ct.transform_point(triangle.b), pos_ct.transform_point(triangle.c));
    if (prediction < edge.separation) {
        manifold.points.clear();
        return;
    }

    Vector3 normal1 = face.axis;
    Real reference_depth = face.separation;
    if (tri_face.separation > face.separation && tri_face.separation > edge.separation) {
        normal1 = -pos_ct.transform_vector(tri_face.axis);
        reference_depth = tri_face.separation;
    } else if (edge.separation > face.separation) {
        normal1 = edge.axis;
        reference_depth = edge.separation;
    }
    Vector3 normal2 = -pos_tc.transform_vector(normal1);
    if (!apply_normal_correctors(cuboid_corrector, triangle_corrector, pos_ct, normal1, normal2)) {
        manifold.points.clear();
        return;
    }

    const PolygonalFeature cuboid_face = cuboid.support_face(normal1);
    const PolygonalFeature whole_triangle = triangle.support_face();
    auto& fresh = regeneration_scratch<typename Manifold::Point>();
    polygonal_feature_contacts(pos_ct, pos_tc, normal1, normal2, cuboid_face, whole_triangle, fresh, flipped);
    replace_points(manifold, fresh);
    if (cuboid_corrector != nullptr || triangle_corrector != nullptr) prune_deep_points(manifold, reference_depth);
    if (flipped) std::swap(normal1, normal2);
    manifold.normal1 = normal1;
    manifold.normal2 = normal2;
}

// Its entry: puts the cuboid first whichever order the pair comes in, and
// does nothing for a pair that is not a cuboid and a triangle.
template <class Manifold>
void contact_manifold_cuboid_triangle_shapes(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                             const NormalCorrector* corrector1, const NormalCorrector* corrector2,
                                             Real prediction, Manifold& manifold) {
    if (const Cuboid* cuboid = shape1.downcast<Cuboid>()) {
        if (const Triangle* triangle = shape2.downcast<Triangle>()) {
            contact_manifold_cuboid_triangle(pos12, pos12.inverse(), *cuboid, *triangle, corrector1, corrector2,
                                             prediction, manifold, false);
        }
    } else if (const Triangle* triangle = shape1.downcast<Triangle>()) {
        if (const Cuboid* cuboid = shape2.downcast<Cuboid>()) {
            contact_manifold_cuboid_triangle(pos12.inverse(), pos12, *cuboid, *triangle, corrector2, corrector1,
                                             prediction, manifold, true);
        }
    }
}

}  // namespace corvane::geometry
