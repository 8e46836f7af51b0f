#pragma once
// The rules that decide whether two colliders touch for the solver and with
// which material: body-type pairs, combined coefficients, dominance.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/body/rigid_body_components.hpp"
#include "dynamics/collider/collider_components.hpp"
#include "math/real.hpp"

#include <cstdint>

namespace corvane::dynamics {

// A collider changed in a way the narrow phase must look at: any bit but
// "modified" and "local mass properties".
inline bool needs_narrow_phase_update(ColliderChanges changes) {
    return (changes & ~(kColliderModified | kColliderLocalMassProperties)) != 0;
}

// Whether either collider's mask allows contacts between bodies of these
// types (a collider without a body counts as on a fixed one), in either
// order.
bool body_types_may_touch(BodyTypePairMask mask1, BodyTypePairMask mask2, RigidBodyType type1,
                          RigidBodyType type2);

// Two friction or restitution coefficients under the larger of the two rules.
Real combine_coefficients(CoefficientCombineRule rule1, CoefficientCombineRule rule2, Real a, Real b);

// Dominance of a contact's side: a dynamic body's group; 128, above every
// group, for a non-dynamic body or no body.
std::int16_t effective_dominance(const RigidBody* body);

}  // namespace corvane::dynamics
