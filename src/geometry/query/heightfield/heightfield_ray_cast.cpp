// Ray casts of the height field: the nearest hit among the triangles of the
// cells under the part of the ray inside the grid's box. A height field is a
// surface, so `solid` has no meaning; a hit from below is on the back face,
// numbered after all the front faces as on a triangle mesh.
#include "geometry/query/ray_cast/clip_aabb_line.hpp"
#include "geometry/query/ray_cast/ray_triangle.hpp"
#include "geometry/shape/heightfield.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

namespace corvane::geometry {

namespace {

struct FieldRayHit {
    std::uint32_t triangle;
    RayHit hit;
};

std::optional<FieldRayHit> nearest_hit(const Heightfield& field, const Ray& ray, Real max_time) {
    if (!field.has_cells()) return std::nullopt;
    const std::optional<ClippedLine> inside = clip_aabb_line(field.local_aabb(), ray.origin, ray.dir);
    if (!inside) return std::nullopt;
    const Real t0 = larger_of(inside->entry_time, Real(0));
    const Real t1 = smaller_of(inside->exit_time, max_time);
    if (!(t0 <= t1)) return std::nullopt;
    const Vector3 p0 = ray.origin + ray.dir * t0;
    const Vector3 p1 = ray.origin + ray.dir * t1;
    // Grown by a hair so that a ray along the grid's border still reaches
    // the border cells, which a box only touching the border would not.
    const Real hair = kEpsilon * (Real(1) + larger_of(p0.cwiseAbs().maxCoeff(), p1.cwiseAbs().maxCoeff()));
    const Aabb span = Aabb{min_each(p0, p1), max_each(p0, p1)}.loosen(hair);

    std::optional<FieldRayHit> best;
    field.visit_triangles_in_aabb(span, [&](std::uint32_t id, const Triangle& t) {
        const std::optional<TriangleRayHit> hit = ray_triangle_intersection(t.a, t.b, t.c, ray);
        if (!hit || hit->hit.time_of_impact > max_time) return;
        if (!best || hit->hit.time_of_impact < best->hit.time_of_impact) best = FieldRayHit{id, hit->hit};
    });
    return best;
}

}  // namespace

std::optional<Real> Heightfield::local_ray_hit_time(const Ray& ray, Real max_time, bool) const {
    const std::optional<FieldRayHit> best = nearest_hit(*this, ray, max_time);
    if (!best) return std::nullopt;
    return best->hit.time_of_impact;
}

std::optional<RayHit> Heightfield::local_ray_hit(const Ray& ray, Real max_time, bool) const {
    std::optional<FieldRayHit> best = nearest_hit(*this, ray, max_time);
    if (!best) return std::nullopt;
    const std::uint64_t back = best->hit.feature.code == 1 ? triangle_count() : 0;
    best->hit.feature = FeatureId::face(static_cast<std::uint32_t>(best->triangle + back));
    return best->hit;
}

bool Heightfield::local_ray_test(const Ray& ray, Real max_time) const {
    return nearest_hit(*this, ray, max_time).has_value();
}

}  // namespace corvane::geometry
