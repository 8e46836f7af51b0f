/*
 * DefaultQueryDispatcher's six queries are implemented here as chains of cases over the two
 * shapes. Each chain first tries pair routines for specific kinds, then the support-map routines
 * for any two convex shapes, then the composite routines with the composite on either side, and
 * otherwise returns Unsupported. Composite cases pass *this, so every part pair re-enters these
 * same methods, and a part against another composite takes the composite-second case. The helpers
 * in the anonymous namespace pick a kind by an already-read type, split a shape into a core and a
 * border radius, and flip optional results.
 */
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"

#include "geometry/query/composite/composite_shape_queries.hpp"
#include "geometry/query/gjk/voronoi_simplex3.hpp"
#include "geometry/query/heightfield/shape_cast_heightfield.hpp"
#include "geometry/query/nonlinear/nonlinear_shape_cast.hpp"
#include "geometry/query/pair/ball_ball.hpp"
#include "geometry/query/pair/capsule_capsule.hpp"
#include "geometry/query/pair/convex_ball.hpp"
#include "geometry/query/pair/cuboid_cuboid.hpp"
#include "geometry/query/pair/cuboid_triangle.hpp"
#include "geometry/query/pair/support_map_support_map.hpp"
#include "geometry/query/shape_cast/shape_cast_closed_forms.hpp"
#include "geometry/query/shape_cast/shape_cast_support_map.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/heightfield.hpp"
#include "geometry/shape/triangle.hpp"
#include "math/bounds.hpp"

#include <cmath>

// Each operation tests its cases from the top and the first whose kind test
// holds decides. A case "exchanged" runs its routine on the pair in the other
// order with the inverted pose and reads the result back in the caller's
// order. The cheap closed forms come ahead of the general support-map
// routines, and a pair with a rounded shape (a capsule) runs GJK on the
// cores, whose closest points it finds exactly, and adds the radii. Each
// shape's kind is read once. Half spaces and segments have cases of their
// own in the routines' vocabulary, but no shape of this system is either, so
// their cases are left out here: such a pair could never reach them.

