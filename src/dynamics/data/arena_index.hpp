#pragma once
#include <cstdint>

namespace corvane::dynamics {

// U32_MAX: an absent slot, node or edge index, and the generation of a side
// table entry that belongs to no handle.
inline constexpr std::uint32_t kU32Max = 0xFFFFFFFFu;

// A generational handle: the slot of an entity in its arena and the
// generation the slot had when the entity was stored there. A lookup whose
// generation does not match finds nothing.
struct ArenaIndex {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    friend constexpr bool operator==(ArenaIndex, ArenaIndex) = default;
};

using RigidBodyHandle = ArenaIndex;
using ColliderHandle = ArenaIndex;
using ImpulseJointHandle = ArenaIndex;

}  // namespace corvane::dynamics
