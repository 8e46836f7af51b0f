#pragma once
// A 6 m square top at y = 10 cut into k x k squares, each a mesh: the lip of
// each square has a nose of its own, meeting the next end to end.
#include "world/world.hpp"

#include <vector>

namespace corvane::world::test {

inline std::vector<std::vector<Point3>> square_top(int k) {
    std::vector<std::vector<Point3>> meshes;
    const auto at = [k](int i) { return -3.0 + 6.0 * i / k; };
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            meshes.push_back({{at(i), 10, at(j)}, {at(i + 1), 10, at(j)}, {at(i + 1), 10, at(j + 1)}, {at(i), 10, at(j + 1)}});
        }
    }
    return meshes;
}

}  // namespace corvane::world::test
