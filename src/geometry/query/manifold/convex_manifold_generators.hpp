#pragma once
// The generators that fill the one manifold of a pair of convex shapes, each
// for the pair of kinds it is named after. All take `pos12`, the pose of
// shape 2 in shape 1's frame, and `prediction`, the largest separation at
// which contacts are still reported, and update the manifold in place. A
// generator run on a swapped pair (pose inverted, shapes and correctors
// exchanged) gets `flipped` and stores every point, feature and normal
// exchanged back, so the manifold reads in its caller's order.
#include "geometry/query/contact/contact_manifold.hpp"
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/halfspace.hpp"
#include "geometry/shape/normal_corrector.hpp"
#include "geometry/shape/shape.hpp"
#include "geometry/shape/support_map.hpp"
#include "geometry/shape/triangle.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::geometry {

// One point between the closest points of the spheres.
void contact_manifold_ball_ball(const Pose& pos12, const Ball& ball1, const Ball& ball2, Real prediction,
                                ContactManifold& manifold);

// One point: the ball centre projected on the convex shape, with the normal
// correctors (the convex shape's `corrector1` first) applied.
void contact_manifold_convex_ball(const Pose& pos12, const Shape& shape1, const Ball& ball2,
                                  const NormalCorrector* corrector1, const NormalCorrector* corrector2,
                                  Real prediction, ContactManifold& manifold, bool flipped);

// One point between the closest points of the two axes.
void contact_manifold_capsule_capsule(const Pose& pos12, const Capsule& capsule1, const Capsule& capsule2,
                                      Real prediction, ContactManifold& manifold);

// Separating axes, then the two support faces clipped against each other.
void contact_manifold_cuboid_cuboid(const Pose& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2, Real prediction,
                                    ContactManifold& manifold);

// The same for a cuboid and a triangle. `pos_ct` places the triangle in the
// cuboid's frame and `pos_tc` is its inverse; the caller's own pose is
// `pos_tc` when flipped, else `pos_ct`.
void contact_manifold_cuboid_triangle(const Pose& pos_ct, const Pose& pos_tc, const Cuboid& cuboid,
                                      const Triangle& triangle, const NormalCorrector* cuboid_corrector,
                                      const NormalCorrector* triangle_corrector, Real prediction,
                                      ContactManifold& manifold, bool flipped);
// Its entry: puts the cuboid first whichever order the pair comes in, and
// does nothing for a pair that is not a cuboid and a triangle.
void contact_manifold_cuboid_triangle_shapes(const Pose& pos12, const Shape& shape1, const Shape& shape2,
                                             const NormalCorrector* corrector1, const NormalCorrector* corrector2,
                                             Real prediction, ContactManifold& manifold);

// Any two shapes seen through their feature views grown by their border
// radii: GJK (EPA when the cores overlap) for the normal, then the support
// features clipped against each other, plus the witness point when no
// corrector turned the normal.
void contact_manifold_pfm_pfm(const Pose& pos12, const FeatureSupportMap& pfm1, Real border_radius1,
                              const NormalCorrector* corrector1, const FeatureSupportMap& pfm2, Real border_radius2,
                              const NormalCorrector* corrector2, Real prediction, ContactManifold& manifold);

// A half space (shape 1) against a shape seen through its feature view: the
// vertices of the feature facing the plane, each within the prediction of
// the plane, dropped onto it.
void contact_manifolds_halfspace_pfm(const Pose& pos12, const Halfspace& halfspace, const FeatureSupportMap& pfm,
                                     Real border_radius, Real prediction, ContactManifold& manifold, bool flipped);

// Whether the default convex slot, given shapes of these kinds, answers a
// manifold with points whose reuse test passes by keeping them and doing
// nothing else: true for every generator that starts with that test.
bool convex_manifold_reuses_points_first(ShapeType type1, ShapeType type2);

}  // namespace corvane::geometry
