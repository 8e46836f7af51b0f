#pragma once
// The composite generators that find each part's sub-manifold again through
// a map from part ids to places in the pair's list. A sub-manifold moves to
// the new list exactly while its part keeps overlapping; an entry not
// refreshed in a call is removed with its manifold.
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/query/manifold/sub_manifold_map.hpp"
#include "geometry/shape/composite_shape.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::geometry {

// Any composite against a shape: the overlapping parts in walk order, each
// with its sub-manifold found again through the part's map entry.
template <class Manifold>
void contact_manifolds_composite_shape_shape(const ManifoldQueryDispatcher<Manifold>& dispatcher, const Pose& pos12,
                                             const CompositeShape& composite, const Shape& other, Real prediction,
                                             std::vector<Manifold>& manifolds,
                                             std::unique_ptr<ManifoldCache>& cache, bool flipped) {
    CompositeShapeShapeCache& state = composite_shape_shape_cache_get_or_create(cache);
    SubManifoldPass pass = begin_sub_manifold_pass(state, manifolds);
    const Aabb box = other.posed_aabb(pos12).loosen(prediction);
    const Pose pos21 = pos12.inverse();

    auto on_part = [&](std::uint32_t part) {
        auto leaf = [&](const Pose* part_pose, const Shape& part_shape, const NormalCorrector* corrector) {
            Manifold& manifold =
                sub_manifold(state.sub_manifolds, part, pass.timestamp, pass.old, manifolds, [&] {
                    Manifold fresh;
                    (flipped ? fresh.part_id2 : fresh.part_id1) = part;
                    if (part_pose != nullptr) (flipped ? fresh.part_pos2 : fresh.part_pos1) = *part_pose;
                    return fresh;
                });
            if (flipped) {
                const Pose pose = part_pose != nullptr ? pos21 * *part_pose : pos21;
                (void)dispatcher.contact_manifold_convex_convex(pose, other, part_shape, nullptr, corrector,
                                                                prediction, manifold);
            } else {
                const Pose pose = part_pose != nullptr ? part_pose->inv_mul(pos12) : pos12;
                (void)dispatcher.contact_manifold_convex_convex(pose, part_shape, other, corrector, nullptr,
                                                                prediction, manifold);
            }
        };
        composite.visit_part(part, leaf);
    };
    std::vector<std::uint32_t> stack;
    for_each_overlapping_part(composite.qbvh(), box, on_part, stack);
    drop_stale_entries(state.sub_manifolds, pass.timestamp);
}

// Two composites: the larger one's tree is walked for parts near the other's
// box, and for each such part the other tree for parts near it.
template <class Manifold>
void contact_manifolds_composite_shape_composite_shape(const ManifoldQueryDispatcher<Manifold>& dispatcher,
                                                       const Pose& pos12, const CompositeShape& composite1,
                                                       const CompositeShape& composite2, Real prediction,
                                                       std::vector<Manifold>& manifolds,
                                                       std::unique_ptr<ManifoldCache>& cache) {
    CompositeShapeCompositeShapeCache& state = composite_composite_cache_get_or_create(cache);
    SubManifoldPass pass = begin_sub_manifold_pass(state, manifolds);
    const Pose pos21 = pos12.inverse();

    // The larger composite is walked outside; composite 1 on a tie.
    const Aabb& root1 = composite1.qbvh().root_aabb();
    const Aabb& root2 = composite2.qbvh().root_aabb();
    const bool outer_is_1 = !(norm_squared(root1.half_extents()) < norm_squared(root2.half_extents()));
    const CompositeShape& outer = outer_is_1 ? composite1 : composite2;
    const CompositeShape& inner = outer_is_1 ? composite2 : composite1;
    // The poses of the inner composite in the outer's frame and back.
    const Pose& inner_in_outer = outer_is_1 ? pos12 : pos21;
    const Pose& outer_in_inner = outer_is_1 ? pos21 : pos12;
    const Aabb query = inner.qbvh().root_aabb().transform_by(inner_in_outer).loosen(prediction);

    std::vector<std::uint32_t> outer_stack;
    std::vector<std::uint32_t> inner_stack;

    auto on_outer_part = [&](std::uint32_t outer_part) {
        auto outer_leaf = [&](const Pose* outer_pose, const Shape& outer_shape,
                              const NormalCorrector* outer_corrector) {
            // The outer part in the inner composite's frame.
            const Pose outer_part_in_inner = outer_pose != nullptr ? outer_in_inner * *outer_pose : outer_in_inner;
            const Aabb part_box = outer_shape.posed_aabb(outer_part_in_inner).loosen(prediction);

            auto on_inner_part = [&](std::uint32_t inner_part) {
                auto inner_leaf = [&](const Pose* inner_pose, const Shape& inner_shape,
                                      const NormalCorrector* inner_corrector) {
                    // Sides of the pair in composite 1 / composite 2 order.
                    const std::uint32_t id1 = outer_is_1 ? outer_part : inner_part;
                    const std::uint32_t id2 = outer_is_1 ? inner_part : outer_part;
                    const Pose* pose1 = outer_is_1 ? outer_pose : inner_pose;
                    const Pose* pose2 = outer_is_1 ? inner_pose : outer_pose;
                    const Shape& shape1 = outer_is_1 ? outer_shape : inner_shape;
                    const Shape& shape2 = outer_is_1 ? inner_shape : outer_shape;
                    const NormalCorrector* corrector1 = outer_is_1 ? outer_corrector : inner_corrector;
                    const NormalCorrector* corrector2 = outer_is_1 ? inner_corrector : outer_corrector;

                    Manifold& manifold = sub_manifold(
                        state.sub_manifolds, PartPair{id1, id2}, pass.timestamp, pass.old, manifolds, [&] {
                            Manifold fresh;
                            fresh.part_id1 = id1;
                            fresh.part_id2 = id2;
                            if (pose1 != nullptr) fresh.part_pos1 = *pose1;
                            if (pose2 != nullptr) fresh.part_pos2 = *pose2;
                            return fresh;
                        });

                    // Composite 2's part in composite 1's part frame.
                    Pose pose12;
                    if (outer_is_1) {
                        pose12 = inner_pose != nullptr ? outer_part_in_inner.inv_mul(*inner_pose)
                                                       : outer_part_in_inner.inverse();
                    } else {
                        const Pose& pose_1 = inner_pose != nullptr ? *inner_pose : Pose::identity();
                        pose12 = pose_1.inv_mul(outer_part_in_inner);
                    }
                    (void)dispatcher.contact_manifold_convex_convex(pose12, shape1, shape2, corrector1, corrector2,
                                                                    prediction, manifold);
                };
                inner.visit_part(inner_part, inner_leaf);
            };
            for_each_overlapping_part(inner.qbvh(), part_box, on_inner_part, inner_stack);
        };
        outer.visit_part(outer_part, outer_leaf);
    };
    for_each_overlapping_part(outer.qbvh(), query, on_outer_part, outer_stack);
    drop_stale_entries(state.sub_manifolds, pass.timestamp);
}

}  // namespace corvane::geometry
