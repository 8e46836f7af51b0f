#pragma once
// One set of names for a lane of arithmetic, scalar `float` or the four-wide
// `Simd4f`, so that a computation is written once as a template over its lane
// type and its four-wide form computes, lane by lane, exactly what the scalar
// form computes. The scalar forms below mirror Simd4f's operations, NaN rules
// included (`pick_min(a, b)` is `a < b ? a : b`, so a NaN yields `b`).
#include "math/real.hpp"
#include "math/simd4.hpp"
#include "math/symmetric_matrix3.hpp"

#include <array>
#include <cmath>

namespace corvane {

inline bool lt(float a, float b) { return a < b; }
inline bool le(float a, float b) { return a <= b; }
inline bool eq(float a, float b) { return a == b; }
inline bool ne(float a, float b) { return a != b; }
inline float select(bool mask, float a, float b) { return mask ? a : b; }
inline float pick_min(float a, float b) { return a < b ? a : b; }
inline float pick_max(float a, float b) { return a > b ? a : b; }
inline float lane_sqrt(float a) { return std::sqrt(a); }
inline Simd4f lane_sqrt(Simd4f a) { return sqrt(a); }

template <class L>
struct Lanes;

template <>
struct Lanes<float> {
    using Mask = bool;
    static constexpr unsigned kWidth = 1;
    static float splat(float x) { return x; }
};

template <>
struct Lanes<Simd4f> {
    using Mask = Simd4Mask;
    static constexpr unsigned kWidth = 4;
    static Simd4f splat(float x) { return Simd4f::splat(x); }
};

template <class L>
L splat(float x) {
    return Lanes<L>::splat(x);
}

// A 3-vector of lanes. Reductions keep the engine's order, (x + y) + z.
template <class L>
struct LaneVector3 {
    L x{}, y{}, z{};

    static LaneVector3 splat(const Vector3& v) {
        return {Lanes<L>::splat(v.x()), Lanes<L>::splat(v.y()), Lanes<L>::splat(v.z())};
    }

    friend LaneVector3 operator+(const LaneVector3& a, const LaneVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend LaneVector3 operator-(const LaneVector3& a, const LaneVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend LaneVector3 operator-(const LaneVector3& a) { return {-a.x, -a.y, -a.z}; }
    friend LaneVector3 operator*(const LaneVector3& a, L s) { return {a.x * s, a.y * s, a.z * s}; }
    // Component-wise product.
    friend LaneVector3 component_mul(const LaneVector3& a, const LaneVector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend L dot(const LaneVector3& a, const LaneVector3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
    friend LaneVector3 cross(const LaneVector3& a, const LaneVector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    LaneVector3& operator+=(const LaneVector3& b) { return *this = *this + b; }
    LaneVector3& operator-=(const LaneVector3& b) { return *this = *this - b; }
};

// A symmetric 3 x 3 matrix of lanes, entries as `SymmetricMatrix3`.
template <class L>
struct LaneSymmetricMatrix3 {
    L m11{}, m12{}, m13{}, m22{}, m23{}, m33{};

    static LaneSymmetricMatrix3 splat(const SymmetricMatrix3& m) {
        return {Lanes<L>::splat(m.m11), Lanes<L>::splat(m.m12), Lanes<L>::splat(m.m13),
                Lanes<L>::splat(m.m22), Lanes<L>::splat(m.m23), Lanes<L>::splat(m.m33)};
    }

    // m v, each row summed (x + y) + z.
    LaneVector3<L> operator*(const LaneVector3<L>& v) const {
        return {(m11 * v.x + m12 * v.y) + m13 * v.z, (m12 * v.x + m22 * v.y) + m23 * v.z,
                (m13 * v.x + m23 * v.y) + m33 * v.z};
    }
};

// Scalar lanes from and to the engine's vectors.
inline LaneVector3<float> to_lanes(const Vector3& v) { return {v.x(), v.y(), v.z()}; }
inline Vector3 from_lanes(const LaneVector3<float>& v) { return {v.x, v.y, v.z}; }
inline LaneSymmetricMatrix3<float> to_lanes(const SymmetricMatrix3& m) {
    return {m.m11, m.m12, m.m13, m.m22, m.m23, m.m33};
}

// Four vectors side by side, lane i holding v[i].
inline LaneVector3<Simd4f> gather(const std::array<Vector3, 4>& v) {
    return {Simd4f::set(v[0].x(), v[1].x(), v[2].x(), v[3].x()), Simd4f::set(v[0].y(), v[1].y(), v[2].y(), v[3].y()),
            Simd4f::set(v[0].z(), v[1].z(), v[2].z(), v[3].z())};
}

inline LaneSymmetricMatrix3<Simd4f> gather(const std::array<SymmetricMatrix3, 4>& m) {
    const auto entry = [&](Real SymmetricMatrix3::*e) { return Simd4f::set(m[0].*e, m[1].*e, m[2].*e, m[3].*e); };
    return {entry(&SymmetricMatrix3::m11), entry(&SymmetricMatrix3::m12), entry(&SymmetricMatrix3::m13),
            entry(&SymmetricMatrix3::m22), entry(&SymmetricMatrix3::m23), entry(&SymmetricMatrix3::m33)};
}

// The four vectors of a four-wide vector, lane 0 first.
inline std::array<Vector3, 4> scatter(const LaneVector3<Simd4f>& v) {
    const auto x = v.x.lanes(), y = v.y.lanes(), z = v.z.lanes();
    return {Vector3(x[0], y[0], z[0]), Vector3(x[1], y[1], z[1]), Vector3(x[2], y[2], z[2]), Vector3(x[3], y[3], z[3])};
}

}  // namespace corvane
