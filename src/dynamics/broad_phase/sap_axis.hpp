#pragma once
// One axis of a region: the sorted list of box endpoints between two sentinels.
#include "dynamics/broad_phase/reported_pairs.hpp"
#include "dynamics/broad_phase/sap_proxy.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace corvane::dynamics {

class PresentSet;

// A box coordinate on one axis: the low 30 bits of `packed` name the proxy,
// the top bit marks a start (minimum) endpoint and the next one an endpoint
// of a proxy that stays still (`stays_still`).
struct SapEndpoint {
    static constexpr std::uint32_t kStartBit = 0x80000000u;
    static constexpr std::uint32_t kStillBit = 0x40000000u;
    static constexpr std::uint32_t kIdMask = 0x3FFFFFFFu;
    // The proxy id of both sentinels; never a real proxy (see kMaxProxies).
    static constexpr std::uint32_t kSentinelId = kIdMask;

    Real value = 0;
    std::uint32_t packed = 0;

    static SapEndpoint start_of(Real value, std::uint32_t id, bool still) {
        return {value, id | kStartBit | (still ? kStillBit : 0u)};
    }
    static SapEndpoint end_of(Real value, std::uint32_t id, bool still) {
        return {value, id | (still ? kStillBit : 0u)};
    }
    static SapEndpoint start_sentinel() { return {-kMaxReal, 0xFFFFFFFFu}; }
    static SapEndpoint end_sentinel() { return {kMaxReal, 0x7FFFFFFFu}; }

    bool is_start() const { return (packed & kStartBit) != 0; }
    bool is_still() const { return (packed & kStillBit) != 0; }
    std::uint32_t proxy() const { return packed & kIdMask; }
    bool is_sentinel() const { return proxy() == kSentinelId; }
};

struct SapAxis {
    std::vector<SapEndpoint> endpoints;
    // Batch insertion's new endpoints with their final positions.
    std::vector<std::pair<SapEndpoint, std::size_t>> scratch;
    Real min_bound = 0;
    Real max_bound = 0;

    // Stops with "assertion failed: min_bound <= max_bound" on inverted bounds.
    static SapAxis create(Real min_bound, Real max_bound);
    // Back to the two sentinels with new bounds, keeping the lists' storage.
    void reset(Real min_bound, Real max_bound);

    // Merges the endpoints of `ids` into the sorted list. With `reported`,
    // every new proxy's start scans the endpoints after it and reports the
    // pairs that overlap in 3-D. A start equal to an old end lands after it
    // and misses that proxy; the next crossing of the two reports it.
    void batch_insert(int dim, std::span<const std::uint32_t> ids, const SapProxies& proxies,
                      ReportedPairs* reported);

    // Re-reads the endpoints of the boxes set at or after `sorted_at` (a time
    // of the table's clock, before which every endpoint's value was read from
    // its box) and insertion-sorts every endpoint, reporting a start passing
    // an end of an overlapping box (began) and an end passing a start of a
    // box it no longer overlaps (ended).
    void update_endpoints(int dim, const SapProxies& proxies, std::uint64_t sorted_at, ReportedPairs& reported);

    // Takes out of `present` the proxies lying wholly below or above the
    // region on this axis; counts them, and those among them of a depth at
    // most `layer_depth` (sub-proper).
    void delete_out_of_bounds_proxies(PresentSet& present, const SapProxies& proxies, std::int8_t layer_depth,
                                      std::size_t& removed, std::size_t& removed_sub_proper) const;

    // Drops the endpoints of proxies no longer in `present`, keeping the sentinels.
    void keep_present(const PresentSet& present);
};

}  // namespace corvane::dynamics
