#pragma once
// The three walks of the four-wide tree: depth-first on an explicit stack,
// best-first on a priority queue cut at the best result so far, and the
// collection of the leaves that overlap a box. Included by qbvh.hpp.
#include "geometry/partitioning/walk_scratch.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace corvane::geometry {

template <QbvhLeafDatum T>
QbvhLeafData<T> Qbvh<T>::leaf_data(const QbvhNode& node) const {
    // An empty lane (kQbvhNone) is never below the proxy count.
    QbvhLeafData<T> data{};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t child = node.children[k];
        if (child < proxies_.size()) data[k] = &proxies_[child].data;
    }
    return data;
}

template <QbvhLeafDatum T>
template <class Visitor>
bool Qbvh<T>::traverse_depth_first(Visitor&& visitor, std::uint32_t start) const {
    WalkScratch<std::uint32_t> stack;
    return traverse_depth_first_with_stack(visitor, start, stack.list());
}

template <QbvhLeafDatum T>
template <class Visitor>
bool Qbvh<T>::traverse_depth_first_with_stack(Visitor&& visitor, std::uint32_t start,
                                              std::vector<std::uint32_t>& stack) const {
    if (nodes_.empty()) return true;
    stack.clear();
    stack.push_back(start);
    while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        const QbvhNode& node = at(nodes_, id);
        const QbvhLeafData<T> data = node.is_leaf() ? leaf_data(node) : QbvhLeafData<T>{};
        const SimdVisitStatus status = visitor(node.simd_aabb, node.is_leaf() ? &data : nullptr);
        if (status.exit_early) return false;
        if (node.is_leaf()) continue;
        // Pushed in lane order, so the highest set lane is visited first.
        const unsigned bits = status.mask.bits();
        for (unsigned k = 0; k < 4; ++k) {
            const std::uint32_t child = node.children[k];
            if ((bits >> k & 1u) && child < nodes_.size()) stack.push_back(child);
        }
    }
    return true;
}

namespace detail {

// Best-first queue entry. The heap pops the greatest cost first; a NaN cost
// sorts below every number, so the order stays a strict weak ordering and a
// NaN entry leaves last instead of corrupting the heap.
struct QbvhQueueEntry {
    std::uint32_t node;
    Real cost;

    friend bool operator<(const QbvhQueueEntry& a, const QbvhQueueEntry& b) {
        if (std::isnan(a.cost)) return !std::isnan(b.cost);
        if (std::isnan(b.cost)) return false;
        return a.cost < b.cost;
    }
};

}  // namespace detail

template <QbvhLeafDatum T>
template <class Visitor>
auto Qbvh<T>::traverse_best_first(Visitor&& visitor, std::uint32_t start, Real max_cost) const
    -> std::optional<std::pair<QbvhNodeLane, typename std::invoke_result_t<Visitor&, Real, const SimdAabb&,
                                                                           const QbvhLeafData<T>*>::Result>> {
    using R = typename std::invoke_result_t<Visitor&, Real, const SimdAabb&, const QbvhLeafData<T>*>::Result;
    using Found = std::pair<QbvhNodeLane, R>;
    if (nodes_.empty()) return std::nullopt;

    Real best = max_cost;
    std::optional<Found> best_result;
    WalkScratch<detail::QbvhQueueEntry> scratch;
    std::vector<detail::QbvhQueueEntry>& queue = scratch.list();
    // Entries carry negated weights, so the cheapest leaves first. The start
    // entry at half the maximum passes the first test for any positive finite
    // maximum; 0, a negative or an infinite maximum stops at once.
    queue.push_back({start, Real(-0.5) * max_cost});
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end());
        const detail::QbvhQueueEntry entry = queue.back();
        queue.pop_back();
        // Nothing cheaper remains; an unordered comparison does not stop.
        if (-entry.cost >= best) break;

        const QbvhNode& node = at(nodes_, entry.node);
        const QbvhLeafData<T> data = node.is_leaf() ? leaf_data(node) : QbvhLeafData<T>{};
        auto status = visitor(best, node.simd_aabb, node.is_leaf() ? &data : nullptr);
        if (status.exit_early) {
            if (status.final_result) return Found{node.parent, std::move(*status.final_result)};
            return best_result;
        }
        const auto weights = status.weights.lanes();
        for (unsigned k = 0; k < 4; ++k) {
            if (!status.mask.lane(k)) continue;
            const std::uint32_t child = node.children[k];
            if (node.is_leaf()) {
                // Later lanes must beat the best strictly: equal costs keep the lower lane.
                if (weights[k] < best && status.results[k] && child < proxies_.size()) {
                    best_result = Found{proxies_[child].node, std::move(*status.results[k])};
                    best = weights[k];
                }
            } else if (child < nodes_.size()) {
                queue.push_back({child, -weights[k]});
                std::push_heap(queue.begin(), queue.end());
            }
        }
    }
    return best_result;
}

template <QbvhLeafDatum T>
void Qbvh<T>::collect_overlapping_leaves(const Aabb& box, std::vector<T>& out) const {
    if (nodes_.empty()) return;
    const SimdAabb query = SimdAabb::splat(box);
    WalkScratch<std::uint32_t> scratch;
    std::vector<std::uint32_t>& stack = scratch.list();
    stack.push_back(0);
    while (!stack.empty()) {
        const QbvhNode& node = at(nodes_, stack.back());
        stack.pop_back();
        const unsigned bits = node.simd_aabb.intersects(query).bits();
        for (unsigned k = 0; k < 4; ++k) {
            if (!(bits >> k & 1u)) continue;
            const std::uint32_t child = node.children[k];
            if (node.is_leaf()) {
                if (child < proxies_.size()) out.push_back(proxies_[child].data);
            } else if (child < nodes_.size()) {
                stack.push_back(child);
            }
        }
    }
}

}  // namespace corvane::geometry
