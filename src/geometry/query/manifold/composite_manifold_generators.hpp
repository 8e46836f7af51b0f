#pragma once
// The manifold lists of pairs in which a shape is made of parts: one
// sub-manifold per overlapping part (or pair of parts), kept in the pair's
// list from step to step with the help of the pair's cache. Each part pair
// goes back to the dispatcher's convex slot. With `flipped` the caller
// swapped the pair: the composite is its shape 2, `pos12` is the inverted
// pose, and every sub-manifold is still computed and stored in the caller's
// order. A negative or NaN `prediction` stops the call.
#include "geometry/query/manifold/composite_shape_manifolds.hpp"
#include "geometry/query/manifold/trimesh_shape_manifolds.hpp"
