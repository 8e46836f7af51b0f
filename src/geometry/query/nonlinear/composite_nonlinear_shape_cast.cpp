#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/composite/composite_part.hpp"
#include "geometry/query/nonlinear/nonlinear_shape_cast.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"

#include <cstdint>

namespace corvane::geometry {

namespace {

// Steps of the bounds below; one that has not closed the gap by then still
// bounds the time of impact from below.
constexpr int kMaxAdvances = 48;
// A gap this small, relative to the sizes involved, counts as touching.
constexpr Real kTouchRelative = 1e-4f;

// A lower bound of the first time within [start_time, end_time] at which a
// gap, `gap_at(t)`, that closes no faster than `speed` falls to `touching`,
// or nothing when it stays open: each step advances by the gap over the
// speed.
template <class Gap>
std::optional<Real> advance_until_touching(Gap&& gap_at, Real speed, Real touching, Real start_time, Real end_time) {
    Real t = start_time;
    for (int step = 0; step < kMaxAdvances; ++step) {
        const Real gap = gap_at(t);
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

// The distance from a point to a box (0 inside).
Real distance_to_box(const Aabb& box, const Vector3& p) {
    const Vector3 below = box.mins - p;
    const Vector3 above = p - box.maxs;
    const Vector3 out(larger_of(larger_of(below.x(), above.x()), Real(0)),
                      larger_of(larger_of(below.y(), above.y()), Real(0)),
                      larger_of(larger_of(below.z(), above.z()), Real(0)));
    return norm(out);
}

// The other shape's bounding ball as the composite sees it: its centre's
// path in the composite's frame, and how fast it can close on a piece of the
// composite. The composite's pieces are bounded by boxes and by the parts
// themselves, much tighter than by balls around them.
class OtherBall {
public:
    OtherBall(const ShapeMotion& motion1, const ShapeMotion& motion2, const BoundingSphere& sphere2)
        : motion1_(motion1),
          path1_(motion1),
          path2_(motion2, sphere2.center),
          speed2_(motion2.point_speed_bound(sphere2.center)),
          radius_(sphere2.radius) {}

    Real radius() const { return radius_; }

    Vector3 center_at(Real t) const { return path1_.pose_at(t).inverse_transform_point(path2_.at(t)); }

    // The distance from the ball's centre to any fixed point of the composite
    // within `reach` of `center` (the composite's frame) shrinks no faster
    // than the centre moves plus that point.
    Real closing_speed(const Vector3& center, Real reach) const {
        return (motion1_.point_speed_bound(center) + norm(motion1_.angular_velocity) * reach) + speed2_;
    }

    // When the ball can first touch `box` (the composite's frame).
    std::optional<Real> box_impact_bound(const Aabb& box, Real start_time, Real end_time) const {
        // An empty lane holds nothing to touch.
        if (!(box.mins.x() <= box.maxs.x() && box.mins.y() <= box.maxs.y() && box.mins.z() <= box.maxs.z())) {
            return std::nullopt;
        }
        const Real reach = Real(0.5) * norm(box.maxs - box.mins);
        return advance_until_touching([&](Real t) { return distance_to_box(box, center_at(t)) - radius_; },
                                      closing_speed(box.center(), reach), kTouchRelative * (reach + radius_),
                                      start_time, end_time);
    }

    // When the ball can first touch `part`, from `start_time` on (itself a
    // lower bound); the part lies within `sphere` (its own frame).
    std::optional<Real> part_impact_bound(const Pose* part_pose, const Shape& part, const BoundingSphere& sphere,
                                          Real start_time, Real end_time) const {
        return advance_until_touching(
            [&](Real t) {
                const Vector3 c = center_at(t);
                return part.local_point_distance(part_pose != nullptr ? part_pose->inverse_transform_point(c) : c,
                                                 true) -
                       radius_;
            },
            closing_speed(point_to_composite(part_pose, sphere.center), sphere.radius),
            kTouchRelative * (sphere.radius + radius_), start_time, end_time);
    }

private:
    const ShapeMotion& motion1_;
    MotionPath path1_;
    PointPath path2_;
    Real speed2_;
    Real radius_;
};

}  // namespace

std::optional<ShapeCastResult> nonlinear_shape_cast_composite_shape_shape(
    const QueryDispatcher& dispatcher, const ShapeMotion& motion1, const CompositeShape& composite,
    const ShapeMotion& motion2, const Shape& shape2, const BoundingSphere& sphere2, Real start_time, Real end_time,
    bool stop_if_penetrating) {
    // A lane is bounded by its box, moving with the composite, against the
    // other shape's bounding ball.
    const OtherBall other(motion1, motion2, sphere2);
    auto lane_bound = [&](const Aabb& box) { return other.box_impact_bound(box, start_time, end_time); };
    // A part is bounded first by its box, then by itself: one that the other
    // shape's ball cannot touch before the best time so far cannot beat it,
    // and needs no cast.
    auto part_cast = [&](std::uint32_t id, Real best) {
        return with_part(composite, id,
                         [&](const Pose* part_pose, const Shape& part) -> std::optional<WeightedResult<ShapeCastResult>> {
                             const Aabb box = part_pose != nullptr ? part.posed_aabb(*part_pose) : part.local_aabb();
                             const std::optional<Real> reach = other.box_impact_bound(box, start_time, end_time);
                             if (!reach || *reach >= best) return std::nullopt;
                             const std::optional<Real> near = other.part_impact_bound(
                                 part_pose, part, part.local_bounding_sphere(), *reach, end_time);
                             if (!near || *near >= best) return std::nullopt;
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
