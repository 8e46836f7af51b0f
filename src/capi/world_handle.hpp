#pragma once
// The block behind a C world handle: a mark, then the world with its handle
// registry, exactly as the Python class holds it.
//
// The mark lets the exports tell a live world from a handle that was already
// destroyed or never came from corvane_world_create, and refuse it like NULL
// instead of reading or freeing a stale block. It only catches the common
// cases: the check has to read the block, and a block that the allocator has
// handed out again to someone who happens to write the same word passes.
#include "corvane.h"
#include "world/handle_registry.hpp"

#include <cstdint>
#include <limits>
#include <optional>

struct corvane_world {
    explicit corvane_world(double gravity) : state(gravity) {}

    std::uint64_t mark = kLive;
    corvane::world::PyCorvaneWorld state;

    // "corvwrld" in ASCII; destroy overwrites it with kDead before freeing.
    static constexpr std::uint64_t kLive = 0x636f727677726c64u;
    static constexpr std::uint64_t kDead = 0;
};

namespace corvane::capi {

// The world behind `handle`; none for NULL or a block without the live mark.
inline world::PyCorvaneWorld* live_world(corvane_world* handle) noexcept {
    if (handle == nullptr || handle->mark != corvane_world::kLive) return nullptr;
    return &handle->state;
}

// Slots are int32_t at the C face while the registry counts in 64 bits: the
// slot that the next registered body would get, none once it would pass
// INT32_MAX. Checked before anything is built, so that a refused call leaves
// the world as it was.
inline std::optional<std::int32_t> next_slot(std::uint64_t registry_length) noexcept {
    if (registry_length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(registry_length);
}

// The body registered at `slot`; none for a negative slot or one not below
// the registry's length.
inline std::optional<world::RigidBodyHandle> registered_at(const world::PyCorvaneWorld& w, std::int32_t slot) {
    if (slot < 0) return std::nullopt;
    return w.registered(static_cast<std::uint64_t>(slot));
}

}  // namespace corvane::capi
