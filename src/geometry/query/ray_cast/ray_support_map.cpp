#include "geometry/query/ray_cast/ray_support_map.hpp"

#include "geometry/query/gjk/gjk.hpp"
#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// How far beyond the shape's farthest point the backward ray starts.
constexpr Real kExitMargin = 0.001f;

}  // namespace

std::optional<RayHit> cast_support_map_ray(const SupportMap& shape, VoronoiSimplex3& simplex, const Ray& ray,
                                           Real max_time, bool solid) {
    const std::optional<std::pair<Real, Vector3>> hit = gjk_ray_cast(Pose::identity(), shape, ray, max_time, simplex);
    if (!hit) return std::nullopt;
    const auto [time, normal] = *hit;
    if (solid || time != 0) return RayHit{time, normal, FeatureId::unknown()};

    // The ray starts inside: find its exit by casting back from beyond the
    // shape. The backward ray has a unit direction, so its times are lengths;
    // the exit's time is then converted to units of the ray's direction.
    const Real dir_len = norm(ray.dir);
    const Vector3 n = ray.dir / dir_len;
    const Vector3 far_point = shape.local_support_point(n);
    const Real shift = dot(far_point - ray.origin, n) + kExitMargin;
    const Ray back{ray.origin + n * shift, -n};
    VoronoiSimplex3 back_simplex;
    const std::optional<std::pair<Real, Vector3>> exit =
        gjk_ray_cast(Pose::identity(), shape, back, shift + kExitMargin, back_simplex);
    if (!exit) return std::nullopt;
    const Real exit_time = (shift - exit->first) / dir_len;
    if (!(max_time >= exit_time)) return std::nullopt;
    return RayHit{exit_time, -exit->second, FeatureId::unknown()};
}

}  // namespace corvane::geometry
