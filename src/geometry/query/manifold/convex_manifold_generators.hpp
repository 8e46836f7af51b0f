#pragma once
// The generators that fill the one manifold of a pair of convex shapes, each
// for the pair of kinds it is named after. All take `pos12`, the pose of
// shape 2 in shape 1's frame, and `prediction`, the largest separation at
// which contacts are still reported, and update the manifold in place. A
// generator run on a swapped pair (pose inverted, shapes and correctors
// exchanged) gets `flipped` and stores every point, feature and normal
// exchanged back, so the manifold reads in its caller's order.
#include "geometry/query/manifold/ball_manifolds.hpp"
#include "geometry/query/manifold/capsule_capsule_manifold.hpp"
#include "geometry/query/manifold/cuboid_cuboid_manifold.hpp"
#include "geometry/query/manifold/cuboid_triangle_manifold.hpp"
#include "geometry/query/manifold/halfspace_pfm_manifold.hpp"
#include "geometry/query/manifold/pfm_pfm_manifold.hpp"
