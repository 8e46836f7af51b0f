#pragma once
#include "math/real.hpp"

namespace corvane::geometry {

// A point projected onto a shape, and whether the queried point lay inside it.
struct PointProjection {
    Vector3 point = Vector3::Zero();
    bool is_inside = false;
};

}  // namespace corvane::geometry
