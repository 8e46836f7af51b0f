/*
 * Implements the region's sparse membership set and the region's re-sort. `PresentSet` is a
 * linear-probing hash table of ids, kept at most half full, that removes entries by backward
 * shifting. `SapRegion::update` first re-sorts the three axes when `update_count` is above 0 and
 * drops proxies that left the cell. It then merges the proxies waiting in `to_insert` into each
 * axis. The merge sets `update_count` to 1, so the next update re-sorts the merged endpoints.
 */
#include "dynamics/broad_phase/sap_region.hpp"

#include "platform/failure.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace corvane::dynamics {

namespace {

// A power of two, so the `size - 1` mask used in probing stays valid as the table doubles.
constexpr std::size_t kMinPresentCapacity = 8;

}  // namespace

void PresentSet::rehash(std::size_t capacity) {
    // Every old id is probed again, since `home_slot` depends on the table size.
    std::vector<std::uint32_t> old = std::exchange(slots_, std::vector<std::uint32_t>(capacity, kEmpty));
    for (const std::uint32_t id : old) {
        if (id != kEmpty) slots_[probe(id)] = id;
    }
}

void PresentSet::insert(std::size_t i) {
    if (i >= bits_) index_failure(i, bits_);
    // Growth happens before the duplicate check. With 8 slots, a fourth id gives 2 * 4 = 8, which
    // is not above 8, so there is no growth. A fifth gives 10 and doubles the table to 16. An
    // empty table goes straight to 8.
    if (2 * (count_ + 1) > slots_.size()) rehash(std::max(kMinPresentCapacity, 2 * slots_.size()));
    const std::size_t slot = probe(static_cast<std::uint32_t>(i));
    // The id is already present, so the count stays unchanged.
    if (slots_[slot] != kEmpty) return;
    slots_[slot] = static_cast<std::uint32_t>(i);
    ++count_;
}

void PresentSet::remove(std::size_t i) {
    if (i >= bits_) index_failure(i, bits_);
    // With no entries the table may have no slots at all, and `probe` must not run on it.
    if (count_ == 0) return;
    std::size_t hole = probe(static_cast<std::uint32_t>(i));
    if (slots_[hole] == kEmpty) return;
    --count_;
    // Backward-shift deletion: later entries of the probe run move into the
    // hole unless their own home lies cyclically within (hole, here].
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t here = (hole + 1) & mask; slots_[here] != kEmpty; here = (here + 1) & mask) {
        const std::size_t home = home_slot(slots_[here]);
        // Example with 8 slots: hole 2 and here 4. An entry whose home is 3 stays, because moving
        // it to 2 would put it before its home where no probe reaches it. Home 1 moves. When
        // wrapped, with hole 6 and here 1, homes 7, 0 and 1 stay.
        const bool stays = hole <= here ? (hole < home && home <= here) : (hole < home || home <= here);
        if (stays) continue;
        slots_[hole] = slots_[here];
        hole = here;
    }
    // The last position vacated ends the chain of shifts.
    slots_[hole] = kEmpty;
}

void PresentSet::clear() {
    if (count_ == 0) return;
    // `bits_` and the slot capacity are kept, so a recycled region does not regrow.
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    count_ = 0;
}

std::unique_ptr<SapRegion> SapRegion::create(const geometry::Aabb& bounds) {
    auto region = std::make_unique<SapRegion>();
    for (int d = 0; d < 3; ++d) region->axes[d] = SapAxis::create(bounds.mins[d], bounds.maxs[d]);
    return region;
}

void SapRegion::recycle(const geometry::Aabb& bounds) {
    for (int d = 0; d < 3; ++d) axes[d].reset(bounds.mins[d], bounds.maxs[d]);
    update_count = 0;
    // 0 marks a region never re-sorted.
    sorted_at = 0;
    present.clear();
    parent_slot = kNoProxy;
    subregions.clear();
    pending_cleanup = false;
    visit_queued = false;
    // Both counts must already be 0 here, because `present.clear()` above forgot which proxies
    // they stood for.
    if (sub_proper_count != 0) fail_unequal(sub_proper_count, 0);
    if (!to_insert.empty()) fail("assertion failed: old.to_insert.is_empty()");
}

void SapRegion::update(SapProxies& proxies, std::int8_t layer_depth, ReportedPairs& reported) {
    if (update_count > 0) {
        // Boxes set from here on are set after this re-sort's reading.
        const std::uint64_t now = proxies.tick();
        // True only if every still proxy's box was set strictly before the last re-sort. For
        // example, sorted_at 5 with still_set_at 3 gives true, and 5 with 5 gives false. When
        // true, the axes may skip still proxies' boxes.
        const bool still_kept = proxies.still_box_set_at() < sorted_at;
        left_.clear();
        std::size_t removed_sub_proper = 0;
        for (int d = 0; d < 3; ++d) {
            axes[d].update_endpoints(d, proxies, sorted_at, still_kept, reported);
            axes[d].delete_out_of_bounds_proxies(present, proxies, layer_depth, still_kept, left_,
                                                 removed_sub_proper);
        }
        // Only when some proxy left is the sub-proper count lowered and every axis pruned to the
        // proxies still present.
        if (!left_.empty()) {
            sub_proper_count -= removed_sub_proper;
            for (SapAxis& axis : axes) axis.keep_present(present, left_);
        }
        sorted_at = now;
        // A re-queued proxy sets the count to 2 in `queue_proxy`, which gives two successive
        // re-sorts.
        --update_count;
    }

    if (!to_insert.empty()) {
        // Axes 1 and 2 take the new endpoints first. Only the axis-0 merge is handed `reported`,
        // so new pairs are reported from that pass alone.
        axes[1].batch_insert(1, to_insert, proxies, nullptr);
        axes[2].batch_insert(2, to_insert, proxies, nullptr);
        axes[0].batch_insert(0, to_insert, proxies, &reported);
        to_insert.clear();
        // The next update re-sorts, which also reads the just-merged endpoints against boxes that
        // moved meanwhile.
        update_count = 1;
    }
}

}  // namespace corvane::dynamics
