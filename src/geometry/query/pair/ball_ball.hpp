#pragma once
// Pair queries of two balls, in closed form (t: ball 2's centre in ball 1's frame).
#include "geometry/query/pair/contact.hpp"
#include "geometry/shape/ball.hpp"
#include "math/pose.hpp"

#include <optional>

namespace corvane::geometry {

// Touching counts as intersecting.
bool intersection_test_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2);
// 0 when the balls overlap or touch.
Real distance_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2);
// A contact when the gap is strictly below `prediction`; coincident centres
// give the normal +x.
std::optional<Contact> contact_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2, Real prediction);
// A negative or NaN margin stops the call.
ClosestPoints closest_points_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2, Real max_dist);

}  // namespace corvane::geometry
