#pragma once
// A cliff as the world's users build it, long and turned about the vertical:
// a ledge's top (y = 10, 3 m deep) and the face under its lip (10 m high),
// each one quad 60 m along the lip, fanned into two triangles, in axes
// turned by `turn_deg` about y.
#include "geometry/shape/triangle.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace corvane::geometry::qt {

struct TurnedCliff {
    explicit TurnedCliff(double turn_deg)
        : c(std::cos(turn_deg * std::numbers::pi / 180)), s(std::sin(turn_deg * std::numbers::pi / 180)) {}

    // The point (x out of the face, y up, z along the lip) in turned axes.
    Vector3 at(double x, double y, double z) const { return Vector3(Real(c * x + s * z), Real(y), Real(-s * x + c * z)); }

    // The face's two triangles, then the top's.
    std::array<Triangle, 4> triangles() const {
        return {Triangle(at(0, 10, -30), at(0, 0, 30), at(0, 10, 30)),
                Triangle(at(0, 10, -30), at(0, 0, -30), at(0, 0, 30)),
                Triangle(at(-3, 10, -30), at(0, 10, -30), at(0, 10, 30)),
                Triangle(at(-3, 10, -30), at(0, 10, 30), at(-3, 10, 30))};
    }

    double c, s;
};

}  // namespace corvane::geometry::qt
