#pragma once
// Pair queries of any shape against a ball, through the shape's point
// queries (c: the ball's centre in shape 1's frame).
#include "geometry/query/pair/contact.hpp"
#include "geometry/shape/shape.hpp"
#include "math/pose.hpp"

#include <optional>

namespace corvane::geometry {

bool intersection_test_point_query_ball(const Pose& pos12, const Shape& shape1, Real radius);
// 0 when they overlap.
Real distance_convex_ball(const Pose& pos12, const Shape& shape1, Real radius);
// A contact when the gap is at most `prediction`. A centre on the shape's
// surface takes the feature's normal there.
std::optional<Contact> contact_convex_ball(const Pose& pos12, const Shape& shape1, Real radius, Real prediction);
// The contact with `max_dist` as its prediction, read as closest points.
ClosestPoints closest_points_convex_ball(const Pose& pos12, const Shape& shape1, Real radius, Real max_dist);

}  // namespace corvane::geometry
