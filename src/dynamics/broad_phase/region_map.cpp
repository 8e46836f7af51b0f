#include "dynamics/broad_phase/region_map.hpp"

#include <algorithm>
#include <bit>

namespace corvane::dynamics {

namespace {

bool key_less(const RegionMap::Entry& a, const RegionMap::Entry& b) { return a.first < b.first; }

}  // namespace

void RegionMap::insert(const CellKey& key, std::uint32_t id) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.id == kEmpty) {
            slot = {key, id};
            ++size_;
            note_added({key, id});
            return;
        }
        if (slot.key == key) {
            slot.id = id;
            last_found_.id = kEmpty;
            erased_ = true;
            note_added({key, id});
            return;
        }
    }
}

void RegionMap::erase(const CellKey& key) {
    last_found_.id = kEmpty;
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(key);
    for (;; i = (i + 1) & mask) {
        if (slots_[i].id == kEmpty) return;
        if (slots_[i].key == key) break;
    }
    // Backward shift: pull later members of the probe run into the hole.
    for (std::size_t j = (i + 1) & mask; slots_[j].id != kEmpty; j = (j + 1) & mask) {
        const std::size_t h = home(slots_[j].key);
        // Slot j may move to i when its home does not lie cyclically in (i, j].
        const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
        if (!stays) {
            slots_[i] = slots_[j];
            i = j;
        }
    }
    slots_[i].id = kEmpty;
    --size_;
    erased_ = true;
}

void RegionMap::note_added(const Entry& entry) {
    added_.push_back(entry);
    // Regions come and go where bodies move, while visits in order may be
    // rare: the keys are merged in once they outnumber the map's.
    if (added_.size() > std::max(size_, kMergeFloor)) (void)ordered();
}

void RegionMap::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.id == kEmpty) continue;
        std::size_t i = home(slot.key);
        while (slots_[i].id != kEmpty) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

const std::vector<RegionMap::Entry>& RegionMap::ordered() {
    if (added_.empty() && !erased_) return ordered_;
    std::sort(added_.begin(), added_.end(), key_less);
    const std::size_t old_size = ordered_.size();
    ordered_.insert(ordered_.end(), added_.begin(), added_.end());
    std::inplace_merge(ordered_.begin(), ordered_.begin() + static_cast<std::ptrdiff_t>(old_size), ordered_.end(),
                       key_less);
    added_.clear();
    if (erased_) {
        // Keep one entry per key, and only while the table still maps it so.
        std::size_t out = 0;
        for (std::size_t i = 0; i < ordered_.size(); ++i) {
            const Entry& e = ordered_[i];
            if (out > 0 && ordered_[out - 1].first == e.first) continue;
            if (find(e.first) == e.second) ordered_[out++] = e;
        }
        ordered_.resize(out);
        erased_ = false;
    }
    return ordered_;
}

}  // namespace corvane::dynamics
