#include "dynamics/broad_phase/sap_region.hpp"

#include "platform/failure.hpp"

namespace corvane::dynamics {

void PresentSet::grow_to(std::size_t bits) {
    bits_ = bits;
    words_.resize((bits + 63) / 64, 0);
}

void PresentSet::insert(std::size_t i) {
    if (i >= bits_) index_failure(i, bits_);
    words_[i / 64] |= std::uint64_t{1} << (i % 64);
}

void PresentSet::remove(std::size_t i) {
    if (i >= bits_) index_failure(i, bits_);
    words_[i / 64] &= ~(std::uint64_t{1} << (i % 64));
}

void PresentSet::clear() { std::fill(words_.begin(), words_.end(), 0); }

std::unique_ptr<SapRegion> SapRegion::create(const geometry::Aabb& bounds) {
    auto region = std::make_unique<SapRegion>();
    for (int d = 0; d < 3; ++d) region->axes[d] = SapAxis::create(bounds.mins[d], bounds.maxs[d]);
    return region;
}

void SapRegion::recycle(const geometry::Aabb& bounds) {
    for (int d = 0; d < 3; ++d) axes[d].reset(bounds.mins[d], bounds.maxs[d]);
    update_count = 0;
    present.clear();
    parent_slot = kNoProxy;
    subregions.clear();
    pending_cleanup = false;
    if (sub_proper_count != 0) fail_unequal(sub_proper_count, 0);
    if (!to_insert.empty()) fail("assertion failed: old.to_insert.is_empty()");
}

void SapRegion::update(const SapProxies& proxies, std::int8_t layer_depth, ReportedPairs& reported) {
    if (update_count > 0) {
        std::size_t removed = 0;
        std::size_t removed_sub_proper = 0;
        for (int d = 0; d < 3; ++d) {
            axes[d].update_endpoints(d, proxies, reported);
            axes[d].delete_out_of_bounds_proxies(present, proxies, layer_depth, removed, removed_sub_proper);
        }
        if (removed > 0) {
            sub_proper_count -= removed_sub_proper;
            for (SapAxis& axis : axes) axis.keep_present(present);
        }
        --update_count;
    }

    if (!to_insert.empty()) {
        axes[1].batch_insert(1, to_insert, proxies, nullptr);
        axes[2].batch_insert(2, to_insert, proxies, nullptr);
        axes[0].batch_insert(0, to_insert, proxies, &reported);
        to_insert.clear();
        update_count = 1;
    }
}

}  // namespace corvane::dynamics
