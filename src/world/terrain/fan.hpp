#pragma once
// The shape of a ledge or rock face: a polygon given as its vertices, cut
// into a fan of triangles round its first vertex (a fine polygon, flat or
// measured, is cut finer instead: graded_cut.hpp). Part j of the fan (from
// 0) is the triangle of vertices 0, j + 1 and j + 2; fewer than three
// vertices make no triangle.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::world {

using FanTriangle = std::array<std::uint32_t, 3>;

// The fan of a polygon of `vertex_count` vertices. Throws std::bad_alloc.
inline std::vector<FanTriangle> fan_triangles(std::size_t vertex_count) {
    std::vector<FanTriangle> triangles;
    if (vertex_count < 3) return triangles;
    triangles.reserve(vertex_count - 2);
    for (std::size_t j = 1; j + 1 < vertex_count; ++j) {
        triangles.push_back({0, static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(j + 1)});
    }
    return triangles;
}

}  // namespace corvane::world
