// Point queries of the height field, a surface: the nearest point of its
// triangles, and a point counts as inside only when it lies on one of them,
// as on a triangle mesh without pseudo-normals. The triangles of the cell
// under the point (held within the grid) give a first distance; only the
// cells under the box of that radius around the point can hold a nearer one.
#include "geometry/query/point_query/point_composite_shape.hpp"
#include "geometry/query/point_query/point_query_rules.hpp"
#include "geometry/shape/heightfield.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

namespace {

struct FieldProjection {
    PointProjection projection;
    std::uint32_t triangle = 0;
    Real distance = kMaxReal;
};

FieldProjection nearest(const Heightfield& field, const Vector3& point, bool solid) {
    std::optional<FieldProjection> best;
    const auto consider = [&](std::uint32_t id, const Triangle& triangle) {
        const PointProjection p = project_point_on_mesh_triangle(triangle, point, solid).projection;
        const Real distance = norm(point - p.point);
        if (!best || distance < best->distance) best = FieldProjection{p, id, distance};
    };

    if (field.has_cells()) {
        const Vector3& scale = field.scale();
        const auto [wx, nx] = field.cell_width_x();
        const auto [wz, nz] = field.cell_width_z();
        const std::uint64_t i = Heightfield::cell_at_floor(point.z() / scale.z(), wz, nz);
        const std::uint64_t j = Heightfield::cell_at_floor(point.x() / scale.x(), wx, nx);
        const auto [first, second] = field.triangles_at_cell(i, j);
        if (first) consider(field.triangle_id(i, j, true), *first);
        if (second) consider(field.triangle_id(i, j, false), *second);
        // A triangle that rounding leaves out at the box's border lies no
        // nearer than the first distance, less that rounding.
        field.visit_triangles_in_aabb(
            best ? Aabb::from_half_extents(point, Vector3::Constant(best->distance)) : field.local_aabb(), consider);
    }
    if (!best) fail("Heightfield point query: the grid has no triangle");
    return *best;
}

}  // namespace

std::optional<PointProjection> Heightfield::local_point_projection_within(const Vector3& point, bool solid,
                                                                          Real max_dist) const {
    return projection_within(local_point_projection(point, solid), point, max_dist);
}

PointProjection Heightfield::local_point_projection(const Vector3& point, bool solid) const {
    return nearest(*this, point, solid).projection;
}

std::pair<PointProjection, FeatureId> Heightfield::local_point_projection_with_feature(const Vector3& point) const {
    const FieldProjection rec = nearest(*this, point, false);
    return {rec.projection, FeatureId::face(rec.triangle)};
}

Real Heightfield::local_point_distance(const Vector3& point, bool solid) const {
    return signed_distance(local_point_projection(point, solid), point, solid);
}

bool Heightfield::local_point_inside(const Vector3& point) const {
    return nearest(*this, point, true).projection.is_inside;
}

}  // namespace corvane::geometry
