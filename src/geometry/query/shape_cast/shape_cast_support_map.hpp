#pragma once
// Linear cast of two support-mapped shapes by the directional GJK march.
#include "geometry/query/shape_cast/shape_cast.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"

#include <optional>

namespace corvane::geometry {

// A cast that starts in contact (time below kEarlyContactTime) answers from
// an actual contact when `penetration_geometry` is set or when it must tell
// whether the shapes separate (`stop_if_penetrating` false).
std::optional<ShapeCastResult> shape_cast_support_map_support_map(const Pose& pos12, const Vector3& local_vel12,
                                                                  const SupportMap& shape1, const SupportMap& shape2,
                                                                  const ShapeCastSettings& settings);

}  // namespace corvane::geometry
