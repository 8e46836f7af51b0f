// Ray casts of the triangle as a shape of its own; `solid` has no meaning
// for a surface.
#include "geometry/query/ray_cast/ray_triangle.hpp"
#include "geometry/shape/triangle.hpp"

namespace corvane::geometry {

std::optional<RayHit> Triangle::local_ray_hit(const Ray& ray, Real max_time, bool) const {
    const std::optional<TriangleRayHit> hit = ray_triangle_intersection(a, b, c, ray);
    if (!hit || !(hit->hit.time_of_impact <= max_time)) return std::nullopt;
    return hit->hit;
}

std::optional<Real> Triangle::local_ray_hit_time(const Ray& ray, Real max_time, bool solid) const {
    const std::optional<RayHit> hit = local_ray_hit(ray, max_time, solid);
    if (!hit) return std::nullopt;
    return hit->time_of_impact;
}

bool Triangle::local_ray_test(const Ray& ray, Real max_time) const { return local_ray_hit(ray, max_time, true).has_value(); }

}  // namespace corvane::geometry
