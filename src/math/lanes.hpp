#pragma once
// One set of names for a lane of arithmetic, scalar `float` or the four-wide
// `Simd4f`, so that a computation is written once as a template over its lane
// type and its four-wide form computes, lane by lane, exactly what the scalar
// form computes. The scalar forms below mirror Simd4f's operations, NaN rules
// included (`pick_min(a, b)` is `a < b ? a : b`, so a NaN yields `b`).
#include "math/pose.hpp"
#include "math/real.hpp"
#include "math/simd4.hpp"
#include "math/symmetric_matrix3.hpp"

#include <array>
#include <cmath>
#include <cstddef>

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
inline float lane_abs(float a) { return std::fabs(a); }
inline Simd4f lane_abs(Simd4f a) { return abs(a); }
// The magnitude of `m` with the sign bit of `s` (a -0 or a negative NaN in `s`
// gives the negative side).
inline float lane_copysign(float m, float s) { return std::copysign(m, s); }
inline Simd4f lane_copysign(Simd4f m, Simd4f s) { return copysign(m, s); }
// Whether every lane of a mask is set.
inline bool all_lanes(bool mask) { return mask; }
inline bool all_lanes(Simd4Mask mask) { return mask.all(); }
// The lanes' values, lane 0 first.
inline std::array<float, 1> lane_values(float x) { return {x}; }
inline std::array<float, 4> lane_values(Simd4f x) { return x.lanes(); }

template <class L>
struct Lanes;

// `Index` is what a lane computation carries per lane to name an element
// outside it, for example the body whose velocity a lane reads.
template <>
struct Lanes<float> {
    using Mask = bool;
    using Index = std::size_t;
    static constexpr unsigned kWidth = 1;
    static float splat(float x) { return x; }
};

template <>
struct Lanes<Simd4f> {
    using Mask = Simd4Mask;
    using Index = std::array<std::size_t, 4>;
    static constexpr unsigned kWidth = 4;
    static Simd4f splat(float x) { return Simd4f::splat(x); }
};

template <class L>
L splat(float x) {
    return Lanes<L>::splat(x);
}

template <class L>
using LaneIndex = typename Lanes<L>::Index;

// The indices of a lane index, lane 0 first.
inline std::array<std::size_t, 1> lane_indices(std::size_t i) { return {i}; }
inline const std::array<std::size_t, 4>& lane_indices(const std::array<std::size_t, 4>& i) { return i; }

// A 3-vector of lanes. Reductions keep the engine's order, (x + y) + z.
template <class L>
struct LaneVector3 {
    L x{}, y{}, z{};

    static LaneVector3 splat(const Vector3& v) {
        return {Lanes<L>::splat(v.x()), Lanes<L>::splat(v.y()), Lanes<L>::splat(v.z())};
    }

    // Component i: x, y, z for 0, 1, 2.
    const L& operator[](std::size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }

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

// A unit quaternion of lanes, stored (i, j, k, w) as `Rotation`.
template <class L>
struct LaneQuaternion {
    L x{}, y{}, z{}, w{};

    static LaneQuaternion identity() { return {L{}, L{}, L{}, Lanes<L>::splat(1)}; }

    LaneVector3<L> vec() const { return {x, y, z}; }
    LaneQuaternion conjugate() const { return {-x, -y, -z, w}; }
    // All four components times s.
    friend LaneQuaternion operator*(const LaneQuaternion& q, L s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }

    // The Hamilton product a b (b applied first), each component summed left
    // to right in the order written.
    friend LaneQuaternion operator*(const LaneQuaternion& a, const LaneQuaternion& b) {
        return {((a.w * b.x + a.x * b.w) + a.y * b.z) - a.z * b.y, ((a.w * b.y + a.y * b.w) + a.z * b.x) - a.x * b.z,
                ((a.w * b.z + a.z * b.w) + a.x * b.y) - a.y * b.x, ((a.w * b.w - a.x * b.x) - a.y * b.y) - a.z * b.z};
    }

    // The four-component dot product, summed i, j, k, w.
    friend L dot(const LaneQuaternion& a, const LaneQuaternion& b) {
        return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w;
    }