namespace corvane::geometry {

namespace {

// Casts only when the read type matches T's kShapeType, otherwise nullptr. The static_cast relies
// on shape_type() naming the shape's real class.
template <class T>
const T* as_kind(const Shape& shape, ShapeType type) {
    return type == T::kShapeType ? static_cast<const T*>(&shape) : nullptr;
}

RoundedSupportMap rounded(const Shape& shape, const SupportMap& support_map) {
    const FeatureSupportView view = shape.as_feature_support_map();
    // The fallback uses the whole support map with radius 0 when no core map exists, when the
    // radius is zero or negative, or when it is NaN (which fails > 0) or infinite (which fails
    // isfinite).
    if (view.map == nullptr || !(view.border_radius > 0) || !std::isfinite(view.border_radius)) {
        return {support_map, support_map, 0};
    }
    // For example, a border radius of 0.5 gives the core view.map with radius 0.5, and the pair
    // routine adds it back to the core result.
    return {support_map, *view.map, view.border_radius};
}

// Both shapes as cores and radii, when either has a radius.
struct RoundedPair {
    RoundedSupportMap shape1;
    RoundedSupportMap shape2;
    // rounded already forces bad radii to 0, so a strict > 0 test is enough.
    bool any_radius() const { return shape1.radius > 0 || shape2.radius > 0; }
};

RoundedPair rounded_pair(const Shape& shape1, const SupportMap& sm1, const Shape& shape2, const SupportMap& sm2) {
    return {rounded(shape1, sm1), rounded(shape2, sm2)};
}

// An empty optional stays empty; only a present value has its sides swapped.
std::optional<Contact> flipped(const std::optional<Contact>& c) {
    if (!c) return std::nullopt;
    return c->flipped();
}

std::optional<ShapeCastResult> flipped(const std::optional<ShapeCastResult>& r) {
    if (!r) return std::nullopt;
    return r->flipped();
}

}  // namespace

QueryResult<bool> DefaultQueryDispatcher::intersection_test(const Pose& pos12, const Shape& shape1,
                                                            const Shape& shape2) const {
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    const Ball* ball1 = as_kind<Ball>(shape1, type1);
    const Ball* ball2 = as_kind<Ball>(shape2, type2);
    // Each kind is tested on both shapes with the types read once above.
    if (ball1 && ball2) return intersection_test_ball_ball(pos12, *ball1, *ball2);
    const Capsule* capsule1 = as_kind<Capsule>(shape1, type1);
    const Capsule* capsule2 = as_kind<Capsule>(shape2, type2);
    if (capsule1 && capsule2) return intersection_test_capsule_capsule(pos12, *capsule1, *capsule2);
    const Cuboid* cuboid1 = as_kind<Cuboid>(shape1, type1);
    const Cuboid* cuboid2 = as_kind<Cuboid>(shape2, type2);
    if (cuboid1 && cuboid2) return intersection_test_cuboid_cuboid(pos12, *cuboid1, *cuboid2);
    const Triangle* triangle1 = as_kind<Triangle>(shape1, type1);
    // Exchanged: the routine wants the cuboid first. A bool needs no flipping, only the inverted
    // pose.
    if (triangle1 && cuboid2) return intersection_test_cuboid_triangle(pos12.inverse(), *cuboid2, *triangle1);
    const Triangle* triangle2 = as_kind<Triangle>(shape2, type2);
    if (cuboid1 && triangle2) return intersection_test_cuboid_triangle(pos12, *cuboid1, *triangle2);
    // Any shape against a ball is answered by a point query with the ball's radius. This includes
    // composites, because this case comes ahead of the composite cases.
    if (ball1) return intersection_test_point_query_ball(pos12.inverse(), shape2, ball1->radius);
    if (ball2) return intersection_test_point_query_ball(pos12, shape1, ball2->radius);
    const SupportMap* sm1 = shape1.as_support_map();
    const SupportMap* sm2 = shape2.as_support_map();
    if (sm1 && sm2) {
        const RoundedPair r = rounded_pair(shape1, *sm1, shape2, *sm2);
        // A rounded pair is tested on the cores with the radii added; otherwise plain GJK is run
        // on the two support maps.
        if (r.any_radius()) return intersection_test_rounded_support_maps(pos12, r.shape1, r.shape2);
        return intersection_test_support_map_support_map(pos12, *sm1, *sm2);
    }
    if (const CompositeShape* c1 = shape1.as_composite_shape()) {
        // If shape 2 is also composite, each part meets it through the composite-second case below
        // on re-entry.
        return intersection_test_composite_shape_shape(*this, pos12, *c1, shape2);
    }
    if (const CompositeShape* c2 = shape2.as_composite_shape()) {
        // A yes/no answer is the same in either order, so the exchanged call is returned
        // unflipped.
        return intersection_test_composite_shape_shape(*this, pos12.inverse(), *c2, shape1);
    }
    return Unsupported{};
}

QueryResult<Real> DefaultQueryDispatcher::distance(const Pose& pos12, const Shape& shape1, const Shape& shape2) const {
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    const Ball* ball1 = as_kind<Ball>(shape1, type1);
    const Ball* ball2 = as_kind<Ball>(shape2, type2);
    if (ball1 && ball2) return distance_ball_ball(pos12, *ball1, *ball2);
    // Only convex shapes take the ball closed form. A ball against a composite falls through to
    // the composite case. Distance is symmetric, so the exchanged result needs no flip.
    if (ball1 && shape2.is_convex()) return distance_convex_ball(pos12.inverse(), shape2, ball1->radius);
    if (ball2 && shape1.is_convex()) return distance_convex_ball(pos12, shape1, ball2->radius);
    const Capsule* capsule1 = as_kind<Capsule>(shape1, type1);
    const Capsule* capsule2 = as_kind<Capsule>(shape2, type2);
    if (capsule1 && capsule2) return distance_capsule_capsule(pos12, *capsule1, *capsule2);
    const Cuboid* cuboid1 = as_kind<Cuboid>(shape1, type1);
    const Cuboid* cuboid2 = as_kind<Cuboid>(shape2, type2);
    if (cuboid1 && cuboid2) return distance_cuboid_cuboid(pos12, *cuboid1, *cuboid2);
    const SupportMap* sm1 = shape1.as_support_map();
    const SupportMap* sm2 = shape2.as_support_map();
    if (sm1 && sm2) {
        const RoundedPair r = rounded_pair(shape1, *sm1, shape2, *sm2);
        if (r.any_radius()) return distance_rounded_support_maps(pos12, r.shape1, r.shape2);
        // A fresh simplex on every call, so no GJK state is carried between queries.
        VoronoiSimplex3 simplex;
        return distance_support_map_support_map(pos12, *sm1, *sm2, simplex, std::nullopt);
    }
    if (const CompositeShape* c1 = shape1.as_composite_shape()) {
        return distance_composite_shape_shape(*this, pos12, *c1, shape2);
    }
    if (const CompositeShape* c2 = shape2.as_composite_shape()) {
        // Distance is symmetric, so the exchanged call needs no flip.
        return distance_composite_shape_shape(*this, pos12.inverse(), *c2, shape1);
    }
    return Unsupported{};
}

QueryResult<std::optional<Contact>> DefaultQueryDispatcher::contact(const Pose& pos12, const Shape& shape1,
                                                                    const Shape& shape2, Real prediction) const {
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    const Ball* ball1 = as_kind<Ball>(shape1, type1);
    const Ball* ball2 = as_kind<Ball>(shape2, type2);
    if (ball1 && ball2) return contact_ball_ball(pos12, *ball1, *ball2, prediction);
    if (ball1 && shape2.is_convex()) {
        // The convex-ball routine returns the contact with the convex shape first, so the result
        // is flipped back.
        return flipped(contact_convex_ball(pos12.inverse(), shape2, ball1->radius, prediction));
    }
    if (ball2 && shape1.is_convex()) return contact_convex_ball(pos12, shape1, ball2->radius, prediction);
    const Capsule* capsule1 = as_kind<Capsule>(shape1, type1);
    const Capsule* capsule2 = as_kind<Capsule>(shape2, type2);
    if (capsule1 && capsule2) return contact_capsule_capsule(pos12, *capsule1, *capsule2, prediction);
    // Contacts have no cuboid or triangle cases; such pairs are served by the support-map
    // routines.
    const SupportMap* sm1 = shape1.as_support_map();
    const SupportMap* sm2 = shape2.as_support_map();
    if (sm1 && sm2) {
        const RoundedPair r = rounded_pair(shape1, *sm1, shape2, *sm2);
        if (r.any_radius()) return contact_rounded_support_maps(pos12, r.shape1, r.shape2, prediction);
        return contact_support_map_support_map(pos12, *sm1, *sm2, prediction);
    }
    if (const CompositeShape* c1 = shape1.as_composite_shape()) {
        return contact_composite_shape_shape(*this, pos12, *c1, shape2, prediction);
    }
    if (const CompositeShape* c2 = shape2.as_composite_shape()) {
        // The composite-second routine flips its own result, unlike the yes/no and distance cases.
        return contact_shape_composite_shape(*this, pos12, shape1, *c2, prediction);
    }
    return Unsupported{};
}

QueryResult<ClosestPoints> DefaultQueryDispatcher::closest_points(const Pose& pos12, const Shape& shape1,
                                                                  const Shape& shape2, Real max_dist) const {
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    const Ball* ball1 = as_kind<Ball>(shape1, type1);
    const Ball* ball2 = as_kind<Ball>(shape2, type2);
    if (ball1 && ball2) return closest_points_ball_ball(pos12, *ball1, *ball2, max_dist);
    if (ball1 && shape2.is_convex()) {
        // The routine's result has the convex side first, so it is flipped back to put the ball
        // first.
        return closest_points_convex_ball(pos12.inverse(), shape2, ball1->radius, max_dist).flipped();
    }
    if (ball2 && shape1.is_convex()) return closest_points_convex_ball(pos12, shape1, ball2->radius, max_dist);
    const Capsule* capsule1 = as_kind<Capsule>(shape1, type1);
    const Capsule* capsule2 = as_kind<Capsule>(shape2, type2);
    if (capsule1 && capsule2) return closest_points_capsule_capsule(pos12, *capsule1, *capsule2, max_dist);
    // A cuboid first and a triangle second have no closed form of their own:
    // they reach the support-map case.
    const Triangle* triangle1 = as_kind<Triangle>(shape1, type1);
    const Cuboid* cuboid2 = as_kind<Cuboid>(shape2, type2);
    if (triangle1 && cuboid2) {
        // Exchanged: cuboid second and triangle first; the cuboid-triangle routine's result is
        // flipped back.
        return closest_points_cuboid_triangle(pos12.inverse(), *cuboid2, *triangle1, max_dist).flipped();
    }
    const SupportMap* sm1 = shape1.as_support_map();
    const SupportMap* sm2 = shape2.as_support_map();
    if (sm1 && sm2) {
        const RoundedPair r = rounded_pair(shape1, *sm1, shape2, *sm2);
        if (r.any_radius()) return closest_points_rounded_support_maps(pos12, r.shape1, r.shape2, max_dist);
        return closest_points_support_map_support_map(pos12, *sm1, *sm2, max_dist);
    }
    if (const CompositeShape* c1 = shape1.as_composite_shape()) {
        return closest_points_composite_shape_shape(*this, pos12, *c1, shape2, max_dist);
    }
    if (const CompositeShape* c2 = shape2.as_composite_shape()) {
        return closest_points_shape_composite_shape(*this, pos12, shape1, *c2, max_dist);
    }
    return Unsupported{};
}

// Kinds are tested here with downcast rather than one read of shape_type.
QueryResult<std::optional<ShapeCastResult>> DefaultQueryDispatcher::shape_cast(const Pose& pos12,
                                                                               const Vector3& local_vel12,
                                                                               const Shape& shape1, const Shape& shape2,
                                                                               const ShapeCastSettings& settings) const {
    const Ball* ball1 = shape1.downcast<Ball>();
    const Ball* ball2 = shape2.downcast<Ball>();
    if (ball1 && ball2) return shape_cast_ball_ball(pos12, local_vel12, *ball1, *ball2, settings);
    // Heightfield cases come ahead of the support-map case, so a heightfield is never cast as a
    // support map here.
    if (const Heightfield* field1 = shape1.downcast<Heightfield>()) {
        return shape_cast_heightfield_shape(*this, pos12, local_vel12, *field1, shape2, settings);
    }
    if (const Heightfield* field2 = shape2.downcast<Heightfield>()) {
        const QueryResult<std::optional<ShapeCastResult>> r = shape_cast_heightfield_shape(
            *this, pos12.inverse(), -pos12.inverse_transform_vector(local_vel12), *field2, shape1, settings);
        // Unsupported carries no value to flip and is passed back as is.
        if (r.is_unsupported()) return r;
        return flipped(r.value());
    }
    const SupportMap* sm1 = shape1.as_support_map();
    const SupportMap* sm2 = shape2.as_support_map();
    // The support-map cast has no rounded variant.
    if (sm1 && sm2) return shape_cast_support_map_support_map(pos12, local_vel12, *sm1, *sm2, settings);
    if (const CompositeShape* c1 = shape1.as_composite_shape()) {
        return shape_cast_composite_shape_shape(*this, pos12, local_vel12, *c1, shape2, settings);
    }
    if (const CompositeShape* c2 = shape2.as_composite_shape()) {
        return shape_cast_shape_composite_shape(*this, pos12, local_vel12, shape1, *c2, settings);
    }
    return Unsupported{};
}

QueryResult<std::optional<ShapeCastResult>> DefaultQueryDispatcher::nonlinear_shape_cast(
    const ShapeMotion& motion1, const Shape& shape1, const ShapeMotion& motion2, const Shape& shape2, Real start_time,
    Real end_time, bool stop_if_penetrating) const {
    const SupportMap* sm1 = shape1.as_support_map();
    const SupportMap* sm2 = shape2.as_support_map();
    if (sm1 && sm2) {
        std::optional<CcdThickness> thickness;
        // A thickness is given only when the cast must not stop on penetration. It is the sum of
        // both CCD thicknesses with the larger CCD angle; for example, 0.1 and 0.05 give 0.15.
        if (!stop_if_penetrating) {
            thickness = CcdThickness{shape1.ccd_thickness() + shape2.ccd_thickness(),
                                     larger_of(shape1.ccd_angle(), shape2.ccd_angle())};
        }
        // Each shape is passed both as its support map and as itself.
        return nonlinear_shape_cast_support_map_support_map(*this, motion1, {*sm1, shape1}, motion2, {*sm2, shape2},
                                                            start_time, end_time, thickness);
    }
    // The motions are in the world frame: exchanging the shapes inverts no pose.
    if (const CompositeShape* c1 = shape1.as_composite_shape()) {
        // The composite routine also takes the other shape's local bounding sphere.
        return nonlinear_shape_cast_composite_shape_shape(*this, motion1, *c1, motion2, shape2,
                                                          shape2.local_bounding_sphere(), start_time, end_time,
                                                          stop_if_penetrating);
    }
    if (const CompositeShape* c2 = shape2.as_composite_shape()) {
        // Exchanging the motions needs no pose inversion; only the result is flipped back into the
        // caller's order.
        return flipped(nonlinear_shape_cast_composite_shape_shape(*this, motion2, *c2, motion1, shape1,
                                                                  shape1.local_bounding_sphere(), start_time,
                                                                  end_time, stop_if_penetrating));
    }
    // No case held, for example two shapes that are neither convex nor composite.
    return Unsupported{};
}

}  // namespace corvane::geometry
