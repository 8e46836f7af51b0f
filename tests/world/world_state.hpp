#pragma once
// A world's state as bytes, field by field: what a step or a builder changes
// and what the next step or a read-out reads. Two worlds with the same bytes
// step on to the same bits.
#include "world/handle_registry.hpp"
#include "world/world.hpp"

#include <string>

namespace corvane::world::test {

std::string world_state(const World& w);

// The world's state and its handle registry.
std::string world_state(const PyCorvaneWorld& w);

}  // namespace corvane::world::test
