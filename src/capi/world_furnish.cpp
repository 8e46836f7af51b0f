// C face of the world's builders. Each export checks its handle, pointers and
// slots, then leaves every other refusal to the world's builder, which decides
// it before anything is built or, for memory that runs out while building,
// takes the build back whole; a refused call returns -1 and changes nothing.
// A world that another call is using is refused the same way
// (world_handle.hpp).
// Only the one body whose slot an export returns is registered: a rope's last
// link, not the others.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "capi/boundary.hpp"
#include "capi/world_handle.hpp"
#include "corvane.h"
#include "world/belay_devices.hpp"
#include "world/whole_build.hpp"

namespace world = corvane::world;
using corvane::capi::ChangingWorld;
using corvane::capi::guarded;
using corvane::capi::next_slot;
using corvane::capi::registered_at;

namespace {

constexpr int32_t kRefused = -1;

world::Point3 point_at(const double* p) { return {p[0], p[1], p[2]}; }

// Runs `build` on the world behind `handle` and registers the body it
// returns. The slot is tested first: a world whose slots are used up is
// refused before anything is built. Room for the slot is had before the
// build, so that once the body is built, registering it cannot fail.
template <class Build>
int32_t add_registered(corvane_world* handle, Build&& build) {
    return guarded([&]() -> int32_t {
        const ChangingWorld w(handle);
        if (!w) return kRefused;
        const auto slot = next_slot(w->handle_registry.size());
        if (!slot) return kRefused;
        try {
            world::make_room(w->handle_registry, 1);
            world::Outcome<world::RigidBodyHandle> body = std::forward<Build>(build)(*w);
            if (!body) return kRefused;
            w->register_handle(body.value());
        } catch (const std::bad_alloc&) {
            // Memory so short that not even the refusal could be had: the
            // world is unchanged all the same.
            return kRefused;
        }
        return *slot;
    });
}

}  // namespace

extern "C" int32_t corvane_world_add_rope(corvane_world* handle, const double* start, const double* end,
                                          double length_m, double mass_per_meter, double link_length_m,
                                          double stiffness, double damping) {
    if (start == nullptr || end == nullptr) return kRefused;
    return add_registered(handle, [&](world::PyCorvaneWorld& w) -> world::Outcome<world::RigidBodyHandle> {
        auto links = w.world.add_rope(point_at(start), point_at(end), length_m, mass_per_meter, link_length_m,
                                      stiffness, damping);
        if (!links) return links.refusal();
        // A rope has at least two links; the others stay reachable for
        // clipping through their rope link index.
        return links.value().back();
    });
}

extern "C" int32_t corvane_world_add_bolt(corvane_world* handle, const double* position, double mbs_kn,
                                          int32_t /*bolt_type: every bolt is built alike*/) {
    if (position == nullptr) return kRefused;
    return add_registered(handle,
                          [&](world::PyCorvaneWorld& w) { return w.world.add_bolt(point_at(position), mbs_kn); });
}

extern "C" int32_t corvane_world_add_cam(corvane_world* handle, const double* position, double mbs_kn,
                                         double placement_quality, const double* pull_out_direction) {
    if (position == nullptr || pull_out_direction == nullptr) return kRefused;
    return add_registered(handle, [&](world::PyCorvaneWorld& w) {
        return w.world.add_cam(point_at(position), mbs_kn, placement_quality, point_at(pull_out_direction));
    });
}

extern "C" int32_t corvane_world_add_climber(corvane_world* handle, int32_t rope_slot, double mass_kg) {
    return add_registered(handle, [&](world::PyCorvaneWorld& w) -> world::Outcome<world::RigidBodyHandle> {
        // Any registered body will do, not only a rope's last link.
        const auto anchor = registered_at(w, rope_slot);
        if (!anchor) return world::invalid_value("invalid rope slot");
        return w.world.add_climber(*anchor, mass_kg);
    });
}

extern "C" int32_t corvane_world_add_belayer(corvane_world* handle, const double* position, double mass_kg,
                                             uint32_t device, int32_t dynamic) {
    if (position == nullptr) return kRefused;
    return add_registered(handle, [&](world::PyCorvaneWorld& w) {
        return w.world.add_belayer(point_at(position), mass_kg, world::belay_device_name(device), dynamic != 0);
    });
}

extern "C" int32_t corvane_world_add_ledge(corvane_world* handle, const double* vertices, int32_t n,
                                           double friction) {
    // Fewer than three vertices make no triangle: refused here, before the
    // mesh is built.
    if (vertices == nullptr || n < 3) return kRefused;
    return guarded([&]() -> int32_t {
        const ChangingWorld w(handle);
        if (!w) return kRefused;
        try {
            std::vector<world::Point3> points;
            points.reserve(static_cast<std::size_t>(n));
            for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) points.push_back(point_at(vertices + 3 * k));
            return w->world.add_static_mesh(std::move(points), friction) ? 0 : kRefused;
        } catch (const std::bad_alloc&) {
            return kRefused;
        }
    });
}

extern "C" int32_t corvane_world_clip_rope(corvane_world* handle, int32_t rope_link_index, int32_t gear_slot) {
    return guarded([&]() -> int32_t {
        const ChangingWorld w(handle);
        if (!w || rope_link_index < 0) return -1;
        const auto gear = registered_at(*w, gear_slot);
        if (!gear) return -1;
        // A link index past the last rope link is refused by the world, and
        // so are a piece too far from the link and a clip whose memory cannot
        // be had.
        try {
            return w->world.clip_rope_to_gear(static_cast<std::uint64_t>(rope_link_index), *gear).ok() ? 0 : -1;
        } catch (const std::bad_alloc&) {
            return -1;
        }
    });
}
