#pragma once
// A world as both faces hold it: the world and its handle registry, the one
// place where the integers the faces hand out for bodies are defined. A
// registry index is the position of a body handle in the registry; indices
// are handed out in push order from 0 and never reused.
#include "platform/failure.hpp"
#include "world/world.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::world {

struct PyCorvaneWorld {
    explicit PyCorvaneWorld(double gravity) : world(gravity) {}

    World world;
    std::vector<RigidBodyHandle> handle_registry;

    // Appends `body` and returns its registry index.
    std::uint64_t register_handle(RigidBodyHandle body) {
        handle_registry.push_back(body);
        return handle_registry.size() - 1;
    }

    // The body registered at `index`; none when the index is not below the
    // registry's length.
    std::optional<RigidBodyHandle> registered(std::uint64_t index) const {
        if (index >= handle_registry.size()) return std::nullopt;
        return handle_registry[index];
    }

    // The force on the first piece in gear order whose body is registered at
    // `index`, kN (+0.0 once it has failed); 0.0 when that body is no piece.
    // `index` must be below the registry's length.
    double force_at_registered_body(std::uint64_t index) const {
        const RigidBodyHandle body = at(handle_registry, index);
        for (const GearPiece& piece : world.gear) {
            if (piece.body == body) return double(world.force_on(piece) / 1000.0f);
        }
        return 0.0;
    }
};

}  // namespace corvane::world
