#include "dynamics/broad_phase/sap_axis.hpp"

#include "dynamics/broad_phase/boxes_meet.hpp"
#include "dynamics/broad_phase/sap_region.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <charconv>

namespace corvane::dynamics {

namespace {

// Up to this many proxies leaving a region are compared with its endpoints
// one by one.
constexpr std::size_t kFewLeft = 4;

// Up to this many endpoints arriving at once are sorted by insertion.
constexpr std::size_t kFewArrivals = 16;

// Shortest text that reads back as the same f32, without an exponent ("1" for 1.0).
std::string display(Real x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

[[noreturn]] void fail_bound(const char* corner, Real coordinate, const geometry::Aabb& box,
                             const char* relation, Real bound) {
    fail(std::string("proxy.aabb.") + corner + " " + display(coordinate) + " (in " + box.debug_format() + ") " +
         relation + " " + display(bound));
}

}  // namespace

SapAxis SapAxis::create(Real min_bound, Real max_bound) {
    if (!(min_bound <= max_bound)) fail("assertion failed: min_bound <= max_bound");
    SapAxis axis;
    axis.reset(min_bound, max_bound);
    return axis;
}

void SapAxis::reset(Real min, Real max) {
    endpoints_.clear();
    endpoints_.push_back(SapEndpoint::start_sentinel());
    endpoints_.push_back(SapEndpoint::end_sentinel());
    scratch.clear();
    still_count_ = 0;
    moving_at_.clear();
    forget_moving();
    min_bound = min;
    max_bound = max;
}

void SapAxis::batch_insert(int dim, std::span<const std::uint32_t> ids, const SapProxies& proxies,
                           ReportedPairs* reported) {
    if (ids.empty()) return;

    scratch.clear();
    for (const std::uint32_t id : ids) {
        const geometry::Aabb& box = proxies[id].aabb();
        if (!(box.mins[dim] <= max_bound)) fail_bound("mins", box.mins[dim], box, "<= max_bound", max_bound);
        if (!(box.maxs[dim] >= min_bound)) fail_bound("maxs", box.maxs[dim], box, ">= min_bound", min_bound);
        // Until the merge the position holds the order of arrival.
        const bool still = stays_still(proxies[id]);
        if (still) still_count_ += 2;
        scratch.push_back({SapEndpoint::start_of(box.mins[dim], id, still), scratch.size()});
        scratch.push_back({SapEndpoint::end_of(box.maxs[dim], id, still), scratch.size()});
    }
    // Stable by value: ties keep their order of arrival. Sorting on (value,
    // arrival) gives the stable order without the buffer a stable sort takes.
    const auto before = [](const auto& a, const auto& b) {
        return a.first.value < b.first.value || (!(b.first.value < a.first.value) && a.second < b.second);
    };
    if (scratch.size() <= kFewArrivals) {
        // A proxy or a few come at a time: one pass of insertions.
        for (std::size_t i = 1; i < scratch.size(); ++i) {
            const auto moving = scratch[i];
            std::size_t j = i;
            for (; j > 0 && before(moving, scratch[j - 1]); --j) scratch[j] = scratch[j - 1];
            scratch[j] = moving;
        }
    } else {
        std::sort(scratch.begin(), scratch.end(), before);
    }

    forget_moving();
    // Merge from the back: an old endpoint moves up only past a strictly
    // smaller new one, so a new endpoint lands after every old one of equal value.
    std::size_t old_i = endpoints_.size() - 1;
    endpoints_.resize(endpoints_.size() + scratch.size(), SapEndpoint::end_sentinel());
    std::size_t write = endpoints_.size() - 1;
    for (std::size_t n = scratch.size(); n > 0; --write) {
        auto& [fresh, position] = scratch[n - 1];
        if (endpoints_[old_i].value > fresh.value) {
            endpoints_[write] = endpoints_[old_i--];
        } else {
            endpoints_[write] = fresh;
            position = write;
            --n;
        }
    }

    if (reported == nullptr) return;
    const std::size_t end_sentinel = endpoints_.size() - 1;
    for (const auto& [fresh, position] : scratch) {
        if (!fresh.is_start()) continue;
        const std::uint32_t id = fresh.proxy();
        const SapProxy& proxy = proxies[id];
        const geometry::Aabb& box = proxy.aabb();
        for (std::size_t k = position + 1; k < end_sentinel; ++k) {
            const SapEndpoint other = endpoints_[k];
            const std::uint32_t v = other.proxy();
            if (v == id) continue;
            const SapProxy& other_proxy = proxies[v];
            const geometry::Aabb& other_box = other_proxy.aabb();
            // A start endpoint equal to the new maximum is not counted (strict).
            const bool on_axis =
                other.is_start() ? other.value < box.maxs[dim] : other_box.mins[dim] <= fresh.value;
            if (on_axis && boxes_meet(other_box, box) && may_pair(proxy, other_proxy)) reported->insert(id, v, true);
        }
    }
}

namespace {

// Moves `moving`, the endpoint at `i` with its value as of now, down past the
// larger values before it, reporting a start passing an end of an overlapping
// box (began) and an end passing a start of a box it no longer overlaps
// (ended); returns where it lands.
std::size_t sink(SapEndpoint* ep, std::size_t i, const SapEndpoint moving, const SapProxy* table,
                 std::size_t table_size, ReportedPairs& reported) {
    const auto proxy_of = [&](std::uint32_t id) -> const SapProxy& {
        if (id >= table_size) index_failure(id, table_size);
        return table[id];
    };
    const std::uint32_t a = moving.proxy();
    const SapProxy& proxy_a = proxy_of(a);
    const geometry::Aabb& box_a = proxy_a.aabb();
    std::size_t j = i;
    while (moving.value < ep[j - 1].value) {
        const SapEndpoint passed = ep[j - 1];
        const std::uint32_t b = passed.proxy();
        if (moving.is_start() && !passed.is_start()) {
            const SapProxy& proxy_b = proxy_of(b);
            if (boxes_meet(box_a, proxy_b.aabb()) && may_pair(proxy_a, proxy_b)) reported.insert(a, b, true);
        } else if (!moving.is_start() && passed.is_start()) {
            const SapProxy& proxy_b = proxy_of(b);
            if (!boxes_meet(box_a, proxy_b.aabb())) {
                if (a == b) fail("assertion failed: a proxy's box is inverted");
                if (may_pair(proxy_a, proxy_b)) reported.insert(a, b, false);
            }
        }
        ep[j] = passed;
        --j;
    }
    ep[j] = moving;
    return j;
}

}  // namespace

void SapAxis::update_endpoints(int dim, const SapProxies& proxies, std::uint64_t sorted_at, bool still_kept,
                               ReportedPairs& reported) {
    if (endpoints_.size() <= 2) {
        moving_at_.clear();
        moving_known_ = !moving_many_;
        return;
    }
    if (still_kept && still_count_ > 0) {
        sort_endpoints<true>(dim, proxies, sorted_at, reported);
    } else if (still_count_ == 0) {
        sort_moving_endpoints(dim, proxies, reported);
    } else {
        sort_endpoints<false>(dim, proxies, sorted_at, reported);
    }
}

void SapAxis::sort_moving_endpoints(int dim, const SapProxies& proxies, ReportedPairs& reported) {
    SapEndpoint* const ep = endpoints_.data();
    const std::size_t last = endpoints_.size() - 1;
    const SapProxy* const table = proxies.data();
    const std::size_t table_size = proxies.size();
    for (std::size_t i = 1; i < last; ++i) {
        SapEndpoint moving = ep[i];
        const std::uint32_t a = moving.proxy();
        if (a >= table_size) index_failure(a, table_size);
        const geometry::Aabb& box = table[a].aabb();
        // Picked without a branch: starts and ends alternate unpredictably.
        const Real* const corner[2] = {box.maxs.data(), box.mins.data()};
        moving.value = corner[moving.is_start()][dim];
        ep[i].value = moving.value;
        if (!(moving.value < ep[i - 1].value)) continue;
        sink(ep, i, moving, table, table_size, reported);
    }
    moving_known_ = false;
}

template <bool kStillKept>
void SapAxis::sort_endpoints(int dim, const SapProxies& proxies, std::uint64_t sorted_at, ReportedPairs& reported) {
    SapEndpoint* const ep = endpoints_.data();
    const std::size_t last = endpoints_.size() - 1;
    // Read once: nothing here changes the proxy table.
    const SapProxy* const table = proxies.data();
    const std::uint64_t* const set_at = proxies.box_set_times();
    const std::size_t table_size = proxies.size();
    // While no still proxy's box was given since the last sort, a still
    // endpoint keeps its value, and the still endpoints keep their order
    // among themselves. The positions of the others, as they were before this
    // sort, lead past the still ones; those this sort leaves them at are
    // kept for the next one, ascending. A sort after still boxes were given
    // keeps none: such sorts tend to follow one another.
    const bool skip_still = kStillKept && moving_known_;
    const bool track = kStillKept && !moving_many_;
    const std::vector<std::uint32_t>& before = moving_at_;
    std::size_t next_moving = 0;
    std::vector<std::uint32_t>& after = moving_scratch_;
    after.clear();
    for (std::size_t i = 1; i < last; ++i) {
        SapEndpoint moving = ep[i];
        if (kStillKept && moving.is_still()) {
            if (!(moving.value < ep[i - 1].value)) {
                // Staying put, it is now the largest so far, and the still
                // endpoints after it, up to the next other one, are no
                // smaller: they stay put too. Beyond `i` nothing has moved yet.
                if (skip_still) {
                    while (next_moving < before.size() && before[next_moving] <= i) ++next_moving;
                    i = (next_moving < before.size() ? before[next_moving] : last) - 1;
                } else {
                    while (i + 1 < last && ep[i + 1].is_still()) ++i;
                }
                continue;
            }
        } else {
            const std::uint32_t a = moving.proxy();
            if (a >= table_size) index_failure(a, table_size);
            // A box set before the last sort was read then, or when the
            // endpoint was merged in since: its value is the box's. After
            // still boxes were given, as when all boxes move by hand, every
            // box is read, as cheap as asking when it was given.
            if (!kStillKept || set_at[a] >= sorted_at) {
                const geometry::Aabb& box = table[a].aabb();
                moving.value = moving.is_start() ? box.mins[dim] : box.maxs[dim];
                ep[i].value = moving.value;
            }
            // Between steps the list stays nearly sorted: most endpoints stay put.
            if (!(moving.value < ep[i - 1].value)) {
                if (track && !moving.is_still()) after.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
        }

        const std::size_t j = sink(ep, i, moving, table, table_size, reported);
        if (!track) continue;
        // The others passed moved up one place; this one, if not still, takes
        // its place below them.
        std::size_t k = after.size();
        while (k > 0 && after[k - 1] >= j) {
            ++after[k - 1];
            --k;
        }
        if (!moving.is_still()) {
            after.insert(after.begin() + static_cast<std::ptrdiff_t>(k), static_cast<std::uint32_t>(j));
        }
    }
    if (track) {
        std::swap(moving_at_, moving_scratch_);
        moving_many_ = 2 * moving_at_.size() > last - 1;
    }
    moving_known_ = track && !moving_many_;
}

void SapAxis::delete_out_of_bounds_proxies(PresentSet& present, const SapProxies& proxies,
                                           std::int8_t layer_depth, bool still_kept, std::vector<std::uint32_t>& left,
                                           std::size_t& removed_sub_proper) const {
    const auto take_out = [&](std::uint32_t id) {
        if (!present.contains(id)) return;
        present.remove(id);
        left.push_back(id);
        if (proxies[id].layer_depth <= layer_depth) ++removed_sub_proper;
    };
    if (still_kept && moving_known_) {
        // The same proxies in the same order as below: the still ones are
        // never out of bounds here.
        for (std::size_t k = 0; k < moving_at_.size() && endpoints_[moving_at_[k]].value < min_bound; ++k) {
            const SapEndpoint e = endpoints_[moving_at_[k]];
            if (!e.is_start()) take_out(e.proxy());
        }
        for (std::size_t k = moving_at_.size(); k > 0 && endpoints_[moving_at_[k - 1]].value > max_bound; --k) {
            const SapEndpoint e = endpoints_[moving_at_[k - 1]];
            if (e.is_start()) take_out(e.proxy());
        }
        return;
    }
    // Ends below the region belong to proxies wholly below it; the
    // sentinels, below and above every bound, are passed over.
    const std::size_t end_sentinel = endpoints_.size() - 1;
    for (std::size_t i = 1; i < end_sentinel && endpoints_[i].value < min_bound; ++i) {
        const SapEndpoint e = endpoints_[i];
        if (!e.is_start()) take_out(e.proxy());
    }
    // Starts above it belong to proxies wholly above it.
    for (std::size_t i = end_sentinel; i > 1 && endpoints_[i - 1].value > max_bound; --i) {
        const SapEndpoint e = endpoints_[i - 1];
        if (e.is_start()) take_out(e.proxy());
    }
}

void SapAxis::keep_present(const PresentSet& present, std::span<const std::uint32_t> left) {
    // A proxy or two leave at a time: comparing with them is cheaper than a
    // lookup, and the list is closed up without a branch per endpoint.
    if (left.size() <= kFewLeft) {
        const std::size_t last = endpoints_.size() - 1;
        std::size_t out = 1;
        for (std::size_t i = 1; i < last; ++i) {
            const SapEndpoint e = endpoints_[i];
            bool drop = false;
            for (const std::uint32_t id : left) drop |= e.proxy() == id;
            endpoints_[out] = e;
            out += drop ? 0 : 1;
            still_count_ -= drop && e.is_still() ? 1 : 0;
        }
        endpoints_[out++] = endpoints_[last];
        if (out != endpoints_.size()) {
            endpoints_.resize(out);
            forget_moving();
        }
    } else {
        erase_endpoints_if([&](const SapEndpoint& e) { return !present.contains(e.proxy()); });
    }
}

}  // namespace corvane::dynamics
