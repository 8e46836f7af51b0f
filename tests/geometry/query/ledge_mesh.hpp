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

// A square grid of n x n cells with vertex (i, k) at vertex(i, k): cell (i, k)
// holds triangles 2 (i n + k) and 2 (i n + k) + 1, split along the diagonal
// from vertex (i, k) to vertex (i + 1, k + 1).
template <class Vertex>
Trimesh grid(int n, Vertex&& vertex) {
    std::vector<Vector3> vertices;
    for (int i = 0; i <= n; ++i) {
        for (int k = 0; k <= n; ++k) vertices.push_back(vertex(i, k));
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

inline Trimesh mesh(int n) {
    return grid(n, [n](int i, int k) {
        const Real x = kCell * Real(i - n / 2), z = kCell * Real(k - n / 2);
        return Vector3(x, height(x, z), z);
    });
}

}  // namespace corvane::geometry::ledge
