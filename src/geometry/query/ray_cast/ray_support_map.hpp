#pragma once
// Ray cast on any support-mapped shape, by the GJK ray march.
#include "geometry/query/gjk/voronoi_simplex3.hpp"
#include "geometry/query/ray.hpp"
#include "geometry/shape/support_map.hpp"

#include <optional>

namespace corvane::geometry {

// The feature is always Unknown. Without `solid`, a ray starting inside hits
// where it leaves the shape, its normal pointing back in. The simplex is
// working storage, overwritten.
std::optional<RayHit> cast_support_map_ray(const SupportMap& shape, VoronoiSimplex3& simplex, const Ray& ray,
                                           Real max_time, bool solid);

}  // namespace corvane::geometry
