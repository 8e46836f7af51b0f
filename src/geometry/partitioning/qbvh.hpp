#pragma once
// The four-wide bounding-volume tree: every node keeps its four child boxes
// side by side in one SimdAabb, so one four-wide test decides all four lanes.
// The tree is generic over its leaf datum: collider handles for the engine's
// scene and continuous-collision trees, u32 triangle ids for every mesh.
//
// Node 0 is always a pseudo-root that is never a leaf; its lane 0 leads to the
// real tree and every walk starts there. The build lives in qbvh_build.hpp,
// the incremental update in qbvh_update.hpp, the walks in qbvh_traversal.hpp;
// this header pulls all three in.
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/bounding_volume/simd_aabb.hpp"
#include "math/real.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvane::geometry {

// Marks an empty lane, a node outside the tree and the root's missing parent.
inline constexpr std::uint32_t kQbvhNone = 0xFFFFFFFFu;

// How a leaf datum names its proxy and what its empty value is. A datum type
// specialises this with `index(datum)` (its proxy id) and `empty()` (all bits
// set).
template <class T>
struct QbvhDataTraits;

template <>
struct QbvhDataTraits<std::uint32_t> {
    static std::uint32_t index(std::uint32_t id) { return id; }
    static std::uint32_t empty() { return kQbvhNone; }
};

template <class T>
concept QbvhLeafDatum = std::copyable<T> && requires(const T& d) {
    { QbvhDataTraits<T>::index(d) } -> std::convertible_to<std::uint32_t>;
    { QbvhDataTraits<T>::empty() } -> std::convertible_to<T>;
};

// The node and lane that hold something.
struct QbvhNodeLane {
    std::uint32_t index = kQbvhNone;
    std::uint8_t lane = 0;

    friend bool operator==(const QbvhNodeLane&, const QbvhNodeLane&) = default;
};

struct QbvhNodeFlags {
    static constexpr std::uint8_t LEAF = 1;
    // Refit replaced this node's boxes; rebalance opens it.
    static constexpr std::uint8_t CHANGED = 2;
    // The node's id is queued for refit, so it is never queued twice.
    static constexpr std::uint8_t DIRTY = 4;
};

struct alignas(16) QbvhNode {
    // Lane k is the box of child k; an empty lane holds the empty box.
    SimdAabb simd_aabb = SimdAabb::new_empty();
    // Node ids in an internal node, proxy ids in a leaf; kQbvhNone: empty lane.
    std::array<std::uint32_t, 4> children{kQbvhNone, kQbvhNone, kQbvhNone, kQbvhNone};
    QbvhNodeLane parent;
    std::uint8_t flags = 0;

    bool is_leaf() const { return (flags & QbvhNodeFlags::LEAF) != 0; }
    bool is_dirty() const { return (flags & QbvhNodeFlags::DIRTY) != 0; }
    bool is_changed() const { return (flags & QbvhNodeFlags::CHANGED) != 0; }
};

template <QbvhLeafDatum T>
struct QbvhProxy {
    // The leaf and lane holding the datum; index kQbvhNone: not in the tree.
    QbvhNodeLane node;
    T data = QbvhDataTraits<T>::empty();

    static QbvhProxy detached() { return {}; }
    bool is_detached() const { return node.index == kQbvhNone; }
};

// Scratch lists that refit and rebalance reuse from step to step.
struct QbvhUpdateBuffers {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> stack;  // (node id, depth)
    std::vector<std::uint32_t> next_dirty;
    std::vector<std::uint32_t> item_indices;
    std::vector<std::uint32_t> item_ids;  // a proxy id (leaf item) or a node id (kept subtree)
    std::vector<bool> item_is_leaf;
    std::vector<Aabb> item_boxes;

    void clear() {
        stack.clear();
        next_dirty.clear();
        item_indices.clear();
        item_ids.clear();
        item_is_leaf.clear();
        item_boxes.clear();
    }
};

// The source of a full build: a count that sizes the lists, then every
// (datum, box) pair in order through for_each.
template <class G, class T>
concept QbvhLeafGenerator = requires(G& g, void (*sink)(const T&, const Aabb&)) {
    { g.count() } -> std::convertible_to<std::size_t>;
    g.for_each(sink);
};

// The data of a leaf's four lanes as references into the proxy list; null for
// an empty lane. Walks hand visitors a null pointer instead for internal nodes.
template <class T>
using QbvhLeafData = std::array<const T*, 4>;

// A depth-first visitor's answer: stop the walk, or go on with a lane mask.
struct SimdVisitStatus {
    bool exit_early = false;
    Simd4Mask mask;

    static SimdVisitStatus stop() { return {true, Simd4Mask::splat(false)}; }
    static SimdVisitStatus maybe_continue(Simd4Mask m) { return {false, m}; }
};

// A best-first visitor's answer. MaybeContinue carries a lane mask, one weight
// per lane (a lower bound below an internal lane, the cost of a leaf lane's
// result) and the leaf lanes' results; ExitEarly may carry a final result.
template <class R>
struct SimdBestFirstVisitStatus {
    using Result = R;

    bool exit_early = false;
    std::optional<R> final_result;
    Simd4Mask mask;
    Simd4f weights;
    std::array<std::optional<R>, 4> results;

    static SimdBestFirstVisitStatus stop(std::optional<R> result) {
        SimdBestFirstVisitStatus s;
        s.exit_early = true;
        s.final_result = std::move(result);
        return s;
    }
    static SimdBestFirstVisitStatus maybe_continue(Simd4Mask m, Simd4f w,
                                                   std::array<std::optional<R>, 4> r = {}) {
        SimdBestFirstVisitStatus s;
        s.mask = m;
        s.weights = w;
        s.results = std::move(r);
        return s;
    }
};

