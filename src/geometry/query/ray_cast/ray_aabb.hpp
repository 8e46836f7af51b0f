#pragma once
// The slab test of a ray against an axis-aligned box.
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/query/ray.hpp"
#include "math/real.hpp"

#include <optional>

namespace corvane::geometry {

// Slab test within [0, max_time]. With `solid` the entry time (0 for an
// origin inside or on the box); without it the entry time, or the exit time
// when the entry time is 0.
std::optional<Real> ray_aabb_slab(const Aabb& box, const Ray& ray, Real max_time, bool solid);

}  // namespace corvane::geometry
