// C face of the fall-simulation world: the handle's life, the step and the
// read-outs. Furnishing lives beside it (world_furnish.cpp). Every export
// finds its world through the handle's mark first, so a NULL, destroyed or
// foreign handle gets the sentinel without anything being read beyond it,
// and then takes it for the call (world_handle.hpp): a world that another
// call is changing, or reading while this one would change it, gets the
// sentinel too.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "capi/boundary.hpp"
#include "capi/world_handle.hpp"
#include "corvane.h"
#include "world/input_check.hpp"

namespace world = corvane::world;
using corvane::capi::ChangingWorld;
using corvane::capi::guarded;
using corvane::capi::live_world;
using corvane::capi::ReadWorld;
using corvane::capi::registered_at;

extern "C" corvane_world* corvane_world_create(double gravity) {
    return guarded([&]() -> corvane_world* {
        if (!world::check_gravity(gravity)) return nullptr;
        try {
            return new corvane_world(gravity);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    });
}

extern "C" void corvane_world_destroy(corvane_world* handle) {
    guarded([&] {
        if (live_world(handle) == nullptr) return;
        // A world that another call is using stays: freeing it under that
        // call would have it read freed memory.
        if (!corvane::capi::claim_change(*handle)) return;
        // Cleared first, so that a second destroy or a later call through the
        // same pointer meets no live mark, as long as the block is not reused.
        handle->mark = corvane_world::kDead;
        delete handle;
    });
}

extern "C" int32_t corvane_world_step(corvane_world* handle, double dt) {
    constexpr int32_t kStepped = 0;
    constexpr int32_t kRefused = -1;
    return guarded([&] {
        const ChangingWorld w(handle);
        if (!w) return kRefused;
        // A dt the world refuses changes nothing, and a step that runs out of
        // memory is taken back. Memory so short that not even the refusal
        // can be written leaves the world taken back all the same.
        try {
            return w->world.step(dt) ? kStepped : kRefused;
        } catch (const std::bad_alloc&) {
            return kRefused;
        }
    });
}

extern "C" double corvane_world_get_anchor_force(corvane_world* handle) {
    return guarded([&] {
        const ReadWorld w(handle);
        return w ? w->world.anchor_force_kn : 0.0;
    });
}

extern "C" void corvane_world_get_climber_position(corvane_world* handle, double* out) {
    if (out == nullptr) return;
    guarded([&] {
        const ReadWorld w(handle);
        const world::Point3 p = w ? w->world.climber_position() : world::Point3{};
        for (std::size_t k = 0; k < p.size(); ++k) out[k] = p[k];
    });
}

extern "C" double corvane_world_get_force_at_gear(corvane_world* handle, int32_t gear_slot) {
    return guarded([&] {
        const ReadWorld w(handle);
        if (!w || w->world.gear.empty() || !registered_at(*w, gear_slot)) return 0.0;
        return w->force_at_registered_body(static_cast<std::uint64_t>(gear_slot));
    });
}

extern "C" int32_t corvane_world_get_rope_positions(corvane_world* handle, double* out, int32_t capacity) {
    if (out == nullptr || capacity <= 0) return 0;
    return guarded([&] {
        const ReadWorld w(handle);
        if (!w) return int32_t{0};
        std::vector<world::Point3> points;
        try {
            points = w->world.get_rope_positions();
        } catch (const std::bad_alloc&) {
            // Nothing written: a read-out does not end the process for
            // want of memory either.
            return int32_t{0};
        }
        // Point after point, one coordinate at a time: a capacity that is no
        // multiple of three cuts the last point short.
        const auto limit = static_cast<std::size_t>(capacity);
        std::size_t written = 0;
        for (const world::Point3& p : points) {
            for (const double coordinate : p) {
                if (written == limit) return static_cast<int32_t>(written);
                out[written++] = coordinate;
            }
        }
        return static_cast<int32_t>(written);
    });
}