template <QbvhLeafDatum T>
class Qbvh {
public:
    using Proxy = QbvhProxy<T>;
    using Traits = QbvhDataTraits<T>;

    // Depth beyond which rebalance rebuilds the whole tree flat.
    static constexpr std::uint8_t kMaxRebalanceDepth = 15;
    // Rebalance reopens every node above this depth.
    static constexpr std::uint8_t kReopenedDepth = 5;

    // The empty tree: no nodes at all; the first insertion or rebuild makes the root.
    Qbvh() = default;

    const Aabb& root_aabb() const { return root_aabb_; }
    std::span<const QbvhNode> nodes() const { return nodes_; }
    std::span<const Proxy> proxies() const { return proxies_; }
    std::span<const std::uint32_t> dirty_nodes() const { return dirty_nodes_; }
    std::span<const std::uint32_t> free_list() const { return free_list_; }

    // ---- build (qbvh_build.hpp) ----

    // Throws the tree away and builds it top-down from `generator`.
    template <QbvhLeafGenerator<T> G>
    void rebuild(G&& generator, bool half_split_fallback, Real dilation_factor);

    // Builds the subtree over `ids` (reordered in place), reading each id's box
    // from `boxes`; returns the subtree root and the box around its lanes.
    std::pair<std::uint32_t, Aabb> build_subtree(std::span<std::uint32_t> ids, std::span<const Aabb> boxes,
                                                 std::uint32_t parent, std::uint8_t parent_lane,
                                                 Real dilation_factor, bool half_split_fallback);

    // ---- incremental update (qbvh_update.hpp) ----

    void remove(std::uint32_t index);
    void insert_or_mark_dirty(std::uint32_t index, const T& datum);

    // Recomputes the boxes of the queued nodes bottom-up; `box_of(datum)` gives
    // a datum's current box. Returns the number of nodes whose boxes changed.
    template <class BoxSource>
    std::uint32_t refit(Real margin, QbvhUpdateBuffers& buffers, BoxSource&& box_of);

    void rebalance(Real margin, QbvhUpdateBuffers& buffers);

    std::pair<std::uint32_t, Aabb> rebalance_build(std::span<std::uint32_t> item_indices,
                                                   QbvhUpdateBuffers& buffers, std::uint32_t parent,
                                                   std::uint8_t parent_lane, Real margin);

    // (datum, lane box) of every datum in the tree, in proxy order.
    std::vector<std::pair<T, Aabb>> collect_leaf_lanes() const;

    // ---- walks (qbvh_traversal.hpp) ----

    // Depth-first walk; true when it ran out of nodes, false when the visitor
    // stopped it. The visitor takes (const SimdAabb&, const QbvhLeafData<T>*).
    template <class Visitor>
    bool traverse_depth_first(Visitor&& visitor, std::uint32_t start = 0) const;
    // The same walk on the caller's stack, whose storage outlives the call.
    template <class Visitor>
    bool traverse_depth_first_with_stack(Visitor&& visitor, std::uint32_t start,
                                         std::vector<std::uint32_t>& stack) const;

    // Best-first walk cut at the best result so far. The visitor takes
    // (Real best, const SimdAabb&, const QbvhLeafData<T>*) and answers a
    // SimdBestFirstVisitStatus<R>; the answer is the place and the best result.
    template <class Visitor>
    auto traverse_best_first(Visitor&& visitor, std::uint32_t start, Real max_cost) const
        -> std::optional<std::pair<QbvhNodeLane, typename std::invoke_result_t<
                                                     Visitor&, Real, const SimdAabb&,
                                                     const QbvhLeafData<T>*>::Result>>;

    // Appends the datum of every leaf lane whose box overlaps `box`.
    void collect_overlapping_leaves(const Aabb& box, std::vector<T>& out) const;

private:
    QbvhLeafData<T> leaf_data(const QbvhNode& node) const;
    void mark_leaf_dirty(std::uint32_t leaf);
    std::uint32_t take_node(const QbvhNode& init);
    std::vector<std::uint32_t> take_pending_data();
    void rebuild_from_leaf_lanes();

    Aabb root_aabb_ = Aabb::new_empty();
    std::vector<QbvhNode> nodes_;
    std::vector<std::uint32_t> dirty_nodes_;
    std::vector<std::uint32_t> free_list_;
    std::vector<Proxy> proxies_;
};

// Node 0 of every tree: never a leaf, its lane 0 holding the real root.
inline QbvhNode qbvh_pseudo_root(const Aabb& root_box, std::uint32_t root = 1) {
    QbvhNode node;
    node.simd_aabb = SimdAabb::from_aabbs({root_box, Aabb::new_empty(), Aabb::new_empty(), Aabb::new_empty()});
    node.children = {root, kQbvhNone, kQbvhNone, kQbvhNone};
    return node;
}

// A leaf with four empty lanes under (parent, lane).
inline QbvhNode qbvh_empty_leaf(std::uint32_t parent, std::uint8_t lane, std::uint8_t extra_flags = 0) {
    QbvhNode node;
    node.parent = {parent, lane};
    node.flags = QbvhNodeFlags::LEAF | extra_flags;
    return node;
}

}  // namespace corvane::geometry

#include "geometry/partitioning/qbvh_build.hpp"
#include "geometry/partitioning/qbvh_traversal.hpp"
#include "geometry/partitioning/qbvh_update.hpp"
