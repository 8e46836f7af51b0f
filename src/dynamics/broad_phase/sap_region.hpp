#pragma once
// One cell of a layer's grid: sorted endpoint lists on three axes of the
// proxies whose boxes touch the cell, the proxies waiting to join them, and the
// regions of the next finer layer registered in this one.
#include "dynamics/broad_phase/cell_key.hpp"
#include "dynamics/broad_phase/reported_pairs.hpp"
#include "dynamics/broad_phase/sap_axis.hpp"
#include "dynamics/broad_phase/sap_proxy.hpp"
#include "geometry/bounding_volume/aabb.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::dynamics {

// The proxy ids present in one region, up to a size that grows. A region
// holds a few proxies while their ids run over the whole proxy table, so
// the ids are kept sparsely: a bit per id in every region would grow with
// the square of the proxy count. Only membership is asked, never an order.
class PresentSet {
public:
    std::size_t size() const { return bits_; }
    void grow(std::size_t bits) {
        if (bits > bits_) bits_ = bits;
    }
    // False beyond the end.
    bool contains(std::size_t i) const {
        if (i >= bits_ || count_ == 0) return false;
        return slots_[probe(static_cast<std::uint32_t>(i))] != kEmpty;
    }
    // Both stop with the index failure beyond the end.
    void insert(std::size_t i);
    void remove(std::size_t i);
    // Empties the set and keeps its size.
    void clear();

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    // Where the probe for `id` starts. Fibonacci hashing: id times 2^64 /
    // golden ratio, its high half.
    std::size_t home_slot(std::uint32_t id) const {
        return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15u) >> 32) & (slots_.size() - 1);
    }
    // The slot where `id` is, or the empty slot where it would go.
    std::size_t probe(std::uint32_t id) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = home_slot(id);
        while (slots_[slot] != kEmpty && slots_[slot] != id) slot = (slot + 1) & mask;
        return slot;
    }
    void rehash(std::size_t capacity);

    // Open addressing with linear probing, at most half full; the capacity
    // is 0 or a power of two.
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
    std::size_t bits_ = 0;
};

struct SapRegion {
    std::array<SapAxis, 3> axes;
    // The cell of its layer it covers.
    CellKey key;
    // The proxies with endpoints here or waiting in `to_insert`.
    PresentSet present;
    std::vector<std::uint32_t> to_insert;
    // Region proxies of the next finer layer registered here.
    std::vector<std::uint32_t> subregions;
    // Present proxies of a depth at most this layer's: its own colliders and
    // the finer regions. Colliders pushed down from coarser layers do not count.
    std::size_t sub_proper_count = 0;
    // This region's position in its parent's `subregions`; kNoProxy: unregistered.
    std::uint32_t parent_slot = kNoProxy;
    // A subregion was removed: drop the deleted proxies' endpoints.
    bool pending_cleanup = false;
    // Re-sort the axes on the next layer update while above 0.
    std::uint8_t update_count = 0;
    // Its cell is in its layer's `to_visit` (SapLayer::queue_visit).
    bool visit_queued = false;
    // The table's time of the last re-sort (0: never), before which every
    // endpoint's value was read from its box; see `SapProxies::tick`.
    std::uint64_t sorted_at = 0;

    static std::unique_ptr<SapRegion> create(const geometry::Aabb& bounds);
    // A pooled region made fresh for new bounds; its sub-proper count must be
    // 0 and its waiting list empty.
    void recycle(const geometry::Aabb& bounds);

    void queue_proxy(std::uint32_t id, bool sub_proper) {
        present.grow(std::size_t{id} + 1);
        if (present.contains(id)) {
            update_count = 2;
            return;
        }
        to_insert.push_back(id);
        present.insert(id);
        if (sub_proper) ++sub_proper_count;
    }
    void raise_update_count() {
        if (update_count < 1) update_count = 1;
    }

    // The axes re-sorted and emptied of proxies that left (when the update
    // count is above 0), then the waiting proxies merged in, reporting their
    // pairs on axis 0.
    void update(SapProxies& proxies, std::int8_t layer_depth, ReportedPairs& reported);

private:
    // The proxies that left at the last re-sort, reused from one to the next.
    std::vector<std::uint32_t> left_;
};

}  // namespace corvane::dynamics
