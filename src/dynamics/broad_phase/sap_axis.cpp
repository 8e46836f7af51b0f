#include "dynamics/broad_phase/sap_axis.hpp"

#include "dynamics/broad_phase/sap_region.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <charconv>

namespace corvane::dynamics {

namespace {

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
    endpoints.clear();
    endpoints.push_back(SapEndpoint::start_sentinel());
    endpoints.push_back(SapEndpoint::end_sentinel());
    scratch.clear();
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
        scratch.push_back({SapEndpoint::start_of(box.mins[dim], id, still), scratch.size()});
        scratch.push_back({SapEndpoint::end_of(box.maxs[dim], id, still), scratch.size()});
    }
    // Stable by value: ties keep their order of arrival. Sorting on (value,
    // arrival) gives the stable order without the buffer a stable sort takes.
    std::sort(scratch.begin(), scratch.end(), [](const auto& a, const auto& b) {
        return a.first.value < b.first.value || (!(b.first.value < a.first.value) && a.second < b.second);
    });

    // Merge from the back: an old endpoint moves up only past a strictly
    // smaller new one, so a new endpoint lands after every old one of equal value.
    std::size_t old_i = endpoints.size() - 1;
    endpoints.resize(endpoints.size() + scratch.size(), SapEndpoint::end_sentinel());
    std::size_t write = endpoints.size() - 1;
    for (std::size_t n = scratch.size(); n > 0; --write) {
        auto& [fresh, position] = scratch[n - 1];
        if (endpoints[old_i].value > fresh.value) {
            endpoints[write] = endpoints[old_i--];
        } else {
            endpoints[write] = fresh;
            position = write;
            --n;
        }
    }

    if (reported == nullptr) return;
    const std::size_t end_sentinel = endpoints.size() - 1;
    for (const auto& [fresh, position] : scratch) {
        if (!fresh.is_start()) continue;
        const std::uint32_t id = fresh.proxy();
        const SapProxy& proxy = proxies[id];
        const geometry::Aabb& box = proxy.aabb();
        for (std::size_t k = position + 1; k < end_sentinel; ++k) {
            const SapEndpoint other = endpoints[k];
            const std::uint32_t v = other.proxy();
            if (v == id) continue;
            const SapProxy& other_proxy = proxies[v];
            const geometry::Aabb& other_box = other_proxy.aabb();
            // A start endpoint equal to the new maximum is not counted (strict).
            const bool on_axis =
                other.is_start() ? other.value < box.maxs[dim] : other_box.mins[dim] <= fresh.value;
            if (on_axis && other_box.intersects(box) && may_pair(proxy, other_proxy)) reported->insert(id, v, true);
        }
    }
}

void SapAxis::update_endpoints(int dim, const SapProxies& proxies, std::uint64_t sorted_at,
                               ReportedPairs& reported) {
    if (endpoints.size() <= 2) return;
    SapEndpoint* const ep = endpoints.data();
    const std::size_t last = endpoints.size() - 1;
    // Read once: nothing here changes the proxy table.
    const SapProxy* const table = proxies.data();
    const std::uint64_t* const set_at = proxies.box_set_times();
    const std::size_t table_size = proxies.size();
    const auto proxy_of = [&](std::uint32_t id) -> const SapProxy& {
        if (id >= table_size) index_failure(id, table_size);
        return table[id];
    };
    // While no still proxy's box was given since the last sort, a still
    // endpoint keeps its value, and the still endpoints keep their order
    // among themselves.
    const bool still_kept = proxies.still_box_set_at() < sorted_at;
    for (std::size_t i = 1; i < last; ++i) {
        SapEndpoint moving = ep[i];
        const std::uint32_t a = moving.proxy();
        if (still_kept && moving.is_still()) {
            if (!(moving.value < ep[i - 1].value)) {
                // Staying put, it is now the largest so far, and the still
                // endpoints after it, up to the next other one, are no
                // smaller: they stay put too.
                while (i + 1 < last && ep[i + 1].is_still()) ++i;
                continue;
            }
        } else {
            if (a >= table_size) index_failure(a, table_size);
            // A box set before the last sort was read then, or when the
            // endpoint was merged in since: its value is the box's.
            if (set_at[a] >= sorted_at) {
                const geometry::Aabb& box = table[a].aabb();
                moving.value = moving.is_start() ? box.mins[dim] : box.maxs[dim];
                ep[i].value = moving.value;
            }
            // Between steps the list stays nearly sorted: most endpoints stay put.
            if (!(moving.value < ep[i - 1].value)) continue;
        }

        const SapProxy& proxy_a = proxy_of(a);
        const geometry::Aabb& box_a = proxy_a.aabb();
        std::size_t j = i;
        while (moving.value < ep[j - 1].value) {
            const SapEndpoint passed = ep[j - 1];
            const std::uint32_t b = passed.proxy();
            if (moving.is_start() && !passed.is_start()) {
                const SapProxy& proxy_b = proxy_of(b);
                if (box_a.intersects(proxy_b.aabb()) && may_pair(proxy_a, proxy_b)) reported.insert(a, b, true);
            } else if (!moving.is_start() && passed.is_start()) {
                const SapProxy& proxy_b = proxy_of(b);
                if (!box_a.intersects(proxy_b.aabb())) {
                    if (a == b) fail("assertion failed: a proxy's box is inverted");
                    if (may_pair(proxy_a, proxy_b)) reported.insert(a, b, false);
                }
            }
            ep[j] = passed;
            --j;
        }
        ep[j] = moving;
    }
}

void SapAxis::delete_out_of_bounds_proxies(PresentSet& present, const SapProxies& proxies,
                                           std::int8_t layer_depth, std::size_t& removed,
                                           std::size_t& removed_sub_proper) const {
    const auto take_out = [&](std::uint32_t id) {
        if (!present.contains(id)) return;
        present.remove(id);
        ++removed;
        if (proxies[id].layer_depth <= layer_depth) ++removed_sub_proper;
    };
    // Ends below the region belong to proxies wholly below it.
    for (std::size_t i = 0; i < endpoints.size() && endpoints[i].value < min_bound; ++i) {
        const SapEndpoint e = endpoints[i];
        if (!e.is_start() && !e.is_sentinel()) take_out(e.proxy());
    }
    // Starts above it belong to proxies wholly above it.
    for (std::size_t i = endpoints.size(); i > 0 && endpoints[i - 1].value > max_bound; --i) {
        const SapEndpoint e = endpoints[i - 1];
        if (e.is_start() && !e.is_sentinel()) take_out(e.proxy());
    }
}

void SapAxis::keep_present(const PresentSet& present) {
    std::erase_if(endpoints,
                  [&](const SapEndpoint& e) { return !e.is_sentinel() && !present.contains(e.proxy()); });
}

}  // namespace corvane::dynamics
