/*
 * Builds the tree top-down in one recursive pass. rebuild collects every (datum, box) pair from
 * the generator into a proxy list indexed by datum id, pushes the pseudo-root, and hands all ids
 * to build_subtree. build_subtree appends each node before its subtrees, so node ids follow
 * pre-order. Four or fewer ids become one leaf; more ids are split into four parts that are built
 * recursively, and their ids and lane boxes are written back once the calls return.
 */
#pragma once
// Top-down build of the four-wide tree. Included by qbvh.hpp.
#include "geometry/partitioning/qbvh_utils.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

template <QbvhLeafDatum T>
template <QbvhLeafGenerator<T> G>
void Qbvh<T>::rebuild(G&& generator, bool half_split_fallback, Real dilation_factor) {
    // The old nodes and freed ids are dropped here; the proxy list is replaced wholesale further
    // down.
    nodes_.clear();
    free_list_.clear();

    const std::size_t n = generator.count();
    std::vector<std::uint32_t> ids;
    ids.reserve(n);
    std::vector<Aabb> boxes(n, Aabb::new_empty());
    std::vector<Proxy> proxies(n, Proxy::detached());
    generator.for_each([&](const T& datum, const Aabb& box) {
        const std::uint32_t i = Traits::index(datum);
        // Sparse indices (a collider set with holes) grow both lists; the
        // proxies of ids never yielded stay detached.
        if (i >= proxies.size()) {
            proxies.resize(std::size_t{i} + 1, Proxy::detached());
            boxes.resize(std::size_t{i} + 1, Aabb::new_empty());
        }
        proxies[i].data = datum;
        boxes[i] = box;
        ids.push_back(i);
    });
    proxies_ = std::move(proxies);

    nodes_.push_back(qbvh_pseudo_root(Aabb::new_empty()));
    // With the pre-order numbering the real root is node 1.
    root_aabb_ = build_subtree(ids, boxes, 0, 0, dilation_factor, half_split_fallback).second;
    // The pseudo-root is pushed with an empty lane 0 because the root box is known only after the
    // build, so it is patched in here.
    nodes_[0].simd_aabb =
        SimdAabb::from_aabbs({root_aabb_, Aabb::new_empty(), Aabb::new_empty(), Aabb::new_empty()});
}

template <QbvhLeafDatum T>
std::pair<std::uint32_t, Aabb> Qbvh<T>::build_subtree(std::span<std::uint32_t> ids, std::span<const Aabb> boxes,
                                                      std::uint32_t parent, std::uint8_t parent_lane,
                                                      Real dilation_factor, bool half_split_fallback) {
    const auto my_id = static_cast<std::uint32_t>(nodes_.size());
    const Simd4f dilation = Simd4f::splat(dilation_factor);

    // Four or fewer ids fill a single leaf, with lane k holding ids[k]. Unused lanes keep the
    // empty box and kQbvhNone, and zero ids still produce an empty leaf.
    if (ids.size() <= 4) {
        std::array<Aabb, 4> lanes{Aabb::new_empty(), Aabb::new_empty(), Aabb::new_empty(), Aabb::new_empty()};
        QbvhNode leaf;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const std::uint32_t id = ids[k];
            lanes[k] = at(boxes, id);
            leaf.children[k] = id;
            at(proxies_, id).node = {my_id, static_cast<std::uint8_t>(k)};
        }
        leaf.simd_aabb = SimdAabb::from_aabbs(lanes);
        leaf.parent = {parent, parent_lane};
        leaf.flags = QbvhNodeFlags::LEAF;
        // Dilation is applied after the lanes are set, so the box handed back to the parent
        // already includes it.
        leaf.simd_aabb.enlarge_relative(dilation);
        nodes_.push_back(leaf);
        return {my_id, leaf.simd_aabb.enclosing_aabb()};
    }

    const QbvhSplitPlan plan = plan_split(ids, boxes);
    // Pre-order numbering: this node is appended before its four subtrees.
    QbvhNode init;
    init.children = {0, 0, 0, 0};
    init.parent = {parent, parent_lane};
    nodes_.push_back(init);

    const auto parts = split_into_four(ids, boxes, plan.mean, plan.axes, half_split_fallback);
    std::array<std::uint32_t, 4> children{};
    std::array<Aabb, 4> lanes;
    for (std::uint8_t k = 0; k < 4; ++k) {
        // Example: if the split yields parts of 2, 2, 1 and 1 ids below node 1, the four leaves
        // get ids 2, 3, 4 and 5 in lane order.
        std::tie(children[k], lanes[k]) =
            build_subtree(parts[k], boxes, my_id, k, dilation_factor, half_split_fallback);
    }
    // nodes_ may have grown: index again rather than keep a reference.
    QbvhNode& node = nodes_[my_id];
    node.children = children;
    node.simd_aabb = SimdAabb::from_aabbs(lanes);
    node.simd_aabb.enlarge_relative(dilation);
    return {my_id, node.simd_aabb.enclosing_aabb()};
}

}  // namespace corvane::geometry
