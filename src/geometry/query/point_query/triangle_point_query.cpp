// Point queries of the triangle as a shape of its own (a mesh searches its
// triangles itself).
#include "geometry/query/point/point_triangle.hpp"
#include "geometry/query/point_query/point_query_rules.hpp"
#include "geometry/shape/triangle.hpp"

namespace corvane::geometry {

PointProjection Triangle::local_point_projection(const Vector3& point, bool solid) const {
    return project_point_on_triangle_with_location(a, b, c, point, solid).first;
}

std::optional<PointProjection> Triangle::local_point_projection_within(const Vector3& point, bool solid,
                                                                       Real max_dist) const {
    return projection_within(local_point_projection(point, solid), point, max_dist);
}

std::pair<PointProjection, FeatureId> Triangle::local_point_projection_with_feature(const Vector3& point) const {
    // Always solid, so a flat triangle reports `Solid`, which becomes face 0 below; a triangle
    // with area gives face 0 on or above its plane and 1 below it, and edges as ab=0, bc=1, ac=2.
    const auto [proj, loc] = project_point_on_triangle_with_location(a, b, c, point, true);
    switch (loc.kind) {
        case LocationKind::Vertex: return {proj, FeatureId::vertex(loc.index)};
        case LocationKind::Edge: return {proj, FeatureId::edge(loc.index)};
        case LocationKind::Face: return {proj, FeatureId::face(loc.side)};
        case LocationKind::Solid: break;
    }
    return {proj, FeatureId::face(0)};
}

// With solid false, a point on the triangle is marked inside, so its distance comes out as minus
// its gap, about zero.
Real Triangle::local_point_distance(const Vector3& point, bool solid) const {
    return signed_distance(local_point_projection(point, solid), point, solid);
}

// A point counts as inside only when it lies on the triangle within approx_eq; for a flat triangle
// every point counts, as the solid branch returns the point itself.
bool Triangle::local_point_inside(const Vector3& point) const { return local_point_projection(point, true).is_inside; }

}  // namespace corvane::geometry
