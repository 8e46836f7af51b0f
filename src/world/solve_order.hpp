#pragma once
// The keys that set where the world's contacts stand in the solver's order
// (dynamics::Collider::solve_order). A body's colliders are keyed by the
// body, which the calls build in the order they are made; the rock's by what
// it is, its shape where it lies, so that the same rock added in any order,
// or cut by a join or fitted with its noses at any step, is solved alike.
#include "dynamics/collider/collider.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"


namespace corvane::world {

// A collider of the rock built from `builder`, keyed by its shape and pose.
dynamics::Collider build_rock_collider(const dynamics::ColliderBuilder& builder);

// Inserts `collider` on `body` keyed as the body's next collider.
dynamics::ColliderHandle insert_body_collider(dynamics::ColliderSet& colliders, dynamics::Collider collider,
                                              dynamics::RigidBodyHandle body, dynamics::RigidBodySet& bodies);

}  // namespace corvane::world
