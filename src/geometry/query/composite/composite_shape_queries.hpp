#pragma once
// Queries between a composite shape (a triangle mesh) and any other shape:
// the composite's tree is walked and the dispatcher is asked the same query
// for each part the walk reaches. A part against a second composite goes
// through the dispatcher's composite-second case, so two meshes work by
// nesting. `pos12` is shape 2's pose in the composite's frame.
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/shape/composite_shape.hpp"

#include <optional>

namespace corvane::geometry {

// Whether any part overlaps or touches shape 2; a part pair the dispatcher
// cannot answer counts as apart.
bool intersection_test_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                             const CompositeShape& composite, const Shape& shape2);

// The smallest part distance. A walk that yields none stops the call.
Real distance_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                    const CompositeShape& composite, const Shape& shape2);

// The deepest part contact within `prediction` (the first found among equal
// depths), with point1 and normal1 in the composite's frame.
std::optional<Contact> contact_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                     const CompositeShape& composite, const Shape& shape2,
                                                     Real prediction);

// Intersecting as soon as a part intersects, else the nearest part's points
// within `max_dist` (point1 in the composite's frame), else Disjoint.
ClosestPoints closest_points_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                   const CompositeShape& composite, const Shape& shape2,
                                                   Real max_dist);

// The earliest part impact of shape 2 moving at `local_vel12`, with witness1
// and normal1 in the composite's frame.
std::optional<ShapeCastResult> shape_cast_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                                const Vector3& local_vel12,
                                                                const CompositeShape& composite, const Shape& shape2,
                                                                const ShapeCastSettings& settings);

// The three routines above with the composite second: run on the exchanged
// pair and read back in the caller's order.
std::optional<Contact> contact_shape_composite_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                     const Shape& shape1, const CompositeShape& composite,
                                                     Real prediction);
ClosestPoints closest_points_shape_composite_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                   const Shape& shape1, const CompositeShape& composite,
                                                   Real max_dist);
std::optional<ShapeCastResult> shape_cast_shape_composite_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                                const Vector3& local_vel12, const Shape& shape1,
                                                                const CompositeShape& composite,
                                                                const ShapeCastSettings& settings);

}  // namespace corvane::geometry
