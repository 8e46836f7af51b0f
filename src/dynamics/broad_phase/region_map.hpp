#pragma once
// A layer's regions by cell. Lookups go through an open-addressing hash table
// with a fixed hash; visits run in ascending key order (x, then y, then z)
// from a sorted list brought up to date before each visit. So the order of the
// regions' work is a function of the cells that hold regions, never of
// addresses or of the table's growth.
#include "dynamics/broad_phase/cell_key.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::dynamics {

class RegionMap {
public:
    using Entry = std::pair<CellKey, std::uint32_t>;

    std::optional<std::uint32_t> find(const CellKey& key) const {
        if (last_found_.id != kEmpty && last_found_.key == key) return last_found_.id;
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.id == kEmpty) return std::nullopt;
            if (slot.key == key) {
                last_found_ = slot;
                return slot.id;
            }
        }
    }
    // Stores key -> id, replacing the id of a present key.
    void insert(const CellKey& key, std::uint32_t id);
    void erase(const CellKey& key);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // f(key, id) for every region in key order; f must not change this map.
    template <class F>
    void for_each(F&& f) {
        for (const Entry& entry : ordered()) f(entry.first, entry.second);
    }

    // Every entry in key order.
    const std::vector<Entry>& ordered();

private:
    struct Slot {
        CellKey key;
        std::uint32_t id = kEmpty;
    };
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    // Keys added are merged into the ordered list at the latest once there
    // are more of them than this or than the map holds.
    static constexpr std::size_t kMergeFloor = 64;

    std::size_t home(const CellKey& key) const {
        // A fixed multiplicative hash; its top bits index the table.
        constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = static_cast<std::uint32_t>(key.x);
        h = h * kMix + static_cast<std::uint32_t>(key.y);
        h = h * kMix + static_cast<std::uint32_t>(key.z);
        h *= kMix;
        return static_cast<std::size_t>(h >> shift_);
    }
    void grow();
    void note_added(const Entry& entry);

    std::vector<Slot> slots_;
    int shift_ = 64;
    // The last key found: neighbouring colliders look up the same cells.
    mutable Slot last_found_;
    std::size_t size_ = 0;
    // Sorted as of the last visit; plus the keys inserted since, and whether
    // any key was erased or replaced since.
    std::vector<Entry> ordered_;
    std::vector<Entry> added_;
    bool erased_ = false;
};

}  // namespace corvane::dynamics
