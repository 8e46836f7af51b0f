#pragma once
#include <cstdint>

namespace corvane::geometry {

// One-byte kind code of a shape. Halfspace and Heightfield have codes that the
// query dispatcher tests, but no shape of this system reports them.
enum class ShapeType : std::uint8_t {
    Ball = 0,
    Cuboid = 1,
    Capsule = 2,
    Triangle = 4,
    Trimesh = 5,
    Halfspace = 7,
    Heightfield = 8,
    Cylinder = 11,
};

}  // namespace corvane::geometry
