#pragma once
// Pair queries of a half space and a support-mapped shape, from the shape's
// deepest point along the half space's inward normal.
#include "geometry/query/pair/contact.hpp"
#include "geometry/shape/halfspace.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"

#include <optional>

namespace corvane::geometry {

// Touching counts as intersecting.
bool intersection_test_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace, const SupportMap& shape2);
Real distance_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace, const SupportMap& shape2);
std::optional<Contact> contact_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace,
                                                     const SupportMap& shape2, Real prediction);
// A negative or NaN margin stops the call.
ClosestPoints closest_points_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace,
                                                   const SupportMap& shape2, Real max_dist);
ClosestPoints closest_points_support_map_halfspace(const Pose& pos12, const SupportMap& shape1,
                                                   const Halfspace& halfspace, Real max_dist);

}  // namespace corvane::geometry