    // The columns of the rotation matrix: the rotated x, y and z axes, as
    // `Rotation::toRotationMatrix` computes them.
    std::array<LaneVector3<L>, 3> axes() const {
        const L two = Lanes<L>::splat(2), one = Lanes<L>::splat(1);
        const L tx = two * x, ty = two * y, tz = two * z;
        const L twx = tx * w, twy = ty * w, twz = tz * w;
        const L txx = tx * x, txy = ty * x, txz = tz * x;
        const L tyy = ty * y, tyz = tz * y, tzz = tz * z;
        return {LaneVector3<L>{one - (tyy + tzz), txy + twz, txz - twy},
                LaneVector3<L>{txy - twz, one - (txx + tzz), tyz + twx},
                LaneVector3<L>{txz + twy, tyz - twx, one - (txx + tyy)}};
    }
};

// q v q*, in the operation order of `rotate` (pose.hpp).
template <class L>
LaneVector3<L> rotate(const LaneQuaternion<L>& q, const LaneVector3<L>& v) {
    const LaneVector3<L> u = q.vec();
    const LaneVector3<L> t = cross(u, v) * Lanes<L>::splat(2);
    return (v + t * q.w) + cross(u, t);
}

// A rigid transform of lanes, as `Pose`.
template <class L>
struct LanePose {
    LaneQuaternion<L> rotation = LaneQuaternion<L>::identity();
    LaneVector3<L> translation{};

    LaneVector3<L> transform_point(const LaneVector3<L>& p) const { return rotate(rotation, p) + translation; }

    // this * other: `other` applied first.
    friend LanePose operator*(const LanePose& a, const LanePose& b) {
        return {a.rotation * b.rotation, a.transform_point(b.translation)};
    }
};

// Scalar lanes from and to the engine's vectors.
inline LaneVector3<float> to_lanes(const Vector3& v) { return {v.x(), v.y(), v.z()}; }
inline Vector3 from_lanes(const LaneVector3<float>& v) { return {v.x, v.y, v.z}; }
inline LaneSymmetricMatrix3<float> to_lanes(const SymmetricMatrix3& m) {
    return {m.m11, m.m12, m.m13, m.m22, m.m23, m.m33};
}
inline LaneQuaternion<float> to_lanes(const Rotation& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline Rotation from_lanes(const LaneQuaternion<float>& q) { return Rotation(q.w, q.x, q.y, q.z); }
inline LanePose<float> to_lanes(const Pose& p) { return {to_lanes(p.rotation), to_lanes(p.translation)}; }
inline Pose from_lanes(const LanePose<float>& p) { return {from_lanes(p.rotation), from_lanes(p.translation)}; }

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

inline LaneQuaternion<Simd4f> gather(const std::array<Rotation, 4>& q) {
    const auto part = [&](int k) {
        return Simd4f::set(q[0].coeffs()[k], q[1].coeffs()[k], q[2].coeffs()[k], q[3].coeffs()[k]);
    };
    return {part(0), part(1), part(2), part(3)};
}

inline LanePose<Simd4f> gather(const std::array<Pose, 4>& p) {
    return {gather(std::array<Rotation, 4>{p[0].rotation, p[1].rotation, p[2].rotation, p[3].rotation}),
            gather(std::array<Vector3, 4>{p[0].translation, p[1].translation, p[2].translation, p[3].translation})};
}

// The vector of each lane, lane 0 first.
inline std::array<Vector3, 1> scatter(const LaneVector3<float>& v) { return {from_lanes(v)}; }
inline std::array<Vector3, 4> scatter(const LaneVector3<Simd4f>& v) {
    const auto x = v.x.lanes(), y = v.y.lanes(), z = v.z.lanes();
    return {Vector3(x[0], y[0], z[0]), Vector3(x[1], y[1], z[1]), Vector3(x[2], y[2], z[2]), Vector3(x[3], y[3], z[3])};
}

inline std::array<Rotation, 4> scatter(const LaneQuaternion<Simd4f>& q) {
    const auto x = q.x.lanes(), y = q.y.lanes(), z = q.z.lanes(), w = q.w.lanes();
    return {Rotation(w[0], x[0], y[0], z[0]), Rotation(w[1], x[1], y[1], z[1]), Rotation(w[2], x[2], y[2], z[2]),
            Rotation(w[3], x[3], y[3], z[3])};
}

}  // namespace corvane
