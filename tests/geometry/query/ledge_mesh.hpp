#pragma once
// A ledge as the fall simulation builds one: n x n square cells of 5 cm
// centred on the origin, two triangles each, gently undulating. Used by the
// manifold tests and the manifold benchmark.
#include "geometry/shape/trimesh.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::geometry::ledge {

inline constexpr Real kCell = 0.05f;

inline Real height(Real x, Real z) { return 0.01f * std::sin(3 * x) * std::cos(2 * z); }

inline Trimesh mesh(int n) {
    std::vector<Vector3> vertices;
    for (int i = 0; i <= n; ++i) {
        for (int k = 0; k <= n; ++k) {
            const Real x = kCell * Real(i - n / 2), z = kCell * Real(k - n / 2);
            vertices.emplace_back(x, height(x, z), z);
        }
    }
    std::vector<TrimeshTriangleIndices> indices;
    const auto v = [n](int i, int k) { return static_cast<std::uint32_t>(i * (n + 1) + k); };
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            indices.push_back({v(i, k), v(i, k + 1), v(i + 1, k + 1)});
            indices.push_back({v(i, k), v(i + 1, k + 1), v(i + 1, k)});
        }
    }
    return Trimesh(std::move(vertices), std::move(indices));
}

}  // namespace corvane::geometry::ledge
