/*
 * Keeps the collider tree matching the collider set, with leaves keyed by slot index. Removals
 * drop leaves, and live modified colliders get a leaf or have theirs marked. A refit recomputes
 * marked leaves from each shape at its world pose, then rebalances. refresh refits only when a
 * leaf is marked.
 */
#include "dynamics/query/query_pipeline.hpp"

#include "dynamics/collider/collider_set.hpp"
#include "geometry/query/default_dispatcher/default_query_dispatcher.hpp"

namespace corvane::dynamics {

QueryPipeline::QueryPipeline() : query_dispatcher(std::make_shared<const geometry::DefaultQueryDispatcher>()) {}

void QueryPipeline::update_incremental(const ColliderSet& colliders,
                                       std::span<const ColliderHandle> modified_colliders,
                                       std::span<const ColliderHandle> removed_colliders, bool refit_and_rebalance_tree) {
    // Removals go first, so a slot reused by a modified collider in the same call keeps its new
    // leaf.
    for (const ColliderHandle handle : removed_colliders) tree.remove(handle.index);
    for (const ColliderHandle handle : modified_colliders) {
        if (colliders.contains(handle)) tree.insert_or_mark_dirty(handle.index, handle);
    }
    if (refit_and_rebalance_tree) refit_and_rebalance(colliders);
}

void QueryPipeline::refit_and_rebalance(const ColliderSet& colliders) {
    tree.refit(0, tree_update_buffers, [&](const ColliderHandle& handle) {
        const Collider& collider = colliders[handle];
        return collider.shape->posed_aabb(collider.position);
    });
    tree.rebalance(0, tree_update_buffers);
}

const ColliderQbvh& QueryPipeline::refresh(const ColliderSet& colliders) {
    if (!tree.dirty_nodes().empty()) refit_and_rebalance(colliders);
    return tree;
}

}  // namespace corvane::dynamics
