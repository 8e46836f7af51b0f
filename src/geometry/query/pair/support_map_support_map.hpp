#pragma once
// Pair queries of any two support-mapped shapes, by GJK, with EPA for the
// depth of an overlap.
#include "geometry/query/gjk/voronoi_simplex3.hpp"
#include "geometry/query/pair/contact.hpp"
#include "geometry/shape/support_map.hpp"
#include "math/pose.hpp"

#include <optional>

namespace corvane::geometry {

bool intersection_test_support_map_support_map(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2);

// Works on the caller's simplex, so a caller may keep it between calls; the
// search starts along `initial_dir`, else along minus pos12's translation.
// 0 when the shapes overlap.
Real distance_support_map_support_map(const Pose& pos12, const SupportMap& shape1, const SupportMap& shape2,
                                      VoronoiSimplex3& simplex, const std::optional<Vector3>& initial_dir);

ClosestPoints closest_points_support_map_support_map(const Pose& pos12, const SupportMap& shape1,
                                                     const SupportMap& shape2, Real max_dist);

// The deepest contact of an overlap (EPA, which always answers an overlapping
// pair with a touching contact), or the closest points within `prediction`.
std::optional<Contact> contact_support_map_support_map(const Pose& pos12, const SupportMap& shape1,
                                                       const SupportMap& shape2, Real prediction);

// A shape that is a core support map grown by a radius (a capsule: its
// segment and its radius); a shape without a radius is its own core. GJK on
// polyhedral cores ends on their exact closest points, where on the grown
// surfaces it only creeps towards them.
struct RoundedSupportMap {
    const SupportMap& shape;
    const SupportMap& core;
    Real radius = 0;
};

// The four queries above, answered on the cores with the radii added. Cores
// that overlap answer an overlap, except for the contact: its depth then
// comes from EPA on the whole shapes.
bool intersection_test_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                            const RoundedSupportMap& shape2);
Real distance_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                   const RoundedSupportMap& shape2);
ClosestPoints closest_points_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                                  const RoundedSupportMap& shape2, Real max_dist);
std::optional<Contact> contact_rounded_support_maps(const Pose& pos12, const RoundedSupportMap& shape1,
                                                    const RoundedSupportMap& shape2, Real prediction);

}  // namespace corvane::geometry
