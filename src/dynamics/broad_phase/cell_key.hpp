#pragma once
// The grid that every layer of the broad phase cuts space into: cubic cells of
// the layer's region width, named by three signed cell coordinates.
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"
#include "math/simd4.hpp"

#include <compare>
#include <cstdint>

namespace corvane::dynamics {

struct CellKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    std::int32_t operator[](int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }

    friend constexpr auto operator<=>(const CellKey&, const CellKey&) = default;
};

// Every box coordinate the broad phase stores lies within +-F32_MAX/4.
inline constexpr Real kCoordinateLimit = 8.5070587e37f;

// A layer's grid spans the cells strictly between -2^19 and 2^19. Within it a
// cell's bounds and the cell of a region's centre in a coarser layer are exact
// to a small fraction of a cell in f32, so a region always overlaps the
// coarser region it is registered in, and a box spans at most a few cells of
// its own layer. A box beyond it is registered in a coarser layer instead.
inline constexpr std::int32_t kCellLimit = 1 << 19;

// The region width of a layer: min(5^depth, F32_MAX/4), in f32.
Real region_width_of(std::int8_t depth);

// floor(q), saturated into [-kCellLimit, kCellLimit] (the float is compared
// before it is converted); NaN, from 0 / 0, is 0.
inline std::int32_t cell_of_quotient(Real q) {
    if (q != q) return 0;
    if (q <= Real(-kCellLimit)) return -kCellLimit;
    if (q >= Real(kCellLimit)) return kCellLimit;
    // floor(q), exact here: |q| < 2^19 converts without loss.
    std::int32_t k = static_cast<std::int32_t>(q);
    if (static_cast<Real>(k) > q) --k;
    return k;
}

// The cell of coordinate c: floor(c / width), saturated as above.
inline std::int32_t cell_coordinate(Real c, Real width) { return cell_of_quotient(c / width); }

inline CellKey point_key(const Vector3& point, Real width) {
    return {cell_coordinate(point.x(), width), cell_coordinate(point.y(), width),
            cell_coordinate(point.z(), width)};
}

// The cells a box covers: from the cell of its `mins` to that of its `maxs`,
// both inclusive on every axis.
struct CellRange {
    CellKey start;
    CellKey end;

    // The six quotients are taken four-wide: the same correctly rounded
    // divisions as one by one.
    static CellRange of(const geometry::Aabb& box, Real width) {
        const Simd4f w = Simd4f::splat(width);
        const auto a = (Simd4f::set(box.mins.x(), box.mins.y(), box.mins.z(), box.maxs.x()) / w).lanes();
        const auto b = (Simd4f::set(box.maxs.y(), box.maxs.z(), width, width) / w).lanes();
        return {{cell_of_quotient(a[0]), cell_of_quotient(a[1]), cell_of_quotient(a[2])},
                {cell_of_quotient(a[3]), cell_of_quotient(b[0]), cell_of_quotient(b[1])}};
    }
    // The cells of the union of the two boxes (cells grow with coordinates).
    CellRange merged(const CellRange& other) const;
    // Whether no corner lies beyond the grid, in a saturated cell.
    bool fits() const {
        for (int axis = 0; axis < 3; ++axis) {
            for (const std::int32_t k : {start[axis], end[axis]}) {
                if (k == -kCellLimit || k == kCellLimit) return false;
            }
        }
        return true;
    }
    bool contains(const CellKey& key) const {
        return start.x <= key.x && key.x <= end.x && start.y <= key.y && key.y <= end.y && start.z <= key.z &&
               key.z <= end.z;
    }
};

// Whether every corner coordinate of `box` lies in a cell of the grid.
inline bool fits_grid(const geometry::Aabb& box, Real width) { return CellRange::of(box, width).fits(); }

// The cell's box: [k * width, k * width + width] on each axis.
inline geometry::Aabb region_bounds(const CellKey& key, Real width) {
    const Vector3 mins = Vector3(static_cast<Real>(key.x), static_cast<Real>(key.y), static_cast<Real>(key.z)) * width;
    return {mins, mins + Vector3::Constant(width)};
}

}  // namespace corvane::dynamics
