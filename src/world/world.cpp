#include "world/world.hpp"

#include "world/input_check.hpp"

namespace corvane::world {

World::World(double g) {
    // Negated after the conversion: a gravity of 0 gives -0.0.
    gravity = Vector3(0, -to_single(g), 0);
}

Vector3 World::translation_of(RigidBodyHandle body) const {
    const dynamics::RigidBody* b = bodies.get(body);
    return b ? b->translation() : Vector3::Zero();
}

}  // namespace corvane::world
