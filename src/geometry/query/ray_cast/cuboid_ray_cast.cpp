// Ray casts of the cuboid. The time slots use the slab test; the hit slots
// clip the line to name the face, numbering -x -y -z as 0 to 2 and +x +y +z
// as 3 to 5 (the reverse of the point projection's numbering).
#include "geometry/query/ray_cast/clip_aabb_line.hpp"
#include "geometry/query/ray_cast/ray_aabb.hpp"
#include "geometry/shape/cuboid.hpp"

namespace corvane::geometry {

namespace {

FeatureId side_face(int side) {
    if (side > 0) return FeatureId::face(static_cast<std::uint32_t>(side - 1));
    if (side < 0) return FeatureId::face(static_cast<std::uint32_t>(2 - side));
    return FeatureId::unknown();
}

}  // namespace

std::optional<Real> Cuboid::local_ray_hit_time(const Ray& ray, Real max_time, bool solid) const {
    return ray_aabb_slab(local_aabb(), ray, max_time, solid);
}

std::optional<RayHit> Cuboid::local_ray_hit(const Ray& ray, Real max_time, bool solid) const {
    const std::optional<ClippedLine> line = clip_aabb_line(local_aabb(), ray.origin, ray.dir);
    if (!line) return std::nullopt;
    if (line->entry_time < 0) {
        // The origin lies inside.
        if (solid) return RayHit{0, Vector3::Zero(), side_face(line->exit_side)};
        // A ray that does not move (zero direction) never leaves.
        if (line->exit_side == 0 || max_time < line->exit_time) return std::nullopt;
        return RayHit{line->exit_time, line->exit_normal, side_face(line->exit_side)};
    }
    if (max_time < line->entry_time) return std::nullopt;
    return RayHit{line->entry_time, line->entry_normal, side_face(line->entry_side)};
}

bool Cuboid::local_ray_test(const Ray& ray, Real max_time) const {
    return ray_aabb_slab(local_aabb(), ray, max_time, true).has_value();
}

}  // namespace corvane::geometry
