#pragma once
// A half space: the points p of its frame with normal . p <= 0. It has a kind
// code for the query dispatcher but no shape table; nothing in the system
// makes one, yet its pair queries and casts are complete.
#include "geometry/shape/shape_type.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

struct Halfspace {
    static constexpr ShapeType kShapeType = ShapeType::Halfspace;

    // Unit length.
    Vector3 normal = Vector3::UnitY();
};

}  // namespace corvane::geometry
