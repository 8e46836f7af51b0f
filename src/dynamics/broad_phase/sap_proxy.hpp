#pragma once
// The proxy table of the broad phase: one entry per collider box and per
// region, named by its position. Freed entries are chained and reused
// last-freed first.
#include "dynamics/collider/collider_components.hpp"
#include "dynamics/data/arena_index.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"
#include "platform/failure.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::dynamics {

struct SapRegion;

// U32_MAX: no proxy, no free slot, no parent slot.
inline constexpr std::uint32_t kNoProxy = kU32Max;
// Proxy ids stay below this: an endpoint keeps the id in 30 bits, and the
// all-ones id marks the sentinels.
inline constexpr std::uint32_t kMaxProxies = 0x3FFFFFFFu;

// All six coordinates of a deleted proxy's box: F32_MAX / 2, above every
// region (the stored coordinates stay within +-F32_MAX / 4), so the proxy's
// endpoints drift to the top of each axis and leave every region.
inline constexpr Real kDeletedCoordinate = 1.7014117e38f;

geometry::Aabb deleted_box();
bool is_deleted(const geometry::Aabb& box);

struct SapProxyData {
    enum class Kind : std::uint32_t { Collider = 0, Region = 1 };

    Kind kind = Kind::Collider;
    ColliderHandle collider;
    // A collider attached to no body keeps its collision groups here: two
    // such colliders that their groups keep apart never move and never
    // touch, and the broad phase never pairs them, however long their boxes
    // overlap (a ledge and the rounded rock under its edges). Read when the
    // proxy is made: a collider keeps its parent, and this rule takes its
    // groups for fixed too.
    std::optional<CollisionGroups> bodiless_groups;
    // Null while the region is being worked on, and after it was removed.
    std::unique_ptr<SapRegion> region;

    SapProxyData();
    ~SapProxyData();
    SapProxyData(SapProxyData&&) noexcept;
    SapProxyData& operator=(SapProxyData&&) noexcept;

    static SapProxyData of_collider(ColliderHandle handle,
                                    std::optional<CollisionGroups> bodiless_groups = std::nullopt);
    static SapProxyData of_region(std::unique_ptr<SapRegion> region);

    bool is_region() const { return kind == Kind::Region; }
};

struct SapProxy {
    SapProxyData data;
    std::uint32_t next_free = kNoProxy;
    std::uint8_t layer_id = 0;
    std::int8_t layer_depth = 0;

    const geometry::Aabb& aabb() const { return box_; }

private:
    friend struct SapProxies;
    // Given only through the table, which notes when: a region re-reads
    // only the boxes set since its last re-sort.
    geometry::Aabb box_;
};

// A collider attached to no body: its box is given when it comes and, but
// for a move by hand, never again. A region sorting its endpoints passes
// over such a proxy's without a look at its box while no box of such a proxy
// was given since the region's last sort (`SapProxies::still_box_set_at`).
inline bool stays_still(const SapProxy& proxy) { return proxy.data.bodiless_groups.has_value(); }

// Whether the broad phase reports the pair of proxies `a` and `b` when their
// boxes begin or stop overlapping.
inline bool may_pair(const SapProxy& a, const SapProxy& b) {
    const std::optional<CollisionGroups>& groups_a = a.data.bodiless_groups;
    const std::optional<CollisionGroups>& groups_b = b.data.bodiless_groups;
    return !groups_a || !groups_b || groups_a->test(*groups_b);
}

struct SapProxies {
    std::uint32_t first_free = kNoProxy;

    // Takes the first free slot, or a new one, for `proxy` with box `box`.
    std::uint32_t insert(SapProxy proxy, const geometry::Aabb& box);
    // `id` becomes the head of the free list; its box already carries the
    // deleted marker and its data stays as it is.
    void remove(std::uint32_t id);
    // The only way a box changes after `insert`: the time it is given is what
    // tells a region which endpoints to read again.
    void set_box(std::uint32_t id, const geometry::Aabb& box) {
        SapProxy& proxy = at(elements_, id);
        proxy.box_ = box;
        set_at_[id] = clock_;
        if (stays_still(proxy)) still_set_at_ = clock_;
    }

    std::size_t size() const { return elements_.size(); }
    SapProxy& operator[](std::uint32_t id) { return at(elements_, id); }
    const SapProxy& operator[](std::uint32_t id) const { return at(elements_, id); }
    const SapProxy* data() const { return elements_.data(); }

    // The table's clock moved on: every box set so far was set before the
    // returned time, every box set from now on at or after it.
    std::uint64_t tick() { return ++clock_; }
    // By proxy id: the clock's time when its box was last given.
    const std::uint64_t* box_set_times() const { return set_at_.data(); }
    // The latest of those times among the proxies that stay still, and of the
    // times a still proxy's slot was given to a new proxy.
    std::uint64_t still_box_set_at() const { return still_set_at_; }

    // The region of a region proxy that holds it: stops with "Invalid proxy
    // type." for a collider proxy and when the region is out being worked on.
    SapRegion& region(std::uint32_t id) { return *region_slot(id); }
    // The region taken out of its proxy (stops as above), to be put back with
    // `put_back`.
    std::unique_ptr<SapRegion> take_region(std::uint32_t id);
    void put_back(std::uint32_t id, std::unique_ptr<SapRegion> region);

private:
    std::unique_ptr<SapRegion>& region_slot(std::uint32_t id) {
        SapProxyData& data = (*this)[id].data;
        if (!data.is_region()) fail("Invalid proxy type.");
        if (!data.region) fail("The region is not in its proxy.");
        return data.region;
    }

    std::vector<SapProxy> elements_;
    // Parallel to `elements_`; apart, so that a scan asking only whether a
    // box changed reads 8 bytes a proxy rather than the proxy.
    std::vector<std::uint64_t> set_at_;
    std::uint64_t clock_ = 0;
    std::uint64_t still_set_at_ = 0;
};

}  // namespace corvane::dynamics
