#pragma once
// The block behind a C world handle: a mark, the count of the calls using the
// world, then the world with its handle registry, exactly as the Python class
// holds it.
//
// The mark lets the exports tell a live world from a handle that was already
// destroyed or never came from corvane_world_create, and refuse it like NULL
// instead of reading or freeing a stale block. It only catches the common
// cases: the check has to read the block, and a block that the allocator has
// handed out again to someone who happens to write the same word passes.
//
// The count lets a call that overlaps another on the same world be refused
// instead of racing it: a step half done, a mesh added under it, ends in a
// broken invariant or worse. Calls that only read may share the world, since
// reading changes nothing in it (no cache is filled on the way); a call that
// changes it shares it with none. A refused call returns at once: a host
// whose threads share a world decides itself whether to wait and try again.
#include "corvane.h"
#include "world/handle_registry.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

struct corvane_world {
    explicit corvane_world(double gravity) : state(gravity) {}

    std::uint64_t mark = kLive;
    // 0 while no call uses the world, n > 0 while n reading calls do, kChanging
    // while a call that changes it does.
    std::atomic<std::int32_t> users{0};
    corvane::world::PyCorvaneWorld state;

    // "corvwrld" in ASCII; destroy overwrites it with kDead before freeing.
    static constexpr std::uint64_t kLive = 0x636f727677726c64u;
    static constexpr std::uint64_t kDead = 0;
    static constexpr std::int32_t kChanging = -1;
};

namespace corvane::capi {

// The world behind `handle`; none for NULL or a block without the live mark.
inline world::PyCorvaneWorld* live_world(corvane_world* handle) noexcept {
    if (handle == nullptr || handle->mark != corvane_world::kLive) return nullptr;
    return &handle->state;
}

// Takes the world behind a live `handle` for a call that changes it: true
// when no other call was using it. Release with `release_change`.
inline bool claim_change(corvane_world& handle) noexcept {
    std::int32_t idle = 0;
    return handle.users.compare_exchange_strong(idle, corvane_world::kChanging, std::memory_order_acquire,
                                                std::memory_order_relaxed);
}

inline void release_change(corvane_world& handle) noexcept {
    handle.users.store(0, std::memory_order_release);
}

// How a call uses its world.
enum class Access { Read, Change };

// The world behind `handle` for the length of one call, or none: for NULL, a
// block without the live mark, or a world that another call is using in a way
// this one cannot share. Never waits.
template <Access A>
class WorldInUse {
public:
    explicit WorldInUse(corvane_world* handle) noexcept {
        if (live_world(handle) == nullptr) return;
        if constexpr (A == Access::Change) {
            if (!claim_change(*handle)) return;
        } else {
            std::int32_t readers = handle->users.load(std::memory_order_relaxed);
            do {
                if (readers == corvane_world::kChanging) return;
            } while (!handle->users.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire,
                                                          std::memory_order_relaxed));
        }
        handle_ = handle;
    }
    ~WorldInUse() {
        if (handle_ == nullptr) return;
        if constexpr (A == Access::Change) {
            release_change(*handle_);
        } else {
            handle_->users.fetch_sub(1, std::memory_order_release);
        }
    }
    WorldInUse(const WorldInUse&) = delete;
    WorldInUse& operator=(const WorldInUse&) = delete;

    explicit operator bool() const noexcept { return handle_ != nullptr; }
    world::PyCorvaneWorld& operator*() const noexcept { return handle_->state; }
    world::PyCorvaneWorld* operator->() const noexcept { return &handle_->state; }

private:
    corvane_world* handle_ = nullptr;
};

using ChangingWorld = WorldInUse<Access::Change>;
using ReadWorld = WorldInUse<Access::Read>;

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
