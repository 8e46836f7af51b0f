/*
 * Keeps nose ends as pairs of a key from key_of and a place, in one vector whose first settled_
 * entries are sorted by key and whose tail holds entries added since. find searches both parts,
 * remove only marks an entry gone, and settle drops marked entries and merges the tail in.
 */
#include "world/terrain/nose_ends.hpp"

#include "world/make_room.hpp"

#include <algorithm>

namespace corvane::world {
namespace {

// Compares keys only, so equal_range in at spans every place stored at one key.
bool key_before(const NoseEnds::Entry& e, const NoseEnds::Entry& f) { return e.first < f.first; }

}  // namespace

void NoseEnds::make_room(std::size_t more) { world::make_room(ends_, more); }

void NoseEnds::add(const Vector3& end, std::uint32_t place) noexcept { ends_.emplace_back(key_of(end), place); }

NoseEnds::Entry* NoseEnds::find(const Vector3& end, std::uint32_t place) noexcept {
    const Entry probe{key_of(end), place};
    const auto first = ends_.begin();
    const auto settled = first + static_cast<std::ptrdiff_t>(settled_);
    // The sorted prefix is binary-searched to the first entry with the key, then walked while the
    // key matches.
    for (auto it = std::lower_bound(first, settled, probe, key_before); it != settled && it->first == probe.first;
         ++it) {
        if (it->second == place) return &*it;
    }
    // The tail is unsorted, so each entry is compared whole.
    for (auto it = settled; it != ends_.end(); ++it) {
        if (*it == probe) return &*it;
    }
    return nullptr;
}

void NoseEnds::remove(const Vector3& end, std::uint32_t place) noexcept {
    if (Entry* e = find(end, place)) {
        // Marked rather than erased, so settled_ stays valid until settle.
        e->second = kGone;
        removed_ = true;
    }
}

void NoseEnds::move(const Vector3& end, std::uint32_t from, std::uint32_t to) noexcept {
    if (Entry* e = find(end, from)) e->second = to;
}

void NoseEnds::settle() noexcept {
    if (removed_) {
        // Removing keeps the order of what stays, settled or not.
        const auto gone = [](const Entry& e) { return e.second == kGone; };
        const auto settled_end = ends_.begin() + static_cast<std::ptrdiff_t>(settled_);
        // Gone entries inside the prefix shrink settled_ by their count: two gone among ten
        // settled leaves eight.
        settled_ -= static_cast<std::size_t>(std::count_if(ends_.begin(), settled_end, gone));
        std::erase_if(ends_, gone);
        removed_ = false;
    }
    const auto settled_end = ends_.begin() + static_cast<std::ptrdiff_t>(settled_);
    std::sort(settled_end, ends_.end(), key_before);
    std::inplace_merge(ends_.begin(), settled_end, ends_.end(), key_before);
    settled_ = ends_.size();
}

// Reads the vector as sorted by key, which holds once settle has run after the last add; entries
// marked gone stay in it until then.
std::span<const NoseEnds::Entry> NoseEnds::at(const Vector3& p) const {
    const Entry probe{key_of(p), 0};
    const auto [first, last] = std::equal_range(ends_.begin(), ends_.end(), probe, key_before);
    return {first, last};
}

}  // namespace corvane::world
