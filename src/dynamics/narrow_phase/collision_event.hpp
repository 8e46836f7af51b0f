#pragma once
// A pair of colliders starting or stopping to touch, as the event sink
// receives it.
#include "dynamics/data/arena_index.hpp"

#include <cstdint>

namespace corvane::dynamics {

// The pair involves a sensor.
inline constexpr std::uint32_t kCollisionEventSensor = 0x01;
// The pair ended because one of its colliders was removed.
inline constexpr std::uint32_t kCollisionEventRemoved = 0x02;

struct CollisionEvent {
    enum class Kind : std::uint32_t { Started = 0, Stopped = 1 };

    Kind kind = Kind::Started;
    std::uint32_t flags = 0;
    ColliderHandle collider1;
    ColliderHandle collider2;

    friend constexpr bool operator==(const CollisionEvent&, const CollisionEvent&) = default;
};

}  // namespace corvane::dynamics
