#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/composite/composite_part.hpp"
#include "geometry/query/nonlinear/nonlinear_shape_cast.hpp"
#include "math/vector_ops.hpp"

#include <cstdint>

namespace corvane::geometry {

namespace {

// Steps of the bound below; one that has not closed the gap by then still
// bounds the time of impact from below.
constexpr int kMaxBallAdvances = 48;
// A gap this small, relative to the balls, counts as touching.
constexpr Real kBallTouchRelative = 1e-4f;

// A lower bound of the first time within [start_time, end_time] at which two
// balls fixed in two moving frames touch, or nothing when they stay apart.
// Balls do not turn, so only their centres' paths matter: the gap between
// them closes no faster than the sum of the centres' greatest speeds, and
// each step advances by the gap over that speed.
std::optional<Real> ball_ball_impact_bound(const ShapeMotion& motion1, const Vector3& center1, Real radius1,
                                           const ShapeMotion& motion2, const Vector3& center2, Real radius2,
                                           Real start_time, Real end_time) {
    const Real radii = radius1 + radius2;
    const Real touching = kBallTouchRelative * radii;
    const Real speed = motion1.point_speed_bound(center1) + motion2.point_speed_bound(center2);
    Real t = start_time;
    for (int step = 0; step < kMaxBallAdvances; ++step) {
        const Real gap = norm(motion2.point_at_time(center2, t) - motion1.point_at_time(center1, t)) - radii;
        // A NaN gap or speed proves nothing: the time reached stands.
        if (!(gap > touching)) return t;
        if (speed == 0) return std::nullopt;
        const Real next = t + gap / speed;
        if (next > end_time) return std::nullopt;
        if (!(next > t)) return t;
        t = next;
    }
    return t;
}

}  // namespace

std::optional<ShapeCastResult> nonlinear_shape_cast_composite_shape_shape(
    const QueryDispatcher& dispatcher, const ShapeMotion& motion1, const CompositeShape& composite,
    const ShapeMotion& motion2, const Shape& shape2, const BoundingSphere& sphere2, Real start_time, Real end_time,
    bool stop_if_penetrating) {
    // A lane is bounded by a ball around its box, moving with the composite;
    // the other shape by its bounding ball.
    auto lane_bound = [&](const Vector3& center, Real radius) -> std::optional<Real> {
        return ball_ball_impact_bound(motion1, center, radius, motion2, sphere2.center, sphere2.radius, start_time,
                                      end_time);
    };
    // A part first bounded by its own ball: one whose ball cannot touch the
    // other shape's before the best time so far cannot beat it, and needs no
    // cast.
    auto part_cast = [&](std::uint32_t id, Real best) {
        return with_part(composite, id,
                         [&](const Pose* part_pose, const Shape& part) -> std::optional<WeightedResult<ShapeCastResult>> {
                             const BoundingSphere sphere1 = part.local_bounding_sphere();
                             const std::optional<Real> reach = ball_ball_impact_bound(
                                 motion1, point_to_composite(part_pose, sphere1.center), sphere1.radius, motion2,
                                 sphere2.center, sphere2.radius, start_time, end_time);
                             if (!reach || *reach >= best) return std::nullopt;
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
