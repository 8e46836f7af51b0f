/*
 * Composite-first queries walk the composite's QBVH with a visitor, and each part the walk reaches
 * goes through with_part. That call re-poses shape 2 into the part's frame with part_relative_pose
 * and asks the dispatcher the same query for the part and shape 2. A result in the part's frame is
 * carried back into the composite's frame with point_to_composite and vector_to_composite before
 * it is weighed or returned. Yes/no and overlap queries use depth-first walks. Distance, closest
 * points and casts use best-first walks started with kMaxReal as the bound. The composite-second
 * routines invert pos12, call the composite-first routine on the exchanged pair and flip its
 * result.
 */
#include "geometry/query/composite/composite_shape_queries.hpp"

#include "geometry/partitioning/qbvh_visitors.hpp"
#include "geometry/query/composite/composite_part.hpp"
#include "math/vector_ops.hpp"

#include <cstdint>
#include <utility>

namespace corvane::geometry {

namespace {

using PartId = std::uint32_t;

}  // namespace

// The result is the visitor's `found` flag, read after the depth-first walk.
bool intersection_test_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                             const CompositeShape& composite, const Shape& shape2) {
    // The callback gives only a bool, so an Unsupported answer from the dispatcher is folded into
    // false.
    auto part_intersects = [&](PartId id) {
        return with_part(composite, id, [&](const Pose* part_pose, const Shape& part) {
            const QueryResult<bool> r = dispatcher.intersection_test(part_relative_pose(part_pose, pos12), part, shape2);
            return !r.is_unsupported() && r.value();
        });
    };
    // The query box is shape 2's AABB posed by pos12 in the composite's frame, so only parts under
    // tree nodes overlapping that box are tested.
    QbvhIntersectionVisitStep<PartId, decltype(part_intersects)> visitor(shape2.posed_aabb(pos12), part_intersects);
    composite.qbvh().traverse_depth_first(visitor, 0);
    return visitor.found;
}

Real distance_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                    const CompositeShape& composite, const Shape& shape2) {
    // Unsupported becomes nullopt, so that part offers the walk no distance at all rather than a
    // made-up one.
    auto part_distance = [&](PartId id) {
        return with_part(composite, id, [&](const Pose* part_pose, const Shape& part) -> std::optional<Real> {
            QueryResult<Real> r = dispatcher.distance(part_relative_pose(part_pose, pos12), part, shape2);
            if (r.is_unsupported()) return std::nullopt;
            return r.value();
        });
    };
    QbvhDistanceVisitStep<PartId, decltype(part_distance)> visitor(QbvhMinkowskiBox::around(shape2.posed_aabb(pos12)),
                                                                   part_distance);
    // Best-first walk over the tree; the result pairs hold the winning distance in
    // best->second.second.
    const auto best = composite.qbvh().traverse_best_first(visitor, 0, kMaxReal);
    // With no result there is no distance to return, so the call stops here instead of returning a
    // value.
    if (!best) fail("The composite shape must not be empty.");
    return best->second.second;
}

std::optional<Contact> contact_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                     const CompositeShape& composite, const Shape& shape2,
                                                     Real prediction) {
    // Loosening the box by `prediction` lets the walk reach parts that are not yet touching shape
    // 2 but lie within the prediction distance.
    const Aabb query = shape2.posed_aabb(pos12).loosen(prediction);
    std::optional<Contact> best;
    // Every reached part shares `best`. The walk's order decides which part is seen first.
    auto part_contact = [&](PartId id) {
        with_part(composite, id, [&](const Pose* part_pose, const Shape& part) {
            QueryResult<std::optional<Contact>> r =
                dispatcher.contact(part_relative_pose(part_pose, pos12), part, shape2, prediction);
            // No answer or no contact leaves `best` untouched.
            if (r.is_unsupported() || !r.value()) return false;
            Contact c = *std::move(r).value();
            // Only a strictly smaller dist replaces the kept contact, so ties keep the first
            // found. For example, with best at -0.02, a new -0.05 wins, while a second -0.02 is
            // dropped.
            if (best && !(c.dist < best->dist)) return false;
            // The conversion comes after the comparison because dist does not depend on the frame.
            // Only point1 and normal1 are carried back; the shape-2 side is left as the dispatcher
            // gave it.
            c.point1 = point_to_composite(part_pose, c.point1);
            c.normal1 = vector_to_composite(part_pose, c.normal1);
            best = c;
            return true;
        });
    };
    QbvhOverlapVisitor<PartId, decltype(part_contact)> visitor(query, part_contact);
    composite.qbvh().traverse_depth_first(visitor, 0);
    return best;
}

