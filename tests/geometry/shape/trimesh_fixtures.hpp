#pragma once
// The closed unit cube as a mesh: corner (x, y, z) in {0, 1}^3 is vertex
// x + 2y + 4z, and each face is two triangles wound counter-clockwise seen
// from outside.
#include "geometry/shape/trimesh_topology.hpp"
#include "math/real.hpp"

#include <vector>

namespace corvane::geometry::testing {

inline std::vector<Vector3> cube_vertices() {
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i) v.emplace_back(Real(i & 1), Real(i >> 1 & 1), Real(i >> 2 & 1));
    return v;
}

inline std::vector<TrimeshTriangleIndices> cube_indices() {
    return {{0, 4, 6}, {0, 6, 2},   // x = 0
            {1, 3, 7}, {1, 7, 5},   // x = 1
            {0, 1, 5}, {0, 5, 4},   // y = 0
            {2, 6, 7}, {2, 7, 3},   // y = 1
            {0, 2, 3}, {0, 3, 1},   // z = 0
            {4, 5, 7}, {4, 7, 6}};  // z = 1
}

// Outward normal of the cube face where coordinate `axis` equals `side`.
inline Vector3 face_normal(int axis, int side) {
    Vector3 n = Vector3::Zero();
    n[axis] = side ? Real(1) : Real(-1);
    return n;
}

}  // namespace corvane::geometry::testing
