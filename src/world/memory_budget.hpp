#pragma once
// The world's memory rule, in one place. A rope is accepted only when the
// memory its steps need can be had, so that a rope that builds also steps:
//
//   (new links + links not stepped yet) x kLinkBytes
//     + pairs of links overlapping at the start x kOverlapPairBytes
//     + other bytes (a run's frames)
//   <= what this process can still allocate (platform::available_memory_bytes)
//
// The two figures are measured (tests/world/memory_budget_test.cpp checks
// that a stepped world stays within them) and carry a margin for what the
// measurement does not see: the allocator's rounding and the peaks of one
// step's work lists. A change that makes a step keep more per link must
// raise them.
//
// Links that start overlapping links other than their neighbours (a rope
// laid on a point or in a short heap) would make the first step's pair
// search grow with the square of the link count; such a rope is refused by
// the bound below instead.
#include "math/real.hpp"

#include <cstdint>

namespace corvane::world {

// What one rope link takes once its world has stepped, bytes: its body,
// collider, capsule and joint, their places in the engine's lists, its
// broad-phase proxy, its pairs with its two neighbours and their manifolds,
// the solver's records of it and the copy a step keeps for taking itself
// back. Measured as address space under a lowered limit: 8.7 to 9.0 kB for
// hanging ropes of 20,000 to 300,000 links; with a margin of 1.5.
inline constexpr std::uint64_t kLinkBytes = 14 * 1024;

// What each further pair of overlapping links takes, bytes: its narrow-phase
// pair with its manifold and the solver's records of them. Measured: 1.6 kB;
// with a margin of 1.5.
inline constexpr std::uint64_t kOverlapPairBytes = 2400;

// Engine handles name 32-bit slots, and arenas double their slot count: a
// rope stays within half the slots.
inline constexpr std::uint64_t kLinkSlotLimit = std::uint64_t(1) << 31;

// Pairs of links other than neighbours that may overlap when a rope starts:
// this many per link, or kStartOverlapsFloor in all when that is more (a
// short rope on one point is no burden).
inline constexpr std::uint64_t kStartOverlapsPerLink = 8;
inline constexpr std::uint64_t kStartOverlapsFloor = 1000;

std::uint64_t start_overlap_bound(std::uint64_t links);

// How many pairs of links other than neighbours have overlapping boxes when
// `links` links are placed evenly along d, from the first centre to the last,
// each in a box of half extents `half_extents` around its centre. Saturates
// at 2^64 - 1.
std::uint64_t start_overlap_pairs(std::uint64_t links, const Vector3& d, const Vector3& half_extents);

// What the memory rule weighs, in its terms.
struct MemoryNeed {
    std::uint64_t links = 0;
    std::uint64_t pairs = 0;
    std::uint64_t bytes = 0;

    // Each term times its figure, summed, saturating at 2^64 - 1.
    std::uint64_t total_bytes() const;
};

// The rule itself: `need` fits in `available` bytes.
bool fits(const MemoryNeed& need, std::uint64_t available);

// The most items, each needing `each`, that fit in `available` bytes beside
// `held`.
std::uint64_t most_that_fit(const MemoryNeed& each, const MemoryNeed& held, std::uint64_t available);

// The most links a new rope may have, given the links built since the last
// step and the overlapping pairs the new rope starts with.
std::uint64_t rope_link_limit(std::uint64_t unstepped_links, std::uint64_t overlap_pairs);
// The same within `available` bytes.
std::uint64_t rope_link_limit(std::uint64_t unstepped_links, std::uint64_t overlap_pairs, std::uint64_t available);

}  // namespace corvane::world
