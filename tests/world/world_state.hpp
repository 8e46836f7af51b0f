#pragma once
// A world's state as bytes, field by field: what a step or a builder changes
// and what the next step or a read-out reads, which is every field of World
// but the engine's caches (world_fields.hpp). Two worlds with the same bytes
// step on to the same bits.
#include "world/handle_registry.hpp"
#include "world/world.hpp"
#include "world/world_fields.hpp"

#include <string>
#include <vector>

namespace corvane::world::test {

struct FieldState {
    // A member's name, or a part's after its member's: "terrain.sides".
    std::string name;
    StepWrite write;
    std::string bytes;
};

// The state of each field in `kStepFields` order, the caches left out.
std::vector<FieldState> field_states(const World& w);

// The fields' states end to end.
std::string world_state(const World& w);

// The world's state and its handle registry.
std::string world_state(const PyCorvaneWorld& w);

// The state of one engine set, as `field_states` puts it.
std::string set_state(const dynamics::RigidBodySet& bodies);
std::string set_state(const dynamics::ColliderSet& colliders);
std::string set_state(const dynamics::ImpulseJointSet& joints);

}  // namespace corvane::world::test
