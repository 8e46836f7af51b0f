#pragma once
// Where a ray crosses a sphere about the origin, in closed form: the roots of
// |origin + dir t|^2 = radius^2.
#include "math/real.hpp"
#include "math/vector_ops.hpp"

#include <cmath>
#include <optional>

namespace corvane::geometry {

// The entry and exit times of the crossing; both 0 for a ray that does not
// move and starts inside the sphere or on it.
struct SphereCrossing {
    Real entry;
    Real exit;
};

// Nothing when the ray misses the sphere, or starts outside it and moves
// away (both crossings then lie in the past).
inline std::optional<SphereCrossing> ray_sphere_crossing(const Vector3& origin, const Vector3& dir, Real radius) {
    const Real a = norm_squared(dir);
    const Real b = dot(origin, dir);
    const Real c = norm_squared(origin) - radius * radius;
    if (a == 0) {
        if (c > 0) return std::nullopt;
        return SphereCrossing{0, 0};
    }
    if (c > 0 && b > 0) return std::nullopt;
    const Real delta = b * b - a * c;
    if (delta < 0) return std::nullopt;
    const Real root = std::sqrt(delta);
    return SphereCrossing{(-b - root) / a, (-b + root) / a};
}

}  // namespace corvane::geometry
