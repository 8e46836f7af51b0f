/*
 * Schedules `passes` passes over the units into slots of up to kJointSlotWidth visits. Each visit
 * depends on the last earlier visit moving each of its bodies, which forms a graph stored as
 * sorted successor runs. The longest chain of rows from each visit ranks a heap of ready visits.
 * Each slot takes the best-ranked ready visits, and only then are their successors released, so
 * visits in one slot share no body.
 */
#include "dynamics/solver/joint_pass_order.hpp"

#include <algorithm>
#include <limits>

namespace corvane::dynamics {
namespace {

// Marks a body that no visit has moved yet.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A ready unit's place in the heap: the longer chain first, then the earlier
// visit.
std::uint64_t ready_key(std::uint64_t chain, std::uint32_t visit) {
    // A max-heap pops the longest chain first. The low half, kNone - visit, is larger for earlier
    // visits: with equal chains, visit 2 outranks visit 7.
    return (chain << 32) | (kNone - visit);
}

std::uint32_t visit_of(std::uint64_t key) { return kNone - std::uint32_t(key); }

}  // namespace

void JointPassOrder::build(std::span<const JointUnit> units, std::size_t passes) {
    slots_.clear();

    // Visit v is unit v % n of pass v / n. Each visit waits on the last
    // earlier visit that moves each of its bodies.
    const std::size_t n = units.size();
    const std::size_t visits = n * passes;
    std::uint32_t body_end = 0;
    // Sizes the last-mover table to the highest body index plus one.
    for (const JointUnit& u : units) {
        for (std::size_t b = 0; b < u.body_count; ++b) body_end = std::max(body_end, u.bodies[b] + 1);
    }
    last_mover_.assign(body_end, kNone);
    waiting_on_.assign(visits, 0);
    successor_start_.assign(visits + 1, 0);
    // Edges as (earlier, later) pairs, sorted into each earlier visit's run
    // of successors.
    std::vector<std::uint64_t>& edges = edges_;
    edges.clear();
    for (std::uint32_t v = 0; v < visits; ++v) {
        const JointUnit& u = units[v % n];
        std::array<std::uint32_t, 8> earlier{};
        std::size_t earlier_count = 0;
        for (std::size_t b = 0; b < u.body_count; ++b) {
            std::uint32_t& last = last_mover_[u.bodies[b]];
            // The check skips a body seen already in this visit, and any earlier visit already
            // counted, so each dependency adds one edge.
            if (last != kNone && last != v &&
                std::find(earlier.begin(), earlier.begin() + earlier_count, last) == earlier.begin() + earlier_count) {
                earlier[earlier_count++] = last;
                edges.push_back((std::uint64_t(last) << 32) | v);
            }
            last = v;
        }
        waiting_on_[v] = std::uint32_t(earlier_count);
    }
    // Sorting puts each earlier visit's successors together. Counting into start[earlier+1] and
    // then prefix-summing gives offsets: for edges (0,2),(0,3),(1,3), the successors of visit 0
    // occupy entries 0 to 1.
    std::sort(edges.begin(), edges.end());
    successors_.resize(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        ++successor_start_[(edges[e] >> 32) + 1];
        successors_[e] = std::uint32_t(edges[e]);
    }
    for (std::size_t v = 0; v < visits; ++v) successor_start_[v + 1] += successor_start_[v];

    // The rows on the longest chain from each visit to the end.
    chain_.assign(visits, 0);
    // Every edge points to a later visit, so walking backwards finds each successor's chain before
    // it is needed.
    for (std::size_t v = visits; v-- > 0;) {
        std::uint64_t after = 0;
        for (std::uint32_t e = successor_start_[v]; e < successor_start_[v + 1]; ++e) {
            after = std::max(after, chain_[successors_[e]]);
        }
        chain_[v] = units[v % n].rows + after;
    }

    std::vector<std::uint64_t>& ready = ready_;
    ready.clear();
    for (std::uint32_t v = 0; v < visits; ++v) {
        if (waiting_on_[v] == 0) ready.push_back(ready_key(chain_[v], v));
    }
    std::make_heap(ready.begin(), ready.end());
    std::array<std::uint32_t, kJointSlotWidth> taken{};
    while (!ready.empty()) {
        JointSlot slot;
        while (slot.count < kJointSlotWidth && !ready.empty()) {
            std::pop_heap(ready.begin(), ready.end());
            const std::uint32_t v = visit_of(ready.back());
            ready.pop_back();
            taken[slot.count] = v;
            slot.units[slot.count++] = std::uint32_t(v % n);
        }
        slots_.push_back(slot);
        // Successors join the heap only after the slot is full, so no visit shares a slot with a
        // visit it waits on.
        for (std::size_t k = 0; k < slot.count; ++k) {
            const std::uint32_t v = taken[k];
            for (std::uint32_t e = successor_start_[v]; e < successor_start_[v + 1]; ++e) {
                const std::uint32_t s = successors_[e];
                if (--waiting_on_[s] == 0) {
                    ready.push_back(ready_key(chain_[s], s));
                    std::push_heap(ready.begin(), ready.end());
                }
            }
        }
    }
}

}  // namespace corvane::dynamics
