/*
 * Slab test of a ray against a box within [0, max_time]. Each axis narrows [tmin, tmax], and the
 * test fails as soon as the interval empties.
 */
#include "geometry/query/ray_cast/ray_aabb.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"


namespace corvane::geometry {

std::optional<Real> ray_aabb_slab(const Aabb& box, const Ray& ray, Real max_time, bool solid) {
    Real tmin = 0;
    Real tmax = max_time;
    for (int i = 0; i < 3; ++i) {
        const Real o = ray.origin[i];
        if (ray.dir[i] == 0) {
            if (o < box.mins[i] || o > box.maxs[i]) return std::nullopt;
            continue;
        }
        const Real inv = Real(1) / ray.dir[i];
        const Real t1 = (box.mins[i] - o) * inv;
        const Real t2 = (box.maxs[i] - o) * inv;
        tmin = larger_of(tmin, smaller_of(t1, t2));
        tmax = smaller_of(tmax, larger_of(t1, t2));
        if (tmin > tmax) return std::nullopt;
    }
    // tmin stays 0 only for an origin inside or on the box; a hollow cast then reports the exit.
    if (solid || tmin != 0) return tmin;
    return tmax;
}

}  // namespace corvane::geometry
