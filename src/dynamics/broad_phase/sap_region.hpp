#pragma once
// One cell of a layer's grid: sorted endpoint lists on three axes of the
// proxies whose boxes touch the cell, the proxies waiting to join them, and the
// regions of the next finer layer registered in this one.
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

// A growable bit set indexed by proxy id.
class PresentSet {
public:
    std::size_t size() const { return bits_; }
    void grow(std::size_t bits) {
        if (bits > bits_) grow_to(bits);
    }
    // Clear beyond the end.
    bool contains(std::size_t i) const {
        return i < bits_ && (words_[i / 64] >> (i % 64) & 1u) != 0;
    }
    // Both stop with the index failure beyond the end.
    void insert(std::size_t i);
    void remove(std::size_t i);
    // Clears every bit and keeps the length.
    void clear();

private:
    void grow_to(std::size_t bits);

    std::vector<std::uint64_t> words_;
    std::size_t bits_ = 0;
};

struct SapRegion {
    std::array<SapAxis, 3> axes;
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
    void update(const SapProxies& proxies, std::int8_t layer_depth, ReportedPairs& reported);
};

}  // namespace corvane::dynamics
