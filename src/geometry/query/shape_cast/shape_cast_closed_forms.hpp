#pragma once
// Linear casts with a closed form: two balls, and a half space against a
// support-mapped shape. `local_vel12` is shape 2's velocity relative to
// shape 1, in shape 1's frame.
#include "geometry/query/shape_cast/shape_cast.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/halfspace.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"

#include <optional>

namespace corvane::geometry {

std::optional<ShapeCastResult> shape_cast_ball_ball(const Pose& pos12, const Vector3& local_vel12, const Ball& ball1,
                                                    const Ball& ball2, const ShapeCastSettings& settings);

std::optional<ShapeCastResult> shape_cast_halfspace_support_map(const Pose& pos12, const Vector3& local_vel12,
                                                                const Halfspace& halfspace, const SupportMap& shape2,
                                                                const ShapeCastSettings& settings);
std::optional<ShapeCastResult> shape_cast_support_map_halfspace(const Pose& pos12, const Vector3& local_vel12,
                                                                const SupportMap& shape1, const Halfspace& halfspace,
                                                                const ShapeCastSettings& settings);

}  // namespace corvane::geometry
