#pragma once
// The scene's tree of collider boxes with a query dispatcher beside it, so
// that scene queries and continuous collision detection find candidate
// colliders without testing every one. The physics step marks the leaves of
// the colliders it changed and leaves their refit to the first query after
// it (`refresh`), so steps that nothing queries between them pay no refit;
// the continuous-collision solver rebuilds its own tree.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/query/collider_qbvh.hpp"
#include "geometry/partitioning/qbvh.hpp"
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "math/real.hpp"

#include <memory>
#include <span>

namespace corvane::dynamics {

class ColliderSet;

// Relative growth of the leaf and node boxes when the continuous-collision
// solver rebuilds its tree, so that rounding never lets a swept box slip
// out of its node.
inline constexpr Real kQueryPipelineDilationFactor = 0.01f;

struct QueryPipeline {
    // Reused by every refit and rebalance.
    geometry::QbvhUpdateBuffers tree_update_buffers;
    ColliderQbvh tree;
    std::shared_ptr<const geometry::QueryDispatcher> query_dispatcher;
    Real dilation_factor = kQueryPipelineDilationFactor;

    // An empty tree (no nodes, the inverted root box) and a new handle to
    // the default dispatcher.
    QueryPipeline();
    static QueryPipeline with_default_dispatcher() { return QueryPipeline(); }

    // Takes removed colliders' leaves out of the tree and gives every live
    // modified collider a leaf or marks its leaf for refit. With
    // `refit_and_rebalance` the marked leaves then take the boxes of their
    // colliders' shapes at their world poses and the upper tree is rebuilt
    // where it changed.
    void update_incremental(const ColliderSet& colliders, std::span<const ColliderHandle> modified_colliders,
                            std::span<const ColliderHandle> removed_colliders, bool refit_and_rebalance);

    // Refit with every marked leaf at its collider's current box (a datum
    // that names no collider stops with "No element at index"), then
    // rebalance; both without margin.
    void refit_and_rebalance(const ColliderSet& colliders);

    // The tree made current for a query: refit and rebalanced when a leaf is
    // marked, untouched otherwise.
    const ColliderQbvh& refresh(const ColliderSet& colliders);
};

}  // namespace corvane::dynamics
