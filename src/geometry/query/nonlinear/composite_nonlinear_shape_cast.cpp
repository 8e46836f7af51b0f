#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/composite/composite_part.hpp"
#include "geometry/query/nonlinear/nonlinear_shape_cast.hpp"
#include "geometry/shape/ball.hpp"

#include <cstdint>

namespace corvane::geometry {

std::optional<ShapeCastResult> nonlinear_shape_cast_composite_shape_shape(
    const QueryDispatcher& dispatcher, const ShapeMotion& motion1, const CompositeShape& composite,
    const ShapeMotion& motion2, const Shape& shape2, const BoundingSphere& sphere2, Real start_time, Real end_time,
    bool stop_if_penetrating) {
    const Ball ball2(sphere2.radius);
    const ShapeMotion ball2_motion = motion2.prepend_translation(sphere2.center);

    // A lane is bounded by a ball around its box, moving with the composite.
    auto lane_bound = [&](const Vector3& center, Real radius) -> std::optional<Real> {
        const Ball ball1(radius);
        const std::optional<ShapeCastResult> hit =
            conservative_advancement(dispatcher, motion1.prepend_translation(center), {ball1, ball1}, ball2_motion,
                                     {ball2, ball2}, start_time, end_time, std::nullopt);
        if (!hit) return std::nullopt;
        return hit->time_of_impact;
    };
    auto part_cast = [&](std::uint32_t id) {
        return with_part(composite, id,
                         [&](const Pose* part_pose, const Shape& part) -> std::optional<WeightedResult<ShapeCastResult>> {
                             const ShapeMotion part_motion = part_pose != nullptr ? motion1.prepend(*part_pose) : motion1;
                             QueryResult<std::optional<ShapeCastResult>> r = dispatcher.nonlinear_shape_cast(
                                 part_motion, part, motion2, shape2, start_time, end_time, stop_if_penetrating);
                             if (r.is_unsupported() || !r.value()) return std::nullopt;
                             ShapeCastResult hit = *std::move(r).value();
                             hit.witness1 = point_to_composite(part_pose, hit.witness1);
                             hit.normal1 = vector_to_composite(part_pose, hit.normal1);
                             return WeightedResult<ShapeCastResult>{hit.time_of_impact, hit};
                         });
    };
    QbvhNonlinearCastVisitor<std::uint32_t, ShapeCastResult, decltype(lane_bound), decltype(part_cast)> visitor(
        lane_bound, part_cast);
    auto best = composite.qbvh().traverse_best_first(visitor, 0, kMaxReal);
    if (!best) return std::nullopt;
    return best->second;
}

}  // namespace corvane::geometry
