#pragma once
// A side table that follows an arena's handles: a plain list indexed by slot
// index, each entry remembering the generation of the handle it belongs to.
// An entry of generation U32_MAX belongs to no handle.
#include "dynamics/data/arena_index.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::dynamics {

template <class T>
class Coarena {
public:
    struct Entry {
        std::uint32_t generation = kU32Max;
        T value{};
    };

    // The value of `handle`, or null when the slot lies beyond the end or
    // holds another generation.
    const T* get(ArenaIndex handle) const {
        if (handle.index >= data_.size()) return nullptr;
        const Entry& entry = data_[handle.index];
        return entry.generation == handle.generation ? &entry.value : nullptr;
    }
    T* get_mut(ArenaIndex handle) { return const_cast<T*>(std::as_const(*this).get(handle)); }

    // The entry of `handle` for writing; a missing entry or one of another
    // generation starts from `default_value`. Gaps get `default_value` too.
    T& ensure_element_exists(ArenaIndex handle, const T& default_value) {
        grow_to(std::size_t(handle.index) + 1, default_value);
        return claim(handle, default_value);
    }

    // Stores `value` under `handle`; gaps get the zero value.
    void insert(ArenaIndex handle, T value) {
        grow_to(std::size_t(handle.index) + 1, T{});
        Entry& entry = at(data_, handle.index);
        entry.generation = handle.generation;
        entry.value = std::move(value);
    }

    // The entries of two handles for writing, as by `ensure_element_exists`.
    // Two handles of the same slot would alias one entry: refused.
    std::pair<T&, T&> pair_entries(ArenaIndex handle1, ArenaIndex handle2, const T& default_value) {
        if (handle1.index == handle2.index) fail("Cannot index the same object twice.");
        grow_to(std::size_t(std::max(handle1.index, handle2.index)) + 1, default_value);
        T& first = claim(handle1, default_value);
        T& second = claim(handle2, default_value);
        return {first, second};
    }

    // Gives the entry of `handle` back to no handle, holding `value`; returns
    // what it held, or none when the entry is not `handle`'s.
    std::optional<T> remove(ArenaIndex handle, T value) {
        T* current = get_mut(handle);
        if (!current) return std::nullopt;
        std::optional<T> removed(std::move(*current));
        data_[handle.index] = Entry{kU32Max, std::move(value)};
        return removed;
    }

    std::size_t len() const { return data_.size(); }
    const std::vector<Entry>& entries() const { return data_; }

private:
    void grow_to(std::size_t n, const T& fill) {
        if (data_.size() < n) data_.resize(n, Entry{kU32Max, fill});
    }

    T& claim(ArenaIndex handle, const T& default_value) {
        Entry& entry = at(data_, handle.index);
        if (entry.generation != handle.generation) {
            entry.generation = handle.generation;
            entry.value = default_value;
        }
        return entry.value;
    }

    std::vector<Entry> data_;
};

}  // namespace corvane::dynamics
