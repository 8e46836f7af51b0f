/*
 * Keeps the proxy table's slots and the deleted-box marker. `insert` reuses the head of the free
 * list when there is one and otherwise appends both the proxy and its set-time, stamping the box
 * with the table's clock either way. `remove` only chains the id onto that list. A region proxy
 * lends its region out through `take_region` until `put_back` returns it.
 */
#include "dynamics/broad_phase/sap_proxy.hpp"

#include "dynamics/broad_phase/sap_region.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

geometry::Aabb deleted_box() {
    return {Vector3::Constant(kDeletedCoordinate), Vector3::Constant(kDeletedCoordinate)};
}

// Testing one coordinate is enough because `deleted_box` sets all six to the marker, and stored
// coordinates stay within plus or minus F32_MAX / 4.
bool is_deleted(const geometry::Aabb& box) { return box.mins.x() == kDeletedCoordinate; }

SapProxyData::SapProxyData() = default;
SapProxyData::~SapProxyData() = default;
SapProxyData::SapProxyData(SapProxyData&&) noexcept = default;
SapProxyData& SapProxyData::operator=(SapProxyData&&) noexcept = default;

SapProxyData SapProxyData::of_collider(ColliderHandle handle, std::optional<CollisionGroups> bodiless_groups) {
    SapProxyData data;
    data.kind = Kind::Collider;
    data.collider = handle;
    data.bodiless_groups = bodiless_groups;
    return data;
}

SapProxyData SapProxyData::of_region(std::unique_ptr<SapRegion> region) {
    SapProxyData data;
    data.kind = Kind::Region;
    data.region = std::move(region);
    return data;
}

std::uint32_t SapProxies::insert(SapProxy proxy, const geometry::Aabb& box) {
    proxy.box_ = box;
    if (first_free == kNoProxy) {
        // Stops before an id would reach `kMaxProxies`, so every id fits the endpoint's 30 bits.
        if (elements_.size() >= kMaxProxies) fail("Too many broad-phase proxies.");
        elements_.push_back(std::move(proxy));
        // `set_at_` grows in step with `elements_`, so `box_set_times` stays indexed by proxy id.
        set_at_.push_back(clock_);
        return static_cast<std::uint32_t>(elements_.size() - 1);
    }
    const std::uint32_t id = first_free;
    SapProxy& slot = (*this)[id];
    first_free = slot.next_free;
    // A new box under an old id: endpoints still naming the id re-read it,
    // those marked still included.
    if (stays_still(slot)) still_set_at_ = clock_;
    // The still check above must read the slot's old occupant, so it has to come before this move.
    slot = std::move(proxy);
    set_at_[id] = clock_;
    return id;
}

// Through `region_slot`, so a collider proxy or an absent region stops here; afterwards the proxy
// holds null and `region(id)` stops until `put_back`.
std::unique_ptr<SapRegion> SapProxies::take_region(std::uint32_t id) { return std::move(region_slot(id)); }

void SapProxies::put_back(std::uint32_t id, std::unique_ptr<SapRegion> region) {
    (*this)[id].data.region = std::move(region);
}

void SapProxies::remove(std::uint32_t id) {
    (*this)[id].next_free = first_free;
    // The box, set-time and data stay as they were; only the chain changes.
    first_free = id;
}


}  // namespace corvane::dynamics
