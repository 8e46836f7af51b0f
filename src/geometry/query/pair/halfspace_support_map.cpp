/*
 * Answers pair queries of a halfspace and a support-map shape from one point: the shape's support
 * point along -normal, placed in the halfspace's frame by pos12. Its height along the normal,
 * taken from the plane through that frame's origin, is the signed gap, negative below the plane.
 */
#include "geometry/query/pair/halfspace_support_map.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

namespace {

// The shape's deepest point below the plane and its height above it.
struct Deepest {
    Vector3 point;
    Real height;
};

Deepest deepest_point(const Pose& pos12, const Halfspace& halfspace, const SupportMap& shape2) {
    const Vector3 p = shape2.support_point_unit(pos12, -halfspace.normal);
    return {p, dot(halfspace.normal, p)};
}

}  // namespace

bool intersection_test_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace, const SupportMap& shape2) {
    return deepest_point(pos12, halfspace, shape2).height <= 0;
}

Real distance_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace, const SupportMap& shape2) {
    const Real d = deepest_point(pos12, halfspace, shape2).height;
    // Overlap and touch give 0.
    return d > 0 ? d : 0;
}

std::optional<Contact> contact_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace,
                                                     const SupportMap& shape2, Real prediction) {
    const auto [p, d] = deepest_point(pos12, halfspace, shape2);
    if (!(prediction >= d)) return std::nullopt;
    const Vector3& n = halfspace.normal;
    // point1 is the deepest point dropped onto the plane, and point2 is that point in the shape's
    // own frame. E.g. normal +y and deepest point (2, -0.5, 0) give d = -0.5 and point1 (2, 0, 0).
    return Contact{p - n * d, pos12.inverse_transform_point(p), n, pos12.inverse_transform_vector(-n), d};
}

ClosestPoints closest_points_halfspace_support_map(const Pose& pos12, const Halfspace& halfspace,
                                                   const SupportMap& shape2, Real max_dist) {
    // A negative or NaN margin stops the call.
    if (!(max_dist >= 0)) fail("The proximity margin must be positive or null.");
    const auto [p, d] = deepest_point(pos12, halfspace, shape2);
    // The test is negated, so a NaN height reads as Disjoint.
    if (!(d <= max_dist)) return ClosestPoints::disjoint();
    if (d <= 0) return ClosestPoints::intersecting();
    return ClosestPoints::within_margin(p - halfspace.normal * d, pos12.inverse_transform_point(p));
}

ClosestPoints closest_points_support_map_halfspace(const Pose& pos12, const SupportMap& shape1,
                                                   const Halfspace& halfspace, Real max_dist) {
    // The roles are swapped through the inverse pose, and the answer is flipped back into the
    // caller's order.
    return closest_points_halfspace_support_map(pos12.inverse(), halfspace, shape1, max_dist).flipped();
}

}  // namespace corvane::geometry
