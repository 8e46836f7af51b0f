#pragma once
// The world's memory rule, in one place. What a world is asked to take on (a
// rope's links, the pairs of overlapping boxes its first step will find, the
// mesh triangles its links will lie over once they land, a ledge beneath
// ropes, a run's frames) is accepted only when the memory for it can be had,
// so that a rope that builds also steps and goes on stepping, and a run
// whose frames are accepted records them:
//
//   (links not stepped yet) x kLinkBytes
//     + (overlapping pairs not found yet) x kOverlapPairBytes
//     + (mesh triangles under links' search boxes where they land, not held
//        yet) x kMeshPartBytes
//     + (of those, triangles their own boxes meet) x kMeshContactBytes
//     + (contacts solved now) x kMovedContactBytes
//     + (terrain colliders not stepped yet) x kTerrainColliderBytes
//     + other bytes (the growth of the world's arrays, world_memory.hpp;
//        frames; a mesh's own build, kMeshVertexBytes a vertex)
//   <= what this process can still allocate (platform::available_memory_bytes)
//
// The figures are measured (tests/world/memory_budget_test.cpp checks that
// a stepped world stays within them) and carry a margin of 1.5 for what the
// measurement does not see: the allocator's rounding and the peaks of one
// step's work lists. A change that makes a step keep more per link, per
// pair or per mesh triangle must raise them.
//
// What the rule cannot see: memory that other threads or processes take
// after it looked, a limit it cannot read (a container's, where its cgroup is
// not mounted for the process to read; a virtual machine's; the data
// segment's), links that slide, swing or are dragged onto denser parts of a
// mesh than the one beneath where they were laid or into other ropes, and
// the kernel's overcommit, which lets allocations through and may end the
// process later when the machine runs short.
#include <cstdint>
#include <optional>

namespace corvane::world {

// What one rope link takes once its world has stepped, bytes: its body,
// collider, capsule and joint, their places in the engine's lists, its
// broad-phase proxy, its pairs with its two neighbours and their manifolds,
// the solver's records of it and the copy a step keeps for taking itself
// back. Measured as address space under a lowered limit: 8.7 to 9.0 kB for
// hanging ropes of 20,000 to 300,000 links; with a margin of 1.5.
inline constexpr std::uint64_t kLinkBytes = 14 * 1024;

// What each pair of overlapping boxes beyond a link's neighbours takes,
// bytes: its narrow-phase pair with its manifold and the solver's records of
// them. Measured: 1.2 kB for pairs of a rope's own links heaped on a point,
// 1.8 to 1.9 kB for pairs of links of ropes laid together; with a margin of
// 1.5 on the largest.
inline constexpr std::uint64_t kOverlapPairBytes = 2900;

// What each triangle of a mesh under a link's search box takes beyond the
// link's pair with the mesh, bytes: its contact manifold, without points, in
// a list that grows by doubling, its id and the bound of its distance that
// the mesh keeps. 0.25 to 0.5 kB by the sizes of these records (the
// manifold is 240 bytes); with a margin of 1.5 on the largest.
inline constexpr std::uint64_t kMeshPartBytes = 750;

// What each of those triangles that the link's own box, loosened by the
// prediction distance, meets takes beyond that, bytes: its contact points
// (up to six), their solver contacts and the solver's records of them, and
// the move of those records when a step finds more. Measured as the peak of
// the heap over a world's build and its steps until its links have landed,
// less the same world with the mesh set aside and 0.5 kB for each triangle
// searched: 1.1 to 1.4 kB for ropes lying along slivers and across fans,
// 2.5 to 2.6 kB for folded ropes of 100 and 2,000 links fallen onto the
// centre of a fan of slivers, where most triangles hold five points; with a
// margin of 1.5 on the largest. The side of each terrain surface kept for
// a link that lies on it (terrain/sides.hpp), and its copy, add under 0.2 kB
// more, and each body's pose noted for the terrain's contacts 28 bytes; the
// margins here and on kLinkBytes hold them.
inline constexpr std::uint64_t kMeshContactBytes = 4000;

// What each collider of the terrain (a mesh's, a nose's) takes once the
// first step after its build has entered it, bytes: its broad-phase proxy
// and leaf, its box in the terrain's reach, a nose's place and neighbours
// in the noses' index (nose_index.hpp), and the copy a step keeps for
// taking itself back. Its own build (the collider, the mesh's triangles)
// is paid as it is built. Measured as the heap a step adds over ledges of
// one quad (a mesh and four noses each): 0.96 kB for 10,000 colliders; with
// a margin of 1.5.
inline constexpr std::uint64_t kTerrainColliderBytes = 1440;

// What a ledge or rock face takes at the peak of its build, bytes per vertex
// given: the copies of its vertices, its cut, the records of its triangles
// and edges in the terrain's surfaces, its noses, its collider's mesh with
// the tree over its triangles, and the entry of its colliders in the world
// and in the copy a step keeps. Measured as address space over an add_ledge
// from Python, its list of points converted: 2.9 to 3.0 kB for outlines
// cut into graded triangles (discs, stars and wavy rims of 20,000 and
// 100,000 points, level and upright), 1.0 to 1.2 kB for fans of noisy
// ones, 1.9 kB for one listed from its own rim; as the heap's peak, 2.1 kB
// for the graded, 2.2 kB for quads added 4,000 in a row (the arrays of
// colliders doubling on the way); with a margin of 1.5 on the largest. A
// mesh of n vertices weighs n of these whatever its shape, so that the
// count a refusal names fits any outline thinned to it. Weighed before the mesh
// is planned, so that an outline beyond the memory is refused at once, not
// after seconds of cutting; the first step of its colliders is weighed
// once they are planned (kTerrainColliderBytes).
inline constexpr std::uint64_t kMeshVertexBytes = 4500;

// What a caller holds of each vertex it gives: a Python list of [x, y, z]
// takes about 160 bytes a point (a C array 24). A vertex count named in a
// refusal leaves room for the caller's own copy of that many, so that the
// outline thinned to it can be made and then added.
inline constexpr std::uint64_t kGivenVertexBytes = 200;

// What a step that finds more contacts than the solver had room for takes
// for a while per contact it solved before, bytes: the solver's lists of
// contact records grow by moving into larger ones, the old ones held until
// the move is done. Measured as the peak of the resident memory over such
// steps: 0.47 to 0.63 kB per contact; with a margin of 1.5.
inline constexpr std::uint64_t kMovedContactBytes = 950;

// Engine handles name 32-bit slots, and arenas double their slot count: a
// rope stays within half the slots.
inline constexpr std::uint64_t kLinkSlotLimit = std::uint64_t(1) << 31;

// Pairs of a rope's own links other than neighbours that may overlap when it
// starts: this many per link, or kStartOverlapsFloor in all when that is
// more (a short rope on one point is no burden). Beyond that the rope starts
// bunched, and the first step's pair search would grow with the square of
// its link count.
inline constexpr std::uint64_t kStartOverlapsPerLink = 8;
inline constexpr std::uint64_t kStartOverlapsFloor = 1000;

std::uint64_t start_overlap_bound(std::uint64_t links);

// A count that a refusal names must still be accepted when asked for right
// after, though the caller takes a little memory in between (the refusal's
// own exception and message, a new arena of the allocator): it is the
// largest count that fits in what is available less this share of it.
inline constexpr std::uint64_t kNamedCountReserveShare = 32;

// What the memory rule weighs, in its terms.
struct MemoryNeed {
    std::uint64_t links = 0;
    std::uint64_t pairs = 0;
    std::uint64_t mesh_parts = 0;
    std::uint64_t mesh_contacts = 0;
    std::uint64_t moved_contacts = 0;
    std::uint64_t bytes = 0;

