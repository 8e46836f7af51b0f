#pragma once
// The manifold lists of pairs with a height field: one sub-manifold per grid
// triangle under the other shape (or per pair of a triangle and a part of a
// composite shape), kept from step to step through the pair's map cache. Each
// triangle goes back to the dispatcher's convex slot, with its pseudo-normals
// as normal corrector when the height field has them. A negative or NaN
// `prediction` stops the call.
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/shape/composite_shape.hpp"
#include "geometry/shape/heightfield.hpp"

#include <memory>
#include <vector>

namespace corvane::geometry {

inline HeightfieldShapeCache& heightfield_shape_cache_get_or_create(std::unique_ptr<ManifoldCache>& slot) {
    return cache_get_or_create<HeightfieldShapeCache>(slot);
}
inline HeightfieldCompositeShapeCache& heightfield_composite_cache_get_or_create(
    std::unique_ptr<ManifoldCache>& slot) {
    return cache_get_or_create<HeightfieldCompositeShapeCache>(slot);
}

// The height field's triangles under the other shape's box, each with the
// sub-manifold of its id. With `flipped` the caller swapped the pair: the
// height field is its shape 2, `pos12` is the inverted pose, and every
// sub-manifold is still computed and stored in the caller's order.
void contact_manifolds_heightfield_shape(const ManifoldQueryDispatcher& dispatcher, const Pose& pos12,
                                         const Heightfield& field, const Shape& other, Real prediction,
                                         std::vector<ContactManifold>& manifolds,
                                         std::unique_ptr<ManifoldCache>& cache, bool flipped);

// The height field's triangles under the composite's root box, and for each
// of them the composite's parts under the triangle's box. `composite_in_field`
// and `field_in_composite` are the two poses between the shapes; the map is
// keyed by (triangle id, part id) in either orientation. With `flipped` the
// composite is shape 1 of the caller's pair.
void contact_manifolds_heightfield_composite_shape(const ManifoldQueryDispatcher& dispatcher,
                                                   const Pose& composite_in_field, const Pose& field_in_composite,
                                                   const Heightfield& field, const CompositeShape& composite,
                                                   Real prediction, std::vector<ContactManifold>& manifolds,
                                                   std::unique_ptr<ManifoldCache>& cache, bool flipped);

}  // namespace corvane::geometry
