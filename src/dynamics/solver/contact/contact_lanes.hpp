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
inline LaneVelocity<Simd4f> gather_velocities(std::span<const SolverVelocity> velocities,
                                              const std::array<std::size_t, 4>& indices) {
    const SolverVelocity& v0 = at(velocities, indices[0]);
    const SolverVelocity& v1 = at(velocities, indices[1]);
    const SolverVelocity& v2 = at(velocities, indices[2]);
    const SolverVelocity& v3 = at(velocities, indices[3]);
    const auto part = [&](const Vector3 SolverVelocity::*m, int k) {
        return Simd4f::set((v0.*m)[k], (v1.*m)[k], (v2.*m)[k], (v3.*m)[k]);
    };
    return {{part(&SolverVelocity::linear, 0), part(&SolverVelocity::linear, 1), part(&SolverVelocity::linear, 2)},
            {part(&SolverVelocity::angular, 0), part(&SolverVelocity::angular, 1), part(&SolverVelocity::angular, 2)}};
}

// Writes lane l back to indices[l], lane 0 first.
inline void scatter_velocities(std::span<SolverVelocity> velocities, const std::array<std::size_t, 4>& indices,
                               const LaneVelocity<Simd4f>& v) {
    const std::array<Vector3, 4> linear = scatter(v.linear);
    const std::array<Vector3, 4> angular = scatter(v.angular);
    for (unsigned l = 0; l < kContactLanes; ++l) {
        SolverVelocity& out = at(velocities, indices[l]);
        out.linear = linear[l];
        out.angular = angular[l];
    }
}

}  // namespace corvane::dynamics