    // Each term times its figure, summed, saturating at 2^64 - 1.
    std::uint64_t total_bytes() const;

    // Term by term, saturating.
    MemoryNeed& operator+=(const MemoryNeed& more);

    friend bool operator==(const MemoryNeed&, const MemoryNeed&) = default;
};

// a + b and count x each, saturating at 2^64 - 1.
std::uint64_t saturating_plus(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_times(std::uint64_t count, std::uint64_t each);

// The rule itself: `need` fits in `available` bytes.
bool fits(const MemoryNeed& need, std::uint64_t available);

// The most items, each needing `each`, that fit in `available` bytes beside
// `held`.
std::uint64_t most_that_fit(const MemoryNeed& each, const MemoryNeed& held, std::uint64_t available);

// What a count named in a refusal may use of `available` bytes.
std::uint64_t named_count_budget(std::uint64_t available);

// How a count weighs: accepted or not, and the bytes it needs (at least
// these when its count stopped early).
struct Weighed {
    bool accepted = false;
    std::uint64_t bytes = 0;
};

// The largest count c in [lo, hi) that `weigh(c)` accepts, given that it
// refuses hi, which needs at least `hi_bytes`: c is accepted and c + 1
// refused. None when it refuses lo too. Each weighing may cost as much as
// building the count, so the next count tried is where the bytes between
// the nearest accepted and refused counts reach `budget`, found in a few
// weighings where the bytes grow about evenly with the count; a step that
// does not halve the range is followed by a halving, so that no more than
// twice as many weighings as halving alone are taken. `weigh` need not
// accept monotonically, though where it does c is the largest it accepts.
template <class Weigh>
std::optional<std::uint64_t> largest_accepted(std::uint64_t lo, std::uint64_t hi, std::uint64_t hi_bytes,
                                              std::uint64_t budget, Weigh&& weigh) {
    if (lo >= hi) return std::nullopt;
    const Weighed first = weigh(lo);
    if (!first.accepted) return std::nullopt;
    std::uint64_t lo_bytes = first.bytes;
    bool halve = false;
    // weigh(lo) accepted and weigh(hi) refused throughout.
    while (hi - lo > 1) {
        std::uint64_t next = lo + (hi - lo) / 2;
        if (!halve && hi_bytes > lo_bytes && budget >= lo_bytes) {
            const double share = static_cast<double>(budget - lo_bytes) / static_cast<double>(hi_bytes - lo_bytes);
            const double step = share * static_cast<double>(hi - lo);
            if (step < 1.0) {
                next = lo + 1;
            } else if (step >= static_cast<double>(hi - lo - 1)) {
                next = hi - 1;
            } else {
                next = lo + static_cast<std::uint64_t>(step);
            }
        }
        const std::uint64_t range = hi - lo;
        const Weighed w = weigh(next);
        if (w.accepted) {
            lo = next;
            lo_bytes = w.bytes;
        } else {
            hi = next;
            hi_bytes = w.bytes;
        }
        halve = !halve && 2 * (hi - lo) > range;
    }
    return lo;
}

}  // namespace corvane::world
