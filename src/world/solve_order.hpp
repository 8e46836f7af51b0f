#pragma once
// The keys that set where the world's contacts stand in the solver's order
// (dynamics::Collider::solve_order). A body's colliders are keyed by the
// body, which the calls build in the order they are made; the rock's by what
// it is, its shape where it lies, so that the same rock added in any order,
// or cut by a join or fitted with its noses at any step, is solved alike.
#include "dynamics/collider/collider.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"

#include <cstdint>

namespace corvane::world {

// The key of collider `k` of `body` (bodies' keys sort before the rock's).
std::uint64_t body_solve_order(dynamics::RigidBodyHandle body, std::uint32_t k);

// The key of a collider of the rock, from its shape and pose.
std::uint64_t rock_solve_order(const dynamics::Collider& rock);

// Inserts `collider` on `body` keyed as the body's next collider.
dynamics::ColliderHandle insert_body_collider(dynamics::ColliderSet& colliders, dynamics::Collider collider,
                                              dynamics::RigidBodyHandle body, dynamics::RigidBodySet& bodies);

}  // namespace corvane::world
