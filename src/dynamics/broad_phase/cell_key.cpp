/*
 * Computes a layer's region width and the cell range covering two ranges together.
 */
#include "dynamics/broad_phase/cell_key.hpp"

#include "math/bounds.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::dynamics {

Real region_width_of(std::int8_t depth) {
    // Depth 2 gives 25; depth 60 exceeds the coordinate limit and is clamped to it.
    return smaller_of(std::pow(Real(5), static_cast<Real>(depth)), kCoordinateLimit);
}

CellRange CellRange::merged(const CellRange& other) const {
    // Min of starts, max of ends per axis.
    return {{std::min(start.x, other.start.x), std::min(start.y, other.start.y), std::min(start.z, other.start.z)},
            {std::max(end.x, other.end.x), std::max(end.y, other.end.y), std::max(end.z, other.end.z)}};
}


}  // namespace corvane::dynamics
