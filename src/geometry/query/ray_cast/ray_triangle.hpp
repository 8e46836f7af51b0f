#pragma once
// Ray against a triangle, from either side.
#include "geometry/query/ray.hpp"
#include "math/real.hpp"

#include <array>
#include <optional>

namespace corvane::geometry {

struct TriangleRayHit {
    // The normal faces the side the ray comes from; the feature is Face 0 on
    // the side (b - a) x (c - a) points to, Face 1 on the other.
    RayHit hit;
    // Barycentric weights (u, v, w) of a, b and c at the hit point.
    std::array<Real, 3> barycentric{};
};

// Edges and vertices count as hits; a ray in the triangle's plane or moving
// away from it misses. There is no time limit: callers compare.
std::optional<TriangleRayHit> ray_triangle_intersection(const Vector3& a, const Vector3& b, const Vector3& c,
                                                        const Ray& ray);

}  // namespace corvane::geometry
