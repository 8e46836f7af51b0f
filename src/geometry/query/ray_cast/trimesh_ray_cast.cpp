// Ray casts of the triangle mesh: a best-first search of its tree for the
// nearest triangle hit. A mesh is a surface, so `solid` has no meaning.
#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/ray_cast/ray_triangle.hpp"
#include "geometry/shape/trimesh.hpp"

namespace corvane::geometry {

namespace {

struct MeshRayHit {
    std::uint32_t triangle;
    RayHit hit;
};

std::optional<MeshRayHit> nearest_hit(const Trimesh& mesh, const Ray& ray, Real max_time) {
    auto cast = [&](std::uint32_t id) -> std::optional<WeightedResult<MeshRayHit>> {
        const Triangle t = mesh.triangle(id);
        const std::optional<TriangleRayHit> hit = ray_triangle_intersection(t.a, t.b, t.c, ray);
        if (!hit) return std::nullopt;
        return WeightedResult<MeshRayHit>{hit->hit.time_of_impact, {id, hit->hit}};
    };
    QbvhRayVisitor<std::uint32_t, MeshRayHit, decltype(cast)> visitor(ray.origin, ray.dir, max_time, cast);
    auto best = mesh.qbvh().traverse_best_first(visitor, 0, kMaxReal);
    if (!best) return std::nullopt;
    return best->second;
}

}  // namespace

std::optional<Real> Trimesh::local_ray_hit_time(const Ray& ray, Real max_time, bool) const {
    const std::optional<MeshRayHit> best = nearest_hit(*this, ray, max_time);
    if (!best) return std::nullopt;
    return best->hit.time_of_impact;
}

std::optional<RayHit> Trimesh::local_ray_hit(const Ray& ray, Real max_time, bool) const {
    std::optional<MeshRayHit> best = nearest_hit(*this, ray, max_time);
    if (!best) return std::nullopt;
    // The back side of triangle i is face i + the number of triangles.
    const std::uint32_t back = best->hit.feature.code == 1 ? static_cast<std::uint32_t>(num_triangles()) : 0;
    best->hit.feature = FeatureId::face(best->triangle + back);
    return best->hit;
}

bool Trimesh::local_ray_test(const Ray& ray, Real max_time) const {
    return nearest_hit(*this, ray, max_time).has_value();
}

}  // namespace corvane::geometry
