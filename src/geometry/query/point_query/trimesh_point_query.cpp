// Point queries of the triangle mesh, through the search of its tree.
#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/point_query/point_composite_shape.hpp"
#include "geometry/query/point_query/point_query_rules.hpp"
#include "geometry/shape/trimesh.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

namespace {

// The search is unbounded (kMaxReal) over the whole tree; when it yields no triangle, `fail` is
// called.
CompositeProjection nearest(const Trimesh& mesh, const Vector3& point, bool solid) {
    std::optional<CompositeProjection> rec = project_point_on_composite_shape(mesh, point, solid, kMaxReal);
    if (!rec) fail("Trimesh point query: the search found no triangle");
    return *rec;
}

}  // namespace

std::optional<PointProjection> Trimesh::local_point_projection_within(const Vector3& point, bool solid,
                                                                      Real max_dist) const {
    // A filled closed mesh holds a point deep inside at distance 0, however far
    // its surface: the bound cannot cut that search short.
    if (solid && pseudo_normals_) return projection_within(local_point_projection(point, true), point, max_dist);
    // Without pseudo-normals, or when hollow, the bound goes into the tree search, which may end
    // with no triangle and so give none.
    const std::optional<CompositeProjection> rec = project_point_on_composite_shape(*this, point, solid, max_dist);
    if (!rec) return std::nullopt;
    return rec->projection;
}

PointProjection Trimesh::local_point_projection(const Vector3& point, bool solid) const {
    return nearest(*this, point, solid).projection;
}

std::pair<PointProjection, FeatureId> Trimesh::local_point_projection_with_feature(const Vector3& point) const {
    // The projection is hollow; the feature is the triangle's index as a face id.
    const CompositeProjection rec = nearest(*this, point, false);
    return {rec.projection, FeatureId::face(rec.triangle)};
}

Real Trimesh::local_point_distance(const Vector3& point, bool solid) const {
    return signed_distance(local_point_projection(point, solid), point, solid);
}

bool Trimesh::local_point_inside(const Vector3& point) const {
    // With pseudo-normals, the solid query on the nearest triangle decides inside against the
    // closed mesh.
    if (pseudo_normals_) return nearest(*this, point, true).projection.is_inside;
    // Without pseudo-normals the mesh is only a surface: inside means lying on some triangle, with
    // flat ones counted only on their segment. A depth-first walk finds this, and its result is
    // read from the visitor's `found` flag.
    auto on_triangle = [&](std::uint32_t id) {
        return project_point_on_mesh_triangle(triangle(id), point, true).projection.is_inside;
    };
    QbvhPointContainmentVisitor<std::uint32_t, decltype(on_triangle)> visitor(point, on_triangle);
    qbvh_.traverse_depth_first(visitor);
    return visitor.found;
}

}  // namespace corvane::geometry
