#pragma once
// An orthonormal basis of the plane orthogonal to a unit normal, without a
// branch on the normal's direction.
#include "math/real.hpp"
#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane {

struct PlaneBasis {
    Vector3 e1;
    Vector3 e2;

    explicit PlaneBasis(const Vector3& n) {
        const Real x = n.x(), y = n.y(), z = n.z();
        const Real s = std::signbit(z) ? Real(-1) : Real(1);
        const Real a = Real(-1) / (s + z);
        const Real b = x * y * a;
        e1 = {1 + s * x * x * a, s * b, -s * x};
        e2 = {b, s + y * y * a, -y};
    }
};

}  // namespace corvane
