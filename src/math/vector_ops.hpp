#pragma once
// Vector reductions with a fixed rounding order. Eigen's unrolled reductions
// sum a 3-vector as x + (y + z); the geometry sums (x + y) + z everywhere, so
// every dot product, squared length and matrix row goes through these helpers.
#include "math/bounds.hpp"
#include "math/real.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

inline Real dot(const Vector3& a, const Vector3& b) {
    return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z();
}

inline Real norm_squared(const Vector3& v) { return dot(v, v); }

inline Real norm(const Vector3& v) { return std::sqrt(norm_squared(v)); }

// |v| also where the squares of its components overflow: norm(v) whenever
// that is finite, else the length of v scaled down by its largest component,
// scaled back up.
inline Real norm_past_overflow(const Vector3& v) {
    const Real n = norm(v);
    if (std::isfinite(n) || !v.allFinite()) return n;
    const Real scale = larger_of(larger_of(std::fabs(v.x()), std::fabs(v.y())), std::fabs(v.z()));
    return scale * norm(v / scale);
}

inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(),
            a.x() * b.y() - a.y() * b.x()};
}

// m v, each row summed (x + y) + z.
inline Vector3 mat_mul(const Matrix3& m, const Vector3& v) {
    return {(m(0, 0) * v.x() + m(0, 1) * v.y()) + m(0, 2) * v.z(),
            (m(1, 0) * v.x() + m(1, 1) * v.y()) + m(1, 2) * v.z(),
            (m(2, 0) * v.x() + m(2, 1) * v.y()) + m(2, 2) * v.z()};
}

// |m| v with |m| the entry-wise absolute value: the half extents of a box
// whose half extents v are turned by the rotation m.
inline Vector3 abs_mat_mul(const Matrix3& m, const Vector3& v) {
    return mat_mul(m.cwiseAbs(), v);
}

// The magnitudes of `magnitude` with the sign bits of `sign`, component-wise:
// a negative zero in `sign` selects the negative side.
inline Vector3 copysign_each(const Vector3& magnitude, const Vector3& sign) {
    return {std::copysign(magnitude.x(), sign.x()), std::copysign(magnitude.y(), sign.y()),
            std::copysign(magnitude.z(), sign.z())};
}

// Component-wise minimum and maximum; a NaN component yields the other operand.
inline Vector3 min_each(const Vector3& a, const Vector3& b) {
    return {smaller_of(a.x(), b.x()), smaller_of(a.y(), b.y()), smaller_of(a.z(), b.z())};
}

inline Vector3 max_each(const Vector3& a, const Vector3& b) {
    return {larger_of(a.x(), b.x()), larger_of(a.y(), b.y()), larger_of(a.z(), b.z())};
}

// x, then y, then z: an order of points that does not depend on the order
// they were found in, for breaking ties.
inline bool lexicographically_less(const Vector3& a, const Vector3& b) {
    return std::lexicographical_compare(a.data(), a.data() + 3, b.data(), b.data() + 3);
}

}  // namespace corvane
