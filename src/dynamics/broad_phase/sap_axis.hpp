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

    // Re-reads the endpoints' values from their boxes and insertion-sorts
    // them, reporting a start passing an end of an overlapping box (began) and
    // an end passing a start of a box it no longer overlaps (ended). Every
    // endpoint's value was read from its box before `sorted_at`, a time of the
    // table's clock. With `still_kept` (no still proxy's box given since) and
    // still endpoints in the list, only the boxes given since are read, and
    // the still endpoints are passed over by way of the others' positions;
    // the order and the pairs are those of reading every box.
    void update_endpoints(int dim, const SapProxies& proxies, std::uint64_t sorted_at, bool still_kept,
                          ReportedPairs& reported);

    // Right after `update_endpoints`: takes out of `present` the proxies lying
    // wholly below or above the region on this axis; appends them to `left`,
    // and counts those among them of a depth at most `layer_depth`
    // (sub-proper). With `still_kept` as given there, only the endpoints
    // other than still ones are looked at: a still proxy out of bounds left
    // at an earlier sort, and one merged in since lies within them.
    void delete_out_of_bounds_proxies(PresentSet& present, const SapProxies& proxies, std::int8_t layer_depth,
                                      bool still_kept, std::vector<std::uint32_t>& left,
                                      std::size_t& removed_sub_proper) const;

    // Drops the endpoints of proxies no longer in `present`, keeping the
    // sentinels: those of `left`, when every other endpoint's proxy is in
    // `present`.
    void keep_present(const PresentSet& present, std::span<const std::uint32_t> left);
    // Drops the endpoints for which `drop` is true; it is never asked about a sentinel.
    template <class Pred>
    void erase_endpoints_if(Pred&& drop) {
        const std::size_t before = endpoints_.size();
        std::erase_if(endpoints_, [&](const SapEndpoint& e) {
            if (e.is_sentinel() || !drop(e)) return false;
            if (e.is_still()) --still_count_;
            return true;
        });
        if (endpoints_.size() != before) forget_moving();
    }

    // Sorted by value, between the two sentinels.
    const std::vector<SapEndpoint>& endpoints() const { return endpoints_; }

private:
    // The insertion sort of `update_endpoints`.
    template <bool kStillKept>
    void sort_endpoints(int dim, const SapProxies& proxies, std::uint64_t sorted_at, ReportedPairs& reported);
    // The same for a list without still endpoints: every box read.
    void sort_moving_endpoints(int dim, const SapProxies& proxies, ReportedPairs& reported);
    // The list's make-up changed: what was known of its still endpoints is not.
    void forget_moving() {
        moving_known_ = false;
        moving_many_ = false;
    }

    std::vector<SapEndpoint> endpoints_;
    // How many of them carry the still bit. With none, a sort reads every
    // box, as cheap as asking when each was given, and keeps no positions.
    std::size_t still_count_ = 0;
    // While `moving_known_`: the positions, ascending, of the endpoints
    // without the still bit, the sentinels left out. Every change of the
    // list but a sort drops the knowledge; a sort brings it back, unless they
    // are most of the list (`moving_many_`): then keeping their positions
    // would cost more than the scan over the few still ones it saves.
    std::vector<std::uint32_t> moving_at_;
    std::vector<std::uint32_t> moving_scratch_;
    bool moving_known_ = false;
    bool moving_many_ = false;
};

}  // namespace corvane::dynamics
