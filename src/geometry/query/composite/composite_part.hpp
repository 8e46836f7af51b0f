#pragma once
// What every composite query does with one part: shape 2's pose seen from the
// part, and the part's side of a result carried back into the composite's
// frame. A part without a pose is already in the composite's frame.
#include "geometry/shape/composite_shape.hpp"
#include "math/pose.hpp"
#include "platform/failure.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::geometry {

inline Pose part_relative_pose(const Pose* part_pose, const Pose& pos12) {
    return part_pose != nullptr ? part_pose->inv_mul(pos12) : pos12;
}

inline Vector3 point_to_composite(const Pose* part_pose, const Vector3& p) {
    return part_pose != nullptr ? part_pose->transform_point(p) : p;
}

inline Vector3 vector_to_composite(const Pose* part_pose, const Vector3& v) {
    return part_pose != nullptr ? part_pose->transform_vector(v) : v;
}

inline Vector3 vector_to_part(const Pose* part_pose, const Vector3& v) {
    return part_pose != nullptr ? part_pose->inverse_transform_vector(v) : v;
}

// Runs `f(part_pose, part)` on part `id` and returns what it returns.
template <class F>
auto with_part(const CompositeShape& composite, std::uint32_t id, F&& f) {
    using R = decltype(f(static_cast<const Pose*>(nullptr), std::declval<const Shape&>()));
    std::optional<R> out;
    auto visit = [&](const Pose* pose, const Shape& part, const NormalCorrector*) { out.emplace(f(pose, part)); };
    composite.visit_part(id, visit);
    if (!out) fail("a composite shape did not hand over its part");
    return std::move(*out);
}

}  // namespace corvane::geometry
