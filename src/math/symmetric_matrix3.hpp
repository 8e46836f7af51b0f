#pragma once
#include "math/real.hpp"

namespace corvane {

// A symmetric 3 x 3 matrix kept as its six distinct entries.
struct SymmetricMatrix3 {
    Real m11 = 0, m12 = 0, m13 = 0, m22 = 0, m23 = 0, m33 = 0;

    // r diag(d) r^T, each entry summed over the axes in order.
    static SymmetricMatrix3 from_rotated_diagonal(const Matrix3& r, const Vector3& d) {
        const auto entry = [&](int i, int j) {
            return (r(i, 0) * d.x() * r(j, 0) + r(i, 1) * d.y() * r(j, 1)) + r(i, 2) * d.z() * r(j, 2);
        };
        return {entry(0, 0), entry(0, 1), entry(0, 2), entry(1, 1), entry(1, 2), entry(2, 2)};
    }

    // m v, each row summed (x + y) + z.
    Vector3 operator*(const Vector3& v) const {
        return {(m11 * v.x() + m12 * v.y()) + m13 * v.z(), (m12 * v.x() + m22 * v.y()) + m23 * v.z(),
                (m13 * v.x() + m23 * v.y()) + m33 * v.z()};
    }

    // s m, entry by entry.
    friend SymmetricMatrix3 operator*(Real s, const SymmetricMatrix3& m) {
        return {s * m.m11, s * m.m12, s * m.m13, s * m.m22, s * m.m23, s * m.m33};
    }

    Matrix3 to_matrix() const {
        Matrix3 m;
        m << m11, m12, m13, m12, m22, m23, m13, m23, m33;
        return m;
    }

    friend bool operator==(const SymmetricMatrix3&, const SymmetricMatrix3&) = default;
};

}  // namespace corvane
