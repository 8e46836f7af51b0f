#pragma once
// Slot 7 of the manifold dispatcher: the generator for a pair of convex
// shapes, chosen by their kinds. The closed forms come first; any other pair
// goes through the shapes' feature views. Half spaces have a generator of
// their own, but no shape of this system is one, so no case leads to it.
#include "geometry/query/dispatcher/query_result.hpp"
#include "geometry/query/manifold/convex_manifold_generators.hpp"

namespace corvane::geometry {

// Unsupported for a pair of which a shape has no feature view.
template <class Manifold>
QueryResult<void> contact_manifold_convex_convex(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                                 const NormalCorrector* corrector1,
                                                 const NormalCorrector* corrector2, Real prediction,
                                                 Manifold& manifold) {
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    if (type1 == ShapeType::Ball && type2 == ShapeType::Ball) {
        contact_manifold_ball_ball(pos12, *shape1.downcast<Ball>(), *shape2.downcast<Ball>(), prediction, manifold);
    } else if (type1 == ShapeType::Ball) {
        contact_manifold_convex_ball(pos12.inverse(), shape2, *shape1.downcast<Ball>(), corrector2, corrector1,
                                     prediction, manifold, true);
    } else if (type2 == ShapeType::Ball) {
        contact_manifold_convex_ball(pos12, shape1, *shape2.downcast<Ball>(), corrector1, corrector2, prediction,
                                     manifold, false);
    } else if (type1 == ShapeType::Cuboid && type2 == ShapeType::Cuboid) {
        contact_manifold_cuboid_cuboid(pos12, *shape1.downcast<Cuboid>(), *shape2.downcast<Cuboid>(), prediction,
                                       manifold);
    } else if ((type1 == ShapeType::Cuboid && type2 == ShapeType::Triangle) ||
               (type1 == ShapeType::Triangle && type2 == ShapeType::Cuboid)) {
        contact_manifold_cuboid_triangle_shapes(pos12, shape1, shape2, corrector1, corrector2, prediction, manifold);
    } else if (type1 == ShapeType::Capsule && type2 == ShapeType::Capsule) {
        contact_manifold_capsule_capsule(pos12, *shape1.downcast<Capsule>(), *shape2.downcast<Capsule>(),
                                         prediction, manifold);
    } else {
        const FeatureSupportView view1 = shape1.as_feature_support_map();
        const FeatureSupportView view2 = shape2.as_feature_support_map();
        if (view1.map == nullptr || view2.map == nullptr) return Unsupported{};
        contact_manifold_pfm_pfm(pos12, *view1.map, view1.border_radius, corrector1, *view2.map,
                                 view2.border_radius, corrector2, prediction, manifold);
    }
    return {};
}

// Whether the slot above, given shapes of these kinds, answers a manifold
// with points whose reuse test passes by keeping them and doing nothing else:
// true for every generator that starts with that test.
inline bool convex_manifold_reuses_points_first(ShapeType type1, ShapeType type2) {
    // The ball, capsule-pair and half-space generators overwrite their points
    // without the test; every other route above ends in a generator that
    // runs it first.
    if (type1 == ShapeType::Ball || type2 == ShapeType::Ball) return false;
    if (type1 == ShapeType::Halfspace || type2 == ShapeType::Halfspace) return false;
    return !(type1 == ShapeType::Capsule && type2 == ShapeType::Capsule);
}

}  // namespace corvane::geometry
