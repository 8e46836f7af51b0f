/*
 * Keeps the tree current between full builds. remove and insert_or_mark_dirty change leaf lanes
 * and queue the touched leaf in dirty_nodes_, with the DIRTY flag preventing duplicates. refit
 * recomputes the queued boxes and climbs through parents one level per pass, flagging each
 * replaced node CHANGED. rebalance sets the still-queued data aside and frees every node near the
 * root or flagged CHANGED. It rebuilds that upper part over leaf data and kept subtrees through
 * rebalance_build, which reuses the freed ids via take_node, then requeues the leaves that now
 * hold the set-aside data.
 */
#pragma once
// Incremental update of the four-wide tree: removal, insertion or marking,
// bottom-up refit of the marked nodes and rebalancing of the upper tree.
// Included by qbvh.hpp.
#include "geometry/partitioning/qbvh_utils.hpp"
#include "platform/failure.hpp"

#include <numeric>

namespace corvane::geometry {

template <QbvhLeafDatum T>
void Qbvh<T>::mark_leaf_dirty(std::uint32_t leaf) {
    QbvhNode& node = at(nodes_, leaf);
    if (node.is_dirty()) return;
    node.flags |= QbvhNodeFlags::DIRTY;
    dirty_nodes_.push_back(leaf);
}

template <QbvhLeafDatum T>
void Qbvh<T>::remove(std::uint32_t index) {
    // Unknown ids and detached proxies (node index kQbvhNone) are ignored, so removing the same id
    // twice does nothing.
    if (index >= proxies_.size()) return;
    const QbvhNodeLane place = proxies_[index].node;
    if (place.index >= nodes_.size()) return;
    // A lane above 3 cannot address one of the four children, so it goes to index_failure instead
    // of being written.
    if (place.lane > 3) index_failure(place.lane, 4);
    // The lane's box stays until refit: with no datum it is never offered.
    nodes_[place.index].children[place.lane] = kQbvhNone;
    // Queues the leaf so the next refit rereads its lanes.
    mark_leaf_dirty(place.index);
    proxies_[index] = Proxy::detached();
}

template <QbvhLeafDatum T>
void Qbvh<T>::insert_or_mark_dirty(std::uint32_t index, const T& datum) {
    // An empty tree gets the pseudo-root plus an empty leaf numbered 1 in its lane 0, so the
    // search below always finds a place.
    if (nodes_.empty()) {
        nodes_.push_back(qbvh_pseudo_root(Aabb::new_empty()));
        nodes_.push_back(qbvh_empty_leaf(0, 0));
    }
    if (index >= proxies_.size()) proxies_.resize(std::size_t{index} + 1, Proxy::detached());
    proxies_[index].data = datum;
    // An attached datum stays where it is; queuing its leaf makes the next refit read its new box.
    if (!proxies_[index].is_detached()) {
        mark_leaf_dirty(proxies_[index].node.index);
        return;
    }

    // The first root lane that is free or a leaf with room takes the datum.
    for (std::uint8_t k = 0; k < 4; ++k) {
        // A free root lane gets a new empty leaf, while an internal child is skipped, so this path
        // only places a datum in a leaf directly under the root.
        std::uint32_t child = nodes_[0].children[k];
        if (child == kQbvhNone) {
            child = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(qbvh_empty_leaf(0, k));
            nodes_[0].children[k] = child;
        }
        QbvhNode& node = at(nodes_, child);
        if (!node.is_leaf()) continue;
        for (std::uint8_t b = 0; b < 4; ++b) {
            if (node.children[b] != kQbvhNone) continue;
            node.children[b] = index;
            proxies_[index].node = {child, b};
            mark_leaf_dirty(child);
            return;
        }
    }

    // All four root lanes are full: the root's content moves one level down
    // and the datum starts a new leaf beside it.
    const auto moved = static_cast<std::uint32_t>(nodes_.size());
    QbvhNode content = nodes_[0];
    content.parent = {0, 0};
    nodes_.push_back(content);
    for (const std::uint32_t child : content.children) {
        if (child < nodes_.size()) nodes_[child].parent.index = moved;
    }
    const auto leaf = static_cast<std::uint32_t>(nodes_.size());
    QbvhNode fresh = qbvh_empty_leaf(0, 1, QbvhNodeFlags::DIRTY);
    fresh.children[0] = index;
    nodes_.push_back(fresh);
    // The fresh leaf is created with DIRTY already set, so it is queued by hand; mark_leaf_dirty
    // would see the flag and return without queuing.
    dirty_nodes_.push_back(leaf);
    proxies_[index].node = {leaf, 0};

    // Root lane 0 must cover everything the moved node covers, or the data of
    // the old lanes 1 to 3 would drop out of every walk until the next refit.
    const std::array<Aabb, 4> root_lanes{content.simd_aabb.enclosing_aabb(), Aabb::new_empty(),
                                         Aabb::new_empty(), Aabb::new_empty()};
    nodes_[0].simd_aabb = SimdAabb::from_aabbs(root_lanes);
    // Lane 1 keeps the empty box until refit processes the fresh leaf and then its parent, node 0.
    nodes_[0].children = {moved, leaf, kQbvhNone, kQbvhNone};
}

template <QbvhLeafDatum T>
template <class BoxSource>
std::uint32_t Qbvh<T>::refit(Real margin, QbvhUpdateBuffers& buffers, BoxSource&& box_of) {
    buffers.clear();
    if (dirty_nodes_.empty()) return 0;
    const Simd4f loosening = Simd4f::splat(margin);
    std::uint32_t changed = 0;
    bool first_pass = true;
    // Each pass refits the current queue and gathers the parents in next_dirty, so a level runs
    // only after all its queued children. Example: a changed leaf 7 under node 3 under root 1
    // gives passes over {7}, {3}, {1} and {0}. Node 0's parent is kQbvhNone, so the loop ends and
    // 4 is returned.
    while (!dirty_nodes_.empty()) {
        for (std::size_t i = dirty_nodes_.size(); i-- > 0;) {
            const std::uint32_t id = dirty_nodes_[i];
            if (id >= nodes_.size()) continue;
            std::array<Aabb, 4> lanes;
            const QbvhNode& current = nodes_[id];
            for (std::size_t k = 0; k < 4; ++k) {
                const std::uint32_t child = current.children[k];
                if (current.is_leaf()) {
                    // A leaf's lanes come from box_of applied to the proxy data, and an internal
                    // node's lanes from each child's stored boxes. Empty lanes read as the empty
                    // box.
                    lanes[k] = child < proxies_.size() ? Aabb(box_of(proxies_[child].data)) : Aabb::new_empty();
                } else {
                    lanes[k] = child < nodes_.size() ? nodes_[child].simd_aabb.enclosing_aabb() : Aabb::new_empty();
                }
            }
            const SimdAabb fresh = SimdAabb::from_aabbs(lanes);

            QbvhNode& node = nodes_[id];
            node.flags &= static_cast<std::uint8_t>(~QbvhNodeFlags::DIRTY);
            // A leaf whose data stayed inside its boxes ends the refit there.
            if (first_pass && node.simd_aabb.contains(fresh).all()) continue;

            // From the second pass on there is no containment test, so every queued ancestor takes
            // the fresh boxes and passes the change upward.
            node.flags |= QbvhNodeFlags::CHANGED;
            node.simd_aabb = fresh;
            // Loosening by margin leaves slack, so small later moves can pass the first-pass
            // containment test and stop at the leaf.
            node.simd_aabb.loosen(loosening);
            ++changed;
            const std::uint32_t parent = node.parent.index;
            if (parent < nodes_.size() && !nodes_[parent].is_dirty()) {
                nodes_[parent].flags |= QbvhNodeFlags::DIRTY;
                buffers.next_dirty.push_back(parent);
            }
        }
        dirty_nodes_.clear();
        std::swap(dirty_nodes_, buffers.next_dirty);
        first_pass = false;
    }
    return changed;
}

template <QbvhLeafDatum T>
std::vector<std::uint32_t> Qbvh<T>::take_pending_data() {
    // Data in leaves that still wait for a refit: their lane boxes are stale,
    // so whatever leaf holds them after a rebalance must be refit again.
    std::vector<std::uint32_t> pending;
    // Entries that are out of range or no longer flagged are skipped. Internal nodes are only
    // unflagged, and the whole queue is dropped because rebalance is about to free the ids it
    // names.
    for (const std::uint32_t id : dirty_nodes_) {
        if (id >= nodes_.size() || !nodes_[id].is_dirty()) continue;
        QbvhNode& node = nodes_[id];
        node.flags &= static_cast<std::uint8_t>(~QbvhNodeFlags::DIRTY);
        if (!node.is_leaf()) continue;
        for (const std::uint32_t child : node.children) {
            if (child < proxies_.size()) pending.push_back(child);
        }
    }
    dirty_nodes_.clear();
    return pending;
}

template <QbvhLeafDatum T>
std::uint32_t Qbvh<T>::take_node(const QbvhNode& init) {
    // Ids freed by rebalance are reused first, so a rebalanced tree mostly lands in the ids of the
    // nodes it reopened.
    if (!free_list_.empty()) {
        const std::uint32_t id = free_list_.back();
        free_list_.pop_back();
        at(nodes_, id) = init;
        return id;
    }
    nodes_.push_back(init);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

template <QbvhLeafDatum T>
std::vector<std::pair<T, Aabb>> Qbvh<T>::collect_leaf_lanes() const {
    std::vector<std::pair<T, Aabb>> lanes;
    lanes.reserve(4);
    for (const Proxy& proxy : proxies_) {
        if (proxy.node.index < nodes_.size()) {
            // The box is the lane as stored in the leaf, margin or dilation included; detached
            // proxies are skipped.
            lanes.emplace_back(proxy.data, nodes_[proxy.node.index].simd_aabb.extract_lane(proxy.node.lane));
        }
    }
    return lanes;
}

namespace detail {

// A recorded list of (datum, box) pairs as a build source.
template <class T>
struct QbvhPairSource {
    const std::vector<std::pair<T, Aabb>>& pairs;

    std::size_t count() const { return pairs.size(); }
    template <class F>
    void for_each(F&& sink) const {
        for (const auto& [datum, box] : pairs) sink(datum, box);
    }
};

}  // namespace detail

template <QbvhLeafDatum T>
void Qbvh<T>::rebuild_from_leaf_lanes() {
    // The lanes must be read before the nodes are cleared, since their boxes come from the nodes;
    // rebuild then re-creates the proxy list from them.
    const std::vector<std::pair<T, Aabb>> lanes = collect_leaf_lanes();
    nodes_.clear();
    free_list_.clear();
    proxies_.clear();
    rebuild(detail::QbvhPairSource<T>{lanes}, true, Real(0));
}

template <QbvhLeafDatum T>
void Qbvh<T>::rebalance(Real margin, QbvhUpdateBuffers& buffers) {
    if (nodes_.empty()) return;
    buffers.clear();
    // Queued data are set aside first because the walk below frees the leaves that held them,
    // which would leave the queue naming freed ids.
    const std::vector<std::uint32_t> pending = take_pending_data();

    auto& stack = buffers.stack;
    for (const std::uint32_t child : nodes_[0].children) {
        if (child < nodes_.size()) stack.emplace_back(child, 1);
    }
    bool too_deep = false;
    while (!stack.empty()) {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        // A walk deeper than kMaxRebalanceDepth abandons the partial item lists and falls back to
        // a full rebuild from the leaf lanes.
        if (depth > kMaxRebalanceDepth) {
            too_deep = true;
            break;
        }
        const QbvhNode& node = at(nodes_, id);
        if (node.is_leaf()) {
            // Every leaf the walk reaches is dissolved: its id is freed and each datum becomes an
            // item carrying the leaf's stored lane box.
            free_list_.push_back(id);
            for (std::size_t k = 0; k < 4; ++k) {
                if (node.children[k] >= proxies_.size()) continue;
                buffers.item_ids.push_back(node.children[k]);
                buffers.item_is_leaf.push_back(true);
                buffers.item_boxes.push_back(node.simd_aabb.extract_lane(k));
            }
        } else if (depth < kReopenedDepth || node.is_changed()) {
            // Example: with kReopenedDepth at 5, internal nodes at depths 1 to 4 are always
            // reopened. Deeper ones are reopened only when refit flagged them CHANGED; otherwise
            // each survives as a single item.
            free_list_.push_back(id);
            for (const std::uint32_t child : node.children) {
                if (child < nodes_.size()) stack.emplace_back(child, static_cast<std::uint8_t>(depth + 1));
            }
        } else {
            // Deeper unchanged subtrees are kept whole as single items.
            buffers.item_ids.push_back(id);
            buffers.item_is_leaf.push_back(false);
            buffers.item_boxes.push_back(node.simd_aabb.enclosing_aabb());
        }
    }

    if (too_deep) {
        buffers.clear();
        // rebuild clears free_list_, so the ids pushed during the aborted walk are dropped.
        rebuild_from_leaf_lanes();
    } else {
        auto& indices = buffers.item_indices;
        indices.resize(buffers.item_ids.size());
        std::iota(indices.begin(), indices.end(), std::uint32_t{0});
        const auto [root, box] = rebalance_build(indices, buffers, 0, 0, margin);
        root_aabb_ = box;
        // With no items, root is kQbvhNone and the pseudo-root's lane 0 stays empty.
        nodes_[0] = qbvh_pseudo_root(box, root);
    }
    // Each set-aside datum's current leaf, whether new or inside a kept subtree, is queued again
    // because its lane box may be stale.
    for (const std::uint32_t datum : pending) mark_leaf_dirty(proxies_[datum].node.index);
}

template <QbvhLeafDatum T>
std::pair<std::uint32_t, Aabb> Qbvh<T>::rebalance_build(std::span<std::uint32_t> item_indices,
                                                        QbvhUpdateBuffers& buffers, std::uint32_t parent,
                                                        std::uint8_t parent_lane, Real margin) {
    const std::size_t n = item_indices.size();
    // An empty part yields an empty lane in the parent.
    if (n == 0) return {kQbvhNone, Aabb::new_empty()};

    // Five or more items are split as in the full build, but the half-split fallback is always on
    // and lanes are loosened by margin rather than dilated.
    if (n >= 5) {
        const QbvhSplitPlan plan = plan_split(item_indices, buffers.item_boxes);
        QbvhNode init;
        init.children = {0, 0, 0, 0};
        init.parent = {parent, parent_lane};
        const std::uint32_t id = take_node(init);
        const auto parts = split_into_four(item_indices, buffers.item_boxes, plan.mean, plan.axes, true);
        std::array<std::uint32_t, 4> children{};
        std::array<Aabb, 4> lanes;
        for (std::uint8_t k = 0; k < 4; ++k) {
            std::tie(children[k], lanes[k]) = rebalance_build(parts[k], buffers, id, k, margin);
        }
        QbvhNode& node = nodes_[id];
        node.children = children;
        node.simd_aabb = SimdAabb::from_aabbs(lanes);
        node.simd_aabb.loosen(Simd4f::splat(margin));
        return {id, node.simd_aabb.enclosing_aabb()};
    }

    // One to four items keep their positions as lanes: data go into a leaf,
    // kept subtrees into an internal node that also takes the leaf.
    bool any_subtree = false;
    bool any_datum = false;
    for (const std::uint32_t item : item_indices) (buffers.item_is_leaf[item] ? any_datum : any_subtree) = true;
    QbvhNode inner;
    QbvhNode leaf = qbvh_empty_leaf(parent, parent_lane);
    inner.parent = {parent, parent_lane};
    // Both nodes are taken before filling so that proxies and kept subtrees can point at their
    // ids; the filled copies are written at the end.
    const std::uint32_t inner_id = any_subtree ? take_node(inner) : kQbvhNone;
    const std::uint32_t leaf_id = any_datum ? take_node(leaf) : kQbvhNone;

    std::array<Aabb, 4> inner_lanes{Aabb::new_empty(), Aabb::new_empty(), Aabb::new_empty(), Aabb::new_empty()};
    std::array<Aabb, 4> leaf_lanes = inner_lanes;
    Aabb all_items = Aabb::new_empty();
    Aabb data = Aabb::new_empty();
    std::uint8_t last_datum = 0;
    for (std::uint8_t k = 0; k < n; ++k) {
        const std::uint32_t item = item_indices[k];
        const std::uint32_t id = buffers.item_ids[item];
        const Aabb& box = buffers.item_boxes[item];
        all_items = all_items.merged(box);
        if (buffers.item_is_leaf[item]) {
            leaf.children[k] = id;
            leaf_lanes[k] = box;
            at(proxies_, id).node = {leaf_id, k};
            data = data.merged(box);
            last_datum = k;
        } else {
            inner.children[k] = id;
            inner_lanes[k] = box;
            at(nodes_, id).parent = {inner_id, k};
        }
    }
    // Example: items [subtree A, datum x, datum y] give the inner node lanes A, empty, leaf, empty
    // and the leaf lanes empty, x, y, empty. last_datum is 2, which is free in the inner node
    // because it held a datum, and the leaf's box is the union of x and y.
    if (any_subtree && any_datum) {
        inner.children[last_datum] = leaf_id;
        inner_lanes[last_datum] = data;
        leaf.parent = {inner_id, last_datum};
    }
    if (any_datum) {
        leaf.simd_aabb = SimdAabb::from_aabbs(leaf_lanes);
        nodes_[leaf_id] = leaf;
    }
    if (!any_subtree) return {leaf_id, data};
    inner.simd_aabb = SimdAabb::from_aabbs(inner_lanes);
    nodes_[inner_id] = inner;
    return {inner_id, all_items};
}

}  // namespace corvane::geometry
