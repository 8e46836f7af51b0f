// The memory rule's sums, saturating rather than wrapping, and the largest
// count of anything that fits what the process has free.
#include "world/memory_budget.hpp"

#include <algorithm>
#include <limits>

namespace corvane::world {
namespace {

// Every saturating sum and product stops at this value, so a need too large for 64 bits compares
// as larger than any memory rather than wrapping to a small number.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t times(std::uint64_t count, std::uint64_t each) { return saturating_times(count, each); }
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return saturating_plus(a, b); }

}  // namespace

std::uint64_t saturating_plus(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

std::uint64_t saturating_times(std::uint64_t count, std::uint64_t each) {
    // count > max / each is the exact overflow test; an `each` of 0 gives 0 for any count.
    return each != 0 && count > kSaturated / each ? kSaturated : count * each;
}

std::uint64_t start_overlap_bound(std::uint64_t links) {
    // For example, 50 links give 400 pairs, so the floor of 1000 applies; 200 links give 1600.
    return std::max(times(links, kStartOverlapsPerLink), kStartOverlapsFloor);
}

std::uint64_t MemoryNeed::total_bytes() const {
    std::uint64_t total = bytes;
    total = plus(total, times(links, kLinkBytes));
    total = plus(total, times(pairs, kOverlapPairBytes));
    total = plus(total, times(mesh_parts, kMeshPartBytes));
    total = plus(total, times(mesh_contacts, kMeshContactBytes));
    return plus(total, times(moved_contacts, kMovedContactBytes));
}

MemoryNeed& MemoryNeed::operator+=(const MemoryNeed& more) {
    links = plus(links, more.links);
    pairs = plus(pairs, more.pairs);
    mesh_parts = plus(mesh_parts, more.mesh_parts);
    mesh_contacts = plus(mesh_contacts, more.mesh_contacts);
    moved_contacts = plus(moved_contacts, more.moved_contacts);
    bytes = plus(bytes, more.bytes);
    return *this;
}

bool fits(const MemoryNeed& need, std::uint64_t available) { return need.total_bytes() <= available; }

std::uint64_t most_that_fit(const MemoryNeed& each, const MemoryNeed& held, std::uint64_t available) {
    const std::uint64_t taken = held.total_bytes();
    const std::uint64_t one = each.total_bytes();
    // Nothing fits once the held bytes reach what is available, and this keeps the subtraction
    // below from wrapping.
    if (taken >= available) return 0;
    // An item of 0 bytes fits without bound. For example, 10,000 bytes available, 1,000 held and
    // 3,000 each gives 3.
    return one == 0 ? kSaturated : (available - taken) / one;
}

std::uint64_t named_count_budget(std::uint64_t available) {
    // Keeps back a 32nd: of 3,200 bytes, 100 are held back and 3,100 may be used.
    return available - available / kNamedCountReserveShare;
}

}  // namespace corvane::world
