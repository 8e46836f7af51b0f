#include "dynamics/broad_phase/cell_key.hpp"

#include "math/bounds.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::dynamics {

Real region_width_of(std::int8_t depth) {
    return smaller_of(std::pow(Real(5), static_cast<Real>(depth)), kCoordinateLimit);
}

CellRange CellRange::merged(const CellRange& other) const {
    return {{std::min(start.x, other.start.x), std::min(start.y, other.start.y), std::min(start.z, other.start.z)},
            {std::max(end.x, other.end.x), std::max(end.y, other.end.y), std::max(end.z, other.end.z)}};
}

bool CellRange::fits() const {
    for (int axis = 0; axis < 3; ++axis) {
        for (const std::int32_t k : {start[axis], end[axis]}) {
            if (k == -kCellLimit || k == kCellLimit) return false;
        }
    }
    return true;
}

geometry::Aabb region_bounds(const CellKey& key, Real width) {
    const Vector3 mins = Vector3(static_cast<Real>(key.x), static_cast<Real>(key.y), static_cast<Real>(key.z)) * width;
    return {mins, mins + Vector3::Constant(width)};
}

}  // namespace corvane::dynamics
