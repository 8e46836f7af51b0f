#pragma once
// What the broad phase tells the narrow phase: a pair of colliders whose boxes
// began or stopped overlapping.
#include "dynamics/data/arena_index.hpp"

#include <cstdint>

namespace corvane::dynamics {

struct ColliderPair {
    ColliderHandle collider1;
    ColliderHandle collider2;

    friend constexpr bool operator==(const ColliderPair&, const ColliderPair&) = default;
};

struct BroadPhasePairEvent {
    enum class Kind : std::uint32_t { AddPair = 0, DeletePair = 1 };

    Kind kind = Kind::AddPair;
    // collider1 belongs to the proxy with the smaller proxy id.
    ColliderPair pair;

    friend constexpr bool operator==(const BroadPhasePairEvent&, const BroadPhasePairEvent&) = default;
};

}  // namespace corvane::dynamics