ClosestPoints closest_points_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                   const CompositeShape& composite, const Shape& shape2,
                                                   Real max_dist) {
    // The check must come first: below, a walk with no result is read as Disjoint, so an empty
    // tree would otherwise pass silently.
    if (composite.qbvh().proxies().empty()) fail("The composite shape must not be empty.");
    using PartPoints = std::pair<PartId, ClosestPoints>;
    // An intersecting part ends the walk at once; one within the margin is
    // weighted by the distance between its two points.
    auto part_closest_points = [&](PartId id) {
        return with_part(composite, id,
                         [&](const Pose* part_pose, const Shape& part) -> std::optional<WeightedResult<PartPoints>> {
                             QueryResult<ClosestPoints> r = dispatcher.closest_points(
                                 part_relative_pose(part_pose, pos12), part, shape2, max_dist);
                             if (r.is_unsupported()) return std::nullopt;
                             ClosestPoints cp = std::move(r).value();
                             // A Disjoint part, beyond max_dist, is no candidate.
                             if (cp.kind == ClosestPoints::Kind::Disjoint) return std::nullopt;
                             if (cp.kind == ClosestPoints::Kind::Intersecting) {
                                 return WeightedResult<PartPoints>{Real(0), {id, cp}, true};
                             }
                             // point1 must be in the composite's frame before weighing, because
                             // point2 is mapped there through pos12. For example, point1 (1,0,0),
                             // a pure translation of (3,0,0) and point2 (-1,0,0) give (2,0,0) and
                             // a weight of 1.
                             cp.point1 = point_to_composite(part_pose, cp.point1);
                             return WeightedResult<PartPoints>{norm(cp.point1 - pos12.transform_point(cp.point2)),
                                                               {id, cp}};
                         });
    };
    QbvhBestFirstPartStep<PartId, PartPoints, decltype(part_closest_points)> visitor(
        QbvhMinkowskiBox::around(shape2.posed_aabb(pos12)), part_closest_points);
    const auto best = composite.qbvh().traverse_best_first(visitor, 0, kMaxReal);
    // A walk with no candidate, because every part was Disjoint or unsupported, reads as Disjoint.
    return best ? best->second.second : ClosestPoints::disjoint();
}

std::optional<ShapeCastResult> shape_cast_composite_shape_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                                const Vector3& local_vel12,
                                                                const CompositeShape& composite, const Shape& shape2,
                                                                const ShapeCastSettings& settings) {
    // Shape 2's box is grown on every margin lane by the target distance, so parts that the cast
    // would only bring within that distance are still reached.
    QbvhMinkowskiBox other = QbvhMinkowskiBox::around(shape2.posed_aabb(pos12));
    for (Simd4f& m : other.margin) m = m + Simd4f::splat(settings.target_distance);
    auto part_cast = [&](PartId id) {
        return with_part(composite, id,
                         [&](const Pose* part_pose, const Shape& part) -> std::optional<WeightedResult<ShapeCastResult>> {
                             QueryResult<std::optional<ShapeCastResult>> r =
                                 dispatcher.shape_cast(part_relative_pose(part_pose, pos12),
                                                       vector_to_part(part_pose, local_vel12), part, shape2, settings);
                             if (r.is_unsupported() || !r.value()) return std::nullopt;
                             ShapeCastResult hit = *std::move(r).value();
                             hit.witness1 = point_to_composite(part_pose, hit.witness1);
                             hit.normal1 = vector_to_composite(part_pose, hit.normal1);
                             // Hits are weighed by time of impact, so the best-first walk keeps
                             // the earliest.
                             return WeightedResult<ShapeCastResult>{hit.time_of_impact, hit};
                         });
    };
    // The visitor sweeps the grown box from a zero offset along local_vel12 up to
    // settings.max_time, which limits the walk to parts the swept box can reach.
    QbvhLinearCastVisitor<PartId, ShapeCastResult, decltype(part_cast)> visitor(other, Vector3::Zero(), local_vel12,
                                                                                settings.max_time, part_cast);
    auto best = composite.qbvh().traverse_best_first(visitor, 0, kMaxReal);
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<Contact> contact_shape_composite_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                     const Shape& shape1, const CompositeShape& composite,
                                                     Real prediction) {
    const std::optional<Contact> c =
        contact_composite_shape_shape(dispatcher, pos12.inverse(), composite, shape1, prediction);
    if (!c) return std::nullopt;
    // flipped swaps the two sides back into the caller's order.
    return c->flipped();
}

ClosestPoints closest_points_shape_composite_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                   const Shape& shape1, const CompositeShape& composite,
                                                   Real max_dist) {
    // Unlike contact, a ClosestPoints value always exists (Disjoint at worst), so it is flipped
    // directly.
    return closest_points_composite_shape_shape(dispatcher, pos12.inverse(), composite, shape1, max_dist).flipped();
}

std::optional<ShapeCastResult> shape_cast_shape_composite_shape(const QueryDispatcher& dispatcher, const Pose& pos12,
                                                                const Vector3& local_vel12, const Shape& shape1,
                                                                const CompositeShape& composite,
                                                                const ShapeCastSettings& settings) {
    const std::optional<ShapeCastResult> hit = shape_cast_composite_shape_shape(
        dispatcher, pos12.inverse(), -pos12.inverse_transform_vector(local_vel12), composite, shape1, settings);
    if (!hit) return std::nullopt;
    return hit->flipped();
}

}  // namespace corvane::geometry
