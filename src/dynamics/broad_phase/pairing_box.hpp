#pragma once
// When the engine pairs two colliders: where their boxes overlap, each its
// shape's box at its pose loosened by the collider's margin and half the
// prediction distance. The broad phase keeps these boxes; whatever must
// foresee its pairs builds them the same way.
#include "dynamics/collider/collider.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::dynamics {

// How far the collider's box is loosened: its margin and half the
// prediction distance.
inline Real pairing_margin(const Collider& collider, Real prediction_distance) {
    return collider.aabb_margin + Real(0.5) * prediction_distance;
}

// The box the broad phase gives `collider` at `pose`.
inline geometry::Aabb pairing_box(const Collider& collider, const Pose& pose, Real prediction_distance) {
    return collider.shape->posed_aabb(pose).loosen(pairing_margin(collider, prediction_distance));
}

}  // namespace corvane::dynamics
