#pragma once
// Lane helpers of the contact kinds beyond math/lanes.hpp: the value of one
// lane, the sign bit as +-1, widening four scalar values into one four-wide
// value, a pose of lanes that rotates exactly as `Pose` does, and solver
// velocities moved into and out of lanes.
#include "dynamics/solver/solver_body.hpp"
#include "math/lanes.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "platform/failure.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <span>

namespace corvane::dynamics {

inline constexpr unsigned kContactLanes = 4;

inline float lane_value(float x, unsigned) { return x; }
inline float lane_value(Simd4f x, unsigned lane) { return x.lanes()[lane]; }

// Whether any lane of a mask holds.
inline bool any_lane(bool mask) { return mask; }
inline bool any_lane(Simd4Mask mask) { return mask.any(); }

// The slot of lane `lane` in a per-lane field of a record: the field itself
// in a scalar record, its lane's entry in a four-wide one.
template <class T>
T& lane_slot(T& field, unsigned) {
    return field;
}
template <class T>
T& lane_slot(std::array<T, 4>& field, unsigned lane) {
    return field[lane];
}
template <class T>
const T& lane_slot(const std::array<T, 4>& field, unsigned lane) {
    return field[lane];
}

inline Simd4f widen(const std::array<float, 4>& v) { return Simd4f::set(v[0], v[1], v[2], v[3]); }
inline LaneVector3<Simd4f> widen(const std::array<LaneVector3<float>, 4>& v) {
    return {Simd4f::set(v[0].x, v[1].x, v[2].x, v[3].x), Simd4f::set(v[0].y, v[1].y, v[2].y, v[3].y),
            Simd4f::set(v[0].z, v[1].z, v[2].z, v[3].z)};
}

// The lanes of a record from per-manifold values: the one value of a scalar
// record, the four widened for a four-wide one (`widen` of the value type).
template <class T>
const T& lanes_of(const std::array<T, 1>& values) {
    return values[0];
}
template <class T>
auto lanes_of(const std::array<T, 4>& values) {
    return widen(values);
}

// +1 when the sign bit is clear (+0 included), -1 when it is set (-0 included).
inline float sign_of(float x) { return std::copysign(1.0f, x); }
inline Simd4f sign_of(Simd4f x) {
    const auto l = x.lanes();
    return Simd4f::set(sign_of(l[0]), sign_of(l[1]), sign_of(l[2]), sign_of(l[3]));
}

// 1 / x, or 0 where `no_inverse` holds.
template <class L, class Mask>
L inverse_unless(Mask no_inverse, L x) {
    return select(no_inverse, splat<L>(0), splat<L>(1) / x);
}

// Lane l of the result is `s[l].*member`.
template <class S>
Simd4f widen(const std::array<S, 4>& s, float S::*member) {
    return Simd4f::set(s[0].*member, s[1].*member, s[2].*member, s[3].*member);
}
template <class S>
LaneVector3<Simd4f> widen(const std::array<S, 4>& s, LaneVector3<float> S::*member) {
    return {Simd4f::set((s[0].*member).x, (s[1].*member).x, (s[2].*member).x, (s[3].*member).x),
            Simd4f::set((s[0].*member).y, (s[1].*member).y, (s[2].*member).y, (s[3].*member).y),
            Simd4f::set((s[0].*member).z, (s[1].*member).z, (s[2].*member).z, (s[3].*member).z)};
}

// A rigid pose in lanes: the rotation's vector part and scalar part, then the
// translation. Rotating follows `rotate` of math/pose.hpp operation for
// operation, so a lane gives the bits the scalar pose gives.
template <class L>
struct LanePose {
    LaneVector3<L> axis;
    L w{};
    LaneVector3<L> translation;
};

inline LanePose<float> pose_lanes(const Pose& p) {
    const Rotation& q = p.rotation;
    return {{q.x(), q.y(), q.z()}, q.w(), corvane::to_lanes(p.translation)};
}

inline LanePose<Simd4f> gather_poses(const std::array<Pose, 4>& p) {
    const auto part = [&](auto f) { return Simd4f::set(f(p[0]), f(p[1]), f(p[2]), f(p[3])); };
    return {{part([](const Pose& x) { return x.rotation.x(); }), part([](const Pose& x) { return x.rotation.y(); }),
             part([](const Pose& x) { return x.rotation.z(); })},
            part([](const Pose& x) { return x.rotation.w(); }),
            corvane::gather(std::array<Vector3, 4>{p[0].translation, p[1].translation, p[2].translation, p[3].translation})};
}

// q v q* with q = (u, w): v + w t + u x t, t = 2 (u x v).
template <class L>
LaneVector3<L> lane_rotate(const LaneVector3<L>& u, L w, const LaneVector3<L>& v) {
    const LaneVector3<L> t = cross(u, v) * splat<L>(2);
    return (v + t * w) + cross(u, t);
}

template <class L>
LaneVector3<L> lane_transform_point(const LanePose<L>& pose, const LaneVector3<L>& p) {
    return lane_rotate(pose.axis, pose.w, p) + pose.translation;
}

template <class L>
LaneVector3<L> lane_inverse_transform_point(const LanePose<L>& pose, const LaneVector3<L>& p) {
    return lane_rotate(-pose.axis, pose.w, p - pose.translation);
}

// A solver velocity in lanes.
template <class L>
struct LaneVelocity {
    LaneVector3<L> linear;
    LaneVector3<L> angular;
};

inline LaneVelocity<float> load_velocity(std::span<const SolverVelocity> velocities, std::size_t index) {
    const SolverVelocity& v = at(velocities, index);
    return {corvane::to_lanes(v.linear), corvane::to_lanes(v.angular)};
}

inline void store_velocity(std::span<SolverVelocity> velocities, std::size_t index, const LaneVelocity<float>& v) {
    SolverVelocity& out = at(velocities, index);
    out.linear = from_lanes(v.linear);
    out.angular = from_lanes(v.angular);
}

// Lane l holds the velocity at indices[l].
inline LaneVelocity<Simd4f> load_velocity(std::span<const SolverVelocity> velocities,
                                          const std::array<std::size_t, 4>& indices) {
    const std::array<const SolverVelocity*, 4> v{&at(velocities, indices[0]), &at(velocities, indices[1]),
                                                 &at(velocities, indices[2]), &at(velocities, indices[3])};
#if CORVANE_SIMD4_SSE
    // Each velocity is six floats in a row: per lane the four from the first
    // (linear x, y, z, angular x) and the four from the third (linear z,
    // angular x, y, z), each set of four turned into lanes.
    static_assert(sizeof(SolverVelocity) == 6 * sizeof(float));
    const auto row = [&](unsigned l, std::size_t first) {
        return _mm_loadu_ps(reinterpret_cast<const float*>(v[l]) + first);
    };
    __m128 a0 = row(0, 0), a1 = row(1, 0), a2 = row(2, 0), a3 = row(3, 0);
    __m128 b0 = row(0, 2), b1 = row(1, 2), b2 = row(2, 2), b3 = row(3, 2);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    return {{Simd4f(a0), Simd4f(a1), Simd4f(a2)}, {Simd4f(a3), Simd4f(b2), Simd4f(b3)}};
#else
    const auto part = [&](const Vector3 SolverVelocity::*m, int k) {
        return Simd4f::set((v[0]->*m)[k], (v[1]->*m)[k], (v[2]->*m)[k], (v[3]->*m)[k]);
    };
    return {{part(&SolverVelocity::linear, 0), part(&SolverVelocity::linear, 1), part(&SolverVelocity::linear, 2)},
            {part(&SolverVelocity::angular, 0), part(&SolverVelocity::angular, 1), part(&SolverVelocity::angular, 2)}};
#endif
}

// Writes lane l back to indices[l], lane 0 first.
inline void store_velocity(std::span<SolverVelocity> velocities, const std::array<std::size_t, 4>& indices,
                           const LaneVelocity<Simd4f>& v) {
    const std::array<SolverVelocity*, 4> out{&at(velocities, indices[0]), &at(velocities, indices[1]),
                                             &at(velocities, indices[2]), &at(velocities, indices[3])};
#if CORVANE_SIMD4_SSE
    // The load's turn backwards; the two rows of a lane overlap on linear z
    // and angular x, which they write alike.
    const auto raw = [](Simd4f x) { return std::bit_cast<__m128>(x); };
    __m128 a0 = raw(v.linear.x), a1 = raw(v.linear.y), a2 = raw(v.linear.z), a3 = raw(v.angular.x);
    __m128 b0 = raw(v.linear.z), b1 = raw(v.angular.x), b2 = raw(v.angular.y), b3 = raw(v.angular.z);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 a[4] = {a0, a1, a2, a3};
    const __m128 b[4] = {b0, b1, b2, b3};
    for (unsigned l = 0; l < kContactLanes; ++l) {
        float* p = reinterpret_cast<float*>(out[l]);
        _mm_storeu_ps(p, a[l]);
        _mm_storeu_ps(p + 2, b[l]);
    }
#else
    const std::array<Vector3, 4> linear = scatter(v.linear);
    const std::array<Vector3, 4> angular = scatter(v.angular);
    for (unsigned l = 0; l < kContactLanes; ++l) {
        out[l]->linear = linear[l];
        out[l]->angular = angular[l];
    }
#endif
}

}  // namespace corvane::dynamics
