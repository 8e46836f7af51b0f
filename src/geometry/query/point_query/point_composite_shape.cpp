#include "geometry/query/point_query/point_composite_shape.hpp"

#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "math/approx.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <limits>

namespace corvane::geometry {

MeshTriangleProjection project_point_on_mesh_triangle(const Triangle& triangle, const Vector3& point, bool solid) {
    const Vector3 &a = triangle.a, &b = triangle.b, &c = triangle.c;
    auto [proj, loc] = project_point_on_triangle_with_location(a, b, c, point, solid);
    // The projection treats a flat triangle as filled (`Solid`) or reports a
    // point off its nearest edge as inside; neither holds for a segment.
    const bool flat = cross(b - a, c - a) == Vector3::Zero() || loc.kind == LocationKind::Solid ||
                      (proj.is_inside && !approx_eq(proj.point, point));
    if (flat) {
        if (loc.kind == LocationKind::Solid) {
            std::tie(proj, loc) = project_point_on_triangle_with_location(a, b, c, point, false);
        }
        proj.is_inside = approx_eq(proj.point, point);
    }
    return {proj, loc, flat};
}

namespace {

struct Found {
    CompositeProjection record;
    bool flat;
};

// Best-first search over the mesh's triangles; `skip_flat` leaves the flat
// ones out (they never become the best).
std::optional<Found> search(const Trimesh& mesh, const Vector3& point, bool solid, Real max_dist, bool skip_flat) {
    auto project = [&](std::uint32_t id) {
        const MeshTriangleProjection p = project_point_on_mesh_triangle(mesh.triangle(id), point, solid);
        const bool skipped = skip_flat && p.flat;
        const Real distance = skipped ? std::numeric_limits<Real>::infinity() : norm(point - p.projection.point);
        return QbvhPartProjection<Found>{{{p.projection, id, p.location}, p.flat}, distance,
                                         !skipped && p.projection.is_inside};
    };
    QbvhPointProjectionVisitor<std::uint32_t, Found, decltype(project)> visitor(point, solid, project);
    auto best = mesh.qbvh().traverse_best_first(visitor, 0, max_dist);
    if (!best) return std::nullopt;
    return best->second;
}

// Whether the point lies within the closed mesh, by the pseudo-normal of the
// feature it projects on; a zero normal decides nothing and keeps `fallback`.
bool inside_by_pseudo_normals(const Trimesh& mesh, const TrimeshPseudoNormals& normals,
                              const CompositeProjection& rec, const Vector3& point, bool fallback) {
    Vector3 n = Vector3::Zero();
    switch (rec.location.kind) {
        case LocationKind::Vertex: {
            const std::span<const TrimeshTriangleIndices> indices = mesh.indices();
            const std::uint32_t vertex = at(at(indices, rec.triangle), rec.location.index);
            if (vertex >= normals.vertex_pseudo_normals.size()) return fallback;
            n = normals.vertex_pseudo_normals[vertex];
            break;
        }
        case LocationKind::Edge:
            if (rec.triangle >= normals.edge_pseudo_normals.size()) return fallback;
            n = at(normals.edge_pseudo_normals[rec.triangle], rec.location.index);
            break;
        case LocationKind::Face:
        case LocationKind::Solid: {
            const Triangle t = mesh.triangle(rec.triangle);
            n = cross(t.b - t.a, t.c - t.a);
            break;
        }
    }
    if (n == Vector3::Zero()) return fallback;
    return dot(point - rec.projection.point, n) <= 0;
}

}  // namespace

std::optional<CompositeProjection> project_point_on_composite_shape(const Trimesh& mesh, const Vector3& point,
                                                                    bool solid, Real max_dist) {
    const std::optional<Found> found = search(mesh, point, solid, max_dist, false);
    if (!found) return std::nullopt;
    CompositeProjection rec = found->record;
    const std::optional<TrimeshPseudoNormals>& normals = mesh.pseudo_normals();
    if (!normals) return rec;
    if (!found->flat) {
        rec.projection.is_inside = inside_by_pseudo_normals(mesh, *normals, rec, point, rec.projection.is_inside);
    } else if (!rec.projection.is_inside) {
        // The nearest point lies on a flat triangle, which has no sides: the
        // nearest triangle with an area decides. (A point on the flat
        // triangle lies on the mesh, as a point on any triangle does.)
        const std::optional<Found> surface = search(mesh, point, false, kMaxReal, true);
        if (surface) rec.projection.is_inside = inside_by_pseudo_normals(mesh, *normals, surface->record, point, false);
    }
    // Taken as filled, the closed mesh holds an inside point where it is.
    if (solid && rec.projection.is_inside) rec.projection.point = point;
    return rec;
}

}  // namespace corvane::geometry
