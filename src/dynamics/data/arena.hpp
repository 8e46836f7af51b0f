#pragma once
// A generational arena: values live in slots, named by the slot index and the
// generation stamped at insertion. Free slots are chained into a free list;
// when it runs dry the slot count doubles, so with no removals the slots are
// handed out in index order 0, 1, 2, ...
#include "dynamics/data/arena_index.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::dynamics {

template <class T>
class Arena {
    // The header comes first so that a lookup's checks share a cache line
    // with the start of the value.
    struct Entry {
        std::uint32_t generation = 0;
        // The next free slot while this one is free; U32_MAX ends the list.
        std::uint32_t next_free = kU32Max;
        bool occupied = false;
        // Engaged exactly when occupied.
        std::optional<T> value;
    };

public:
    // What one slot takes, free or occupied.
    static constexpr std::size_t kSlotBytes = sizeof(Entry);

    // max(n, 1) free slots chained in index order.
    explicit Arena(std::size_t n = 0) { reserve(std::max<std::size_t>(n, 1)); }
    static Arena with_capacity(std::size_t n) { return Arena(n); }

    // Appends `additional` free slots, handed out before the older free ones.
    void reserve(std::size_t additional) {
        if (additional == 0) return;
        const std::size_t start = items_.size();
        items_.reserve(start + additional);
        for (std::size_t i = start; i < start + additional; ++i) {
            Entry entry;
            entry.next_free = i + 1 < start + additional ? static_cast<std::uint32_t>(i + 1) : free_list_head_;
            items_.push_back(std::move(entry));
        }
        free_list_head_ = static_cast<std::uint32_t>(start);
    }

    ArenaIndex insert(T value) {
        if (free_list_head_ == kU32Max) reserve(items_.size());
        const std::uint32_t i = free_list_head_;
        if (i >= items_.size()) index_failure(i, items_.size());
        Entry& entry = items_[i];
        if (entry.occupied) fail("corrupt free list");
        free_list_head_ = entry.next_free;
        entry.next_free = kU32Max;
        entry.generation = generation_;
        entry.value.emplace(std::move(value));
        entry.occupied = true;
        ++len_;
        return {i, generation_};
    }

    // Makes this arena equal to `source`, which it may differ from only in
    // the slots of `changed`: those slots are copied and the rest kept. An
    // arena of other slots or another free list is copied whole.
    template <class Handles>
    void assign_changed(const Arena& source, const Handles& changed) {
        if (items_.size() != source.items_.size() || free_list_head_ != source.free_list_head_ ||
            len_ != source.len_ || generation_ != source.generation_) {
            *this = source;
            return;
        }
        for (const ArenaIndex handle : changed) {
            if (handle.index < items_.size()) items_[handle.index] = source.items_[handle.index];
        }
    }

    // The value under `handle`, or null for a slot beyond the end, a free slot
    // or another generation.
    const T* get(ArenaIndex handle) const {
        if (handle.index >= items_.size()) return nullptr;
        const Entry& entry = items_[handle.index];
        if (!entry.occupied || entry.generation != handle.generation) return nullptr;
        return &*entry.value;
    }
    T* get_mut(ArenaIndex handle) { return const_cast<T*>(std::as_const(*this).get(handle)); }

    // Lookups that must succeed.
    const T& operator[](ArenaIndex handle) const {
        const T* value = get(handle);
        if (!value) fail("No element at index");
        return *value;
    }
    T& operator[](ArenaIndex handle) { return const_cast<T&>(std::as_const(*this)[handle]); }

    bool contains(ArenaIndex handle) const { return get(handle) != nullptr; }
    // Occupied slots.
    std::size_t len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    // All slots, free or occupied.
    std::size_t capacity() const { return items_.size(); }
    // The first free slot, none when every slot is taken.
    std::optional<std::uint32_t> free_list_head() const {
        return free_list_head_ == kU32Max ? std::nullopt : std::optional<std::uint32_t>(free_list_head_);
    }

    // The occupied slots in index order, as (handle, value) pairs.
    template <bool Const>
    class Iterator {
        using Items = std::conditional_t<Const, const std::vector<Entry>, std::vector<Entry>>;
        using Ref = std::conditional_t<Const, const T&, T&>;

    public:
        using value_type = std::pair<ArenaIndex, Ref>;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(Items* items, std::size_t i) : items_(items), i_(i) { skip_free(); }
        value_type operator*() const {
            auto& entry = (*items_)[i_];
            return {ArenaIndex{static_cast<std::uint32_t>(i_), entry.generation}, *entry.value};
        }
        Iterator& operator++() {
            ++i_;
            skip_free();
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }

    private:
        void skip_free() {
            while (i_ < items_->size() && !(*items_)[i_].occupied) ++i_;
        }
        Items* items_ = nullptr;
        std::size_t i_ = 0;
    };

    template <bool Const>
    struct Range {
        Iterator<Const> first, last;
        Iterator<Const> begin() const { return first; }
        Iterator<Const> end() const { return last; }
    };

    Range<true> iter() const { return {{&items_, 0}, {&items_, items_.size()}}; }
    Range<false> iter_mut() { return {{&items_, 0}, {&items_, items_.size()}}; }

private:
    std::vector<Entry> items_;
    std::uint32_t free_list_head_ = kU32Max;
    std::size_t len_ = 0;
    // Stamped into every entry at insertion; nothing removes entries, so it
    // stays 0.
    std::uint32_t generation_ = 0;
};

}  // namespace corvane::dynamics
