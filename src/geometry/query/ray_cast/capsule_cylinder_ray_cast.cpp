// Ray casts of the capsule and the cylinder: the support-map ray cast, each
// call with a simplex of its own.
#include "geometry/query/ray_cast/ray_support_map.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cylinder.hpp"

namespace corvane::geometry {

namespace {

// Each call builds its own simplex, so no GJK state carries over between casts or shapes. Only the
// time is kept from the support-map hit.
std::optional<Real> hit_time(const SupportMap& shape, const Ray& ray, Real max_time, bool solid) {
    VoronoiSimplex3 simplex;
    const std::optional<RayHit> hit = cast_support_map_ray(shape, simplex, ray, max_time, solid);
    if (!hit) return std::nullopt;
    return hit->time_of_impact;
}

// Keeps the whole hit from the support-map cast, including its normal and Unknown feature.
std::optional<RayHit> hit(const SupportMap& shape, const Ray& ray, Real max_time, bool solid) {
    VoronoiSimplex3 simplex;
    return cast_support_map_ray(shape, simplex, ray, max_time, solid);
}

}  // namespace

// The capsule is passed as a SupportMap, so its local support points drive the GJK march.
std::optional<Real> Capsule::local_ray_hit_time(const Ray& ray, Real max_time, bool solid) const {
    return hit_time(*this, ray, max_time, solid);
}
std::optional<RayHit> Capsule::local_ray_hit(const Ray& ray, Real max_time, bool solid) const {
    return hit(*this, ray, max_time, solid);
}
// The test casts as solid, so an origin inside is a hit at time 0, and no backward exit cast is
// run.
bool Capsule::local_ray_test(const Ray& ray, Real max_time) const { return hit_time(*this, ray, max_time, true).has_value(); }

std::optional<Real> Cylinder::local_ray_hit_time(const Ray& ray, Real max_time, bool solid) const {
    return hit_time(*this, ray, max_time, solid);
}
std::optional<RayHit> Cylinder::local_ray_hit(const Ray& ray, Real max_time, bool solid) const {
    return hit(*this, ray, max_time, solid);
}
bool Cylinder::local_ray_test(const Ray& ray, Real max_time) const { return hit_time(*this, ray, max_time, true).has_value(); }

}  // namespace corvane::geometry
