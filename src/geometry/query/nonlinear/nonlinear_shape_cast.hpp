#pragma once
// Nonlinear shape casts: the first time in an interval at which two shapes,
// each moving rigidly with its own constant linear and angular velocity
// (a `ShapeMotion`), come into contact. Found by conservative advancement:
// the closest points give a separating direction, and a bisection along it
// finds the time at which the shapes' extents along it meet.
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/shape_motion.hpp"
#include "geometry/shape/support_map.hpp"

#include <optional>

namespace corvane::geometry {

// How far two shapes that start in contact may approach before an impact is
// reported (continuous collision detection tolerates that much overlap).
struct CcdThickness {
    Real linear_thickness = 0;
    // Radians.
    Real angular_thickness = 0;
};

// A shape seen both as a support map and through its table.
struct SupportMapShape {
    const SupportMap& support_map;
    const Shape& shape;
};

// Witnesses and normals are in each shape's frame at the reported time.
// Without a thickness, shapes that overlap at `start_time` answer
// `Penetrating` at that time; with one, a first answer at the start is
// replaced by the start phase, which reports an impact only when the shapes
// approach by more than the thickness over the interval. A pair that the
// dispatcher cannot answer gives none.
std::optional<ShapeCastResult> nonlinear_shape_cast_support_map_support_map(
    const QueryDispatcher& dispatcher, const ShapeMotion& motion1, SupportMapShape shape1, const ShapeMotion& motion2,
    SupportMapShape shape2, Real start_time, Real end_time, const std::optional<CcdThickness>& thickness);

// The same advancement in the given order, without choosing the order by
// size; the composite cast bounds its tree's lanes with it on two balls.
std::optional<ShapeCastResult> conservative_advancement(const QueryDispatcher& dispatcher, const ShapeMotion& motion1,
                                                        SupportMapShape shape1, const ShapeMotion& motion2,
                                                        SupportMapShape shape2, Real start_time, Real end_time,
                                                        const std::optional<CcdThickness>& thickness);

// A composite (first) against any shape: the composite's tree is walked best
// first, each lane bounded by a moving ball, and each part reached is cast
// through the dispatcher. Witness1 and normal1 are in the composite's frame.
std::optional<ShapeCastResult> nonlinear_shape_cast_composite_shape_shape(
    const QueryDispatcher& dispatcher, const ShapeMotion& motion1, const CompositeShape& composite,
    const ShapeMotion& motion2, const Shape& shape2, const BoundingSphere& sphere2, Real start_time, Real end_time,
    bool stop_if_penetrating);

}  // namespace corvane::geometry
