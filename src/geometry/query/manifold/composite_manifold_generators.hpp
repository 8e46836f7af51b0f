#pragma once
// The manifold lists of pairs in which a shape is made of parts: one
// sub-manifold per overlapping part (or pair of parts), kept in the pair's
// list from step to step with the help of the pair's cache. Each part pair
// goes back to the dispatcher's convex slot. With `flipped` the caller
// swapped the pair: the composite is its shape 2, `pos12` is the inverted
// pose, and every sub-manifold is still computed and stored in the caller's
// order. A negative or NaN `prediction` stops the call.
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/shape/composite_shape.hpp"
#include "geometry/shape/trimesh.hpp"

#include <memory>
#include <vector>

namespace corvane::geometry {

// The mesh's triangles under an enlarged box around the other shape; while
// the other shape stays inside that box, the triangle list and the manifold
// list are kept as they are, the n-th triangle with the n-th manifold.
void contact_manifolds_trimesh_shape(const ManifoldQueryDispatcher& dispatcher, const Pose& pos12,
                                     const Trimesh& mesh, const Shape& other, Real prediction,
                                     std::vector<ContactManifold>& manifolds, std::unique_ptr<ManifoldCache>& cache,
                                     bool flipped);

// Any composite against a shape: the overlapping parts in walk order, each
// with its sub-manifold found again through the part's map entry.
void contact_manifolds_composite_shape_shape(const ManifoldQueryDispatcher& dispatcher, const Pose& pos12,
                                             const CompositeShape& composite, const Shape& other, Real prediction,
                                             std::vector<ContactManifold>& manifolds,
                                             std::unique_ptr<ManifoldCache>& cache, bool flipped);

// Two composites: the larger one's tree is walked for parts near the other's
// box, and for each such part the other tree for parts near it.
void contact_manifolds_composite_shape_composite_shape(const ManifoldQueryDispatcher& dispatcher, const Pose& pos12,
                                                       const CompositeShape& composite1,
                                                       const CompositeShape& composite2, Real prediction,
                                                       std::vector<ContactManifold>& manifolds,
                                                       std::unique_ptr<ManifoldCache>& cache);

}  // namespace corvane::geometry
