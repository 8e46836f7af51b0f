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

    std::optional<std::uint32_t> find(const CellKey& key) const;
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

    std::size_t home(const CellKey& key) const;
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
