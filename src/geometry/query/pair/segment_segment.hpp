#pragma once
// Closest points of two segments (segment 2 placed by pos12 in segment 1's frame).
#include "geometry/query/pair/contact.hpp"
#include "geometry/shape/segment.hpp"
#include "math/pose.hpp"

namespace corvane::geometry {

// WithinMargin with the nearest points (each in its segment's frame) when
// they are at most `max_dist` apart, else Disjoint; crossing segments are
// WithinMargin with coincident points, never Intersecting. Parallel segments
// take the point of segment 1 at its start.
ClosestPoints closest_points_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2,
                                             Real max_dist);
Real distance_segment_segment(const Pose& pos12, const Segment& seg1, const Segment& seg2);

}  // namespace corvane::geometry
