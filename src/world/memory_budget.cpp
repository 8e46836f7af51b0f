#include "world/memory_budget.hpp"

#include "platform/memory.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::world {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t times(std::uint64_t count, std::uint64_t each) {
    return each != 0 && count > kSaturated / each ? kSaturated : count * each;
}

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

// Rounding of the links' single-precision positions may bring two boxes a
// little closer than the even spacing says: count them as overlapping a
// little early.
constexpr double kOverlapTolerance = 1e-5;

}  // namespace

std::uint64_t start_overlap_bound(std::uint64_t links) {
    if (links > kSaturated / kStartOverlapsPerLink) return kSaturated;
    return std::max(links * kStartOverlapsPerLink, kStartOverlapsFloor);
}

std::uint64_t start_overlap_pairs(std::uint64_t links, const Vector3& d, const Vector3& half_extents) {
    if (links < 3) return 0;
    const double gaps = static_cast<double>(links - 1);
    // Links k apart overlap when k times the spacing stays within the boxes'
    // width on every axis: k up to `reach`.
    double reach = gaps;
    for (int a = 0; a < 3; ++a) {
        const double step = std::fabs(static_cast<double>(d[a])) / gaps;
        const double width = 2.0 * static_cast<double>(half_extents[a]) * (1.0 + kOverlapTolerance);
        if (step > 0.0) reach = std::min(reach, std::floor(width / step));
    }
    if (reach < 2.0) return 0;
    // Links k = 2 .. reach apart: (links - k) pairs each.
    const double n = static_cast<double>(links);
    const double pairs = (reach - 1.0) * n - (reach * (reach + 1.0) / 2.0 - 1.0);
    return pairs >= 0x1p64 ? kSaturated : static_cast<std::uint64_t>(pairs);
}

std::uint64_t rope_link_limit(std::uint64_t unstepped_links, std::uint64_t overlap_pairs) {
    return rope_link_limit(unstepped_links, overlap_pairs, platform::available_memory_bytes());
}

std::uint64_t rope_link_limit(std::uint64_t unstepped_links, std::uint64_t overlap_pairs, std::uint64_t available) {
    const std::uint64_t links = most_that_fit(MemoryNeed{.links = 1}, MemoryNeed{.pairs = overlap_pairs}, available);
    return std::min(links > unstepped_links ? links - unstepped_links : 0, kLinkSlotLimit);
}

std::uint64_t MemoryNeed::total_bytes() const {
    std::uint64_t total = bytes;
    total = plus(total, times(links, kLinkBytes));
    return plus(total, times(pairs, kOverlapPairBytes));
}

bool fits(const MemoryNeed& need, std::uint64_t available) { return need.total_bytes() <= available; }

std::uint64_t most_that_fit(const MemoryNeed& each, const MemoryNeed& held, std::uint64_t available) {
    const std::uint64_t taken = held.total_bytes();
    const std::uint64_t one = each.total_bytes();
    if (taken >= available) return 0;
    return one == 0 ? kSaturated : (available - taken) / one;
}

}  // namespace corvane::world
