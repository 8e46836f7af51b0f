#pragma once
// The world mass properties of four bodies at their poses side by side:
// `RigidBodyMassProperties::update_world_mass_properties` for each, every
// lane the same operations, so the same bits. The step updates the awake
// bodies four by four.
#include <array>

namespace corvane::dynamics {

struct RigidBody;

void update_world_mass_properties_four(const std::array<RigidBody*, 4>& bodies);

}  // namespace corvane::dynamics
