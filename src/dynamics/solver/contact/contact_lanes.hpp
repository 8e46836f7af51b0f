#pragma once
// Lane helpers of the contact kinds beyond math/lanes.hpp: whether any lane of
// a mask holds, the per-lane slots of a record's fields, widening four
// scalar-lane values into one four-wide value, and a pose's inverse applied to
// a point.
#include "math/lanes.hpp"
#include "math/real.hpp"

#include <array>
#include <cstddef>

namespace corvane::dynamics {

inline constexpr unsigned kContactLanes = 4;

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

// The point p seen from the pose's frame: the rotation's conjugate applied to
// p minus the translation, as `Pose::inverse_transform_point`.
template <class L>
LaneVector3<L> inverse_transform_point(const LanePose<L>& pose, const LaneVector3<L>& p) {
    return rotate(pose.rotation.conjugate(), p - pose.translation);
}

}  // namespace corvane::dynamics
