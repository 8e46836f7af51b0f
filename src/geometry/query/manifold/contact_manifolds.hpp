/*
 * Picks a generator by testing, in a fixed order, which side is a composite, a mesh or a height
 * field. When the shape a generator needs as its first shape is shape 2, it gets the inverted pose
 * and `flipped` set, so the stored manifolds still read in this call's order. Only the convex
 * branch passes the dispatcher's own result on. Every other branch ends in the unconditional
 * success at the bottom.
 */
#pragma once
// Slot 6 of the manifold dispatcher: the whole manifold list of one pair of
// colliders. Two composites, a mesh, a height field or one composite get one
// sub-manifold per overlapping part (pair); two convex shapes keep a single
// manifold.
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/manifold/composite_manifold_generators.hpp"
#include "geometry/query/manifold/heightfield_manifolds.hpp"

namespace corvane::geometry {

// Every part pair goes back to `dispatcher`'s convex slot.
template <class Manifold>
QueryResult<void> contact_manifolds(const ManifoldQueryDispatcher<Manifold>& dispatcher, const Pose& pos12,
                                    const Shape& shape1, const Shape& shape2, Real prediction,
                                    std::vector<Manifold>& manifolds, std::unique_ptr<ManifoldCache>& cache) {
    const CompositeShape* composite1 = shape1.as_composite_shape();
    const CompositeShape* composite2 = shape2.as_composite_shape();
    // Checked before the mesh and height-field tests, so when both sides report as composites this
    // branch wins whatever their kinds are.
    if (composite1 != nullptr && composite2 != nullptr) {
        contact_manifolds_composite_shape_composite_shape(dispatcher, pos12, *composite1, *composite2, prediction,
                                                          manifolds, cache);
    } else if (const Trimesh* mesh1 = shape1.downcast<Trimesh>()) {
        // A mesh on either side is taken before any other composite or height-field case.
        contact_manifolds_trimesh_shape(dispatcher, pos12, *mesh1, shape2, prediction, manifolds, cache, false);
    } else if (const Trimesh* mesh2 = shape2.downcast<Trimesh>()) {
        // Shape 2 is the mesh here: the inverted pose makes it the generator's first shape, and
        // `flipped` stores the results back in the caller's order.
        contact_manifolds_trimesh_shape(dispatcher, pos12.inverse(), *mesh2, shape1, prediction, manifolds, cache,
                                        true);
    } else if (composite1 != nullptr) {
        // A composite against a height field goes to the field's generator, which takes the field
        // first: the composite's pose in the field's frame is `pos12.inverse()`, and `pos12` is
        // passed as its inverse.
        if (const Heightfield* field2 = shape2.downcast<Heightfield>()) {
            contact_manifolds_heightfield_composite_shape(dispatcher, pos12.inverse(), pos12, *field2, *composite1,
                                                          prediction, manifolds, cache, true);
        } else {
            contact_manifolds_composite_shape_shape(dispatcher, pos12, *composite1, shape2, prediction, manifolds,
                                                    cache, false);
        }
    } else if (const Heightfield* field1 = shape1.downcast<Heightfield>()) {
        if (composite2 != nullptr) {
            // The same generator unflipped: `pos12` already places the composite in the field's
            // frame.
            contact_manifolds_heightfield_composite_shape(dispatcher, pos12, pos12.inverse(), *field1, *composite2,
                                                          prediction, manifolds, cache, false);
        } else {
            contact_manifolds_heightfield_shape(dispatcher, pos12, *field1, shape2, prediction, manifolds, cache,
                                                false);
        }
    } else if (const Heightfield* field2 = shape2.downcast<Heightfield>()) {
        // A height field as shape 2 against a non-composite shape: the pose is inverted and the
        // result flipped back.
        contact_manifolds_heightfield_shape(dispatcher, pos12.inverse(), *field2, shape1, prediction, manifolds,
                                            cache, true);
    } else if (composite2 != nullptr) {
        // Only a composite shape 2 against a plain shape 1 is left before the convex case.
        contact_manifolds_composite_shape_shape(dispatcher, pos12.inverse(), *composite2, shape1, prediction,
                                                manifolds, cache, true);
    } else {
        // Later manifolds of the list, if any, are left alone.
        if (manifolds.empty()) manifolds.emplace_back();
        // The only branch whose result can be `Unsupported`, for a pair in which a shape lacks a
        // feature view.
        return dispatcher.contact_manifold_convex_convex(pos12, shape1, shape2, nullptr, nullptr, prediction,
                                                         manifolds.front());
    }
    return {};
}

}  // namespace corvane::geometry
