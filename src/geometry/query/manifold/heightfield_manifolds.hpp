#pragma once
// The manifold lists of pairs with a height field: one sub-manifold per grid
// triangle under the other shape (or per pair of a triangle and a part of a
// composite shape), kept from step to step through the pair's map cache. Each
// triangle goes back to the dispatcher's convex slot, with its pseudo-normals
// as normal corrector when the height field has them. A negative or NaN
// `prediction` stops the call.
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/query/manifold/sub_manifold_map.hpp"
#include "geometry/shape/composite_shape.hpp"
#include "geometry/shape/heightfield.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::geometry {

inline HeightfieldShapeCache& heightfield_shape_cache_get_or_create(std::unique_ptr<ManifoldCache>& slot) {
    return cache_get_or_create<HeightfieldShapeCache>(slot);
}
inline HeightfieldCompositeShapeCache& heightfield_composite_cache_get_or_create(
    std::unique_ptr<ManifoldCache>& slot) {
    return cache_get_or_create<HeightfieldCompositeShapeCache>(slot);
}

// The height field's triangles under the other shape's box, each with the
// sub-manifold of its id. With `flipped` the caller swapped the pair: the
// height field is its shape 2, `pos12` is the inverted pose, and every
// sub-manifold is still computed and stored in the caller's order.
template <class Manifold>
void contact_manifolds_heightfield_shape(const ManifoldQueryDispatcher<Manifold>& dispatcher, const Pose& pos12,
                                         const Heightfield& field, const Shape& other, Real prediction,
                                         std::vector<Manifold>& manifolds,
                                         std::unique_ptr<ManifoldCache>& cache, bool flipped) {
    HeightfieldShapeCache& state = heightfield_shape_cache_get_or_create(cache);
    SubManifoldPass pass = begin_sub_manifold_pass(state, manifolds);
    const Aabb box = other.posed_aabb(pos12).loosen(prediction);
    const Pose pos21 = pos12.inverse();

    field.visit_triangles_in_aabb(box, [&](std::uint32_t id, const Triangle& triangle) {
        Manifold& manifold = sub_manifold(state.sub_manifolds, id, pass.timestamp, pass.old, manifolds, [&] {
            Manifold fresh;
            (flipped ? fresh.part_id2 : fresh.part_id1) = id;
            return fresh;
        });
        const std::optional<TrianglePseudoNormals> normals = field.triangle(id);
        const NormalCorrector* corrector = normals ? &*normals : nullptr;
        // A shape the convex slot does not support keeps empty sub-manifolds.
        if (flipped) {
            (void)dispatcher.contact_manifold_convex_convex(pos21, other, triangle, nullptr, corrector, prediction,
                                                            manifold);
        } else {
            (void)dispatcher.contact_manifold_convex_convex(pos12, triangle, other, corrector, nullptr, prediction,
                                                            manifold);
        }
    });
    drop_stale_entries(state.sub_manifolds, pass.timestamp);
}

// The height field's triangles under the composite's root box, and for each
// of them the composite's parts under the triangle's box. `composite_in_field`
// and `field_in_composite` are the two poses between the shapes; the map is
// keyed by (triangle id, part id) in either orientation. With `flipped` the
// composite is shape 1 of the caller's pair.
template <class Manifold>
void contact_manifolds_heightfield_composite_shape(const ManifoldQueryDispatcher<Manifold>& dispatcher,
                                                   const Pose& composite_in_field, const Pose& field_in_composite,
                                                   const Heightfield& field, const CompositeShape& composite,
                                                   Real prediction, std::vector<Manifold>& manifolds,
                                                   std::unique_ptr<ManifoldCache>& cache, bool flipped) {
    HeightfieldCompositeShapeCache& state = heightfield_composite_cache_get_or_create(cache);
    SubManifoldPass pass = begin_sub_manifold_pass(state, manifolds);
    const Aabb box = composite.qbvh().root_aabb().transform_by(composite_in_field).loosen(prediction);
    std::vector<std::uint32_t> stack;

    field.visit_triangles_in_aabb(box, [&](std::uint32_t triangle_id, const Triangle& triangle) {
        const Aabb triangle_box = triangle.posed_aabb(field_in_composite).loosen(prediction);
        const std::optional<TrianglePseudoNormals> normals = field.triangle(triangle_id);
        const NormalCorrector* triangle_corrector = normals ? &*normals : nullptr;

        auto on_part = [&](std::uint32_t part) {
            auto leaf = [&](const Pose* part_pose, const Shape& part_shape, const NormalCorrector* part_corrector) {
                Manifold& manifold = sub_manifold(
                    state.sub_manifolds, PartPair{triangle_id, part}, pass.timestamp, pass.old, manifolds, [&] {
                        Manifold fresh;
                        if (flipped) {
                            fresh.part_id1 = part;
                            fresh.part_id2 = triangle_id;
                            if (part_pose != nullptr) fresh.part_pos1 = *part_pose;
                        } else {
                            fresh.part_id1 = triangle_id;
                            fresh.part_id2 = part;
                            if (part_pose != nullptr) fresh.part_pos2 = *part_pose;
                        }
                        return fresh;
                    });
                if (flipped) {
                    const Pose pose = part_pose != nullptr ? part_pose->inv_mul(field_in_composite)
                                                           : field_in_composite;
                    (void)dispatcher.contact_manifold_convex_convex(pose, part_shape, triangle, part_corrector,
                                                                    triangle_corrector, prediction, manifold);
                } else {
                    const Pose pose = part_pose != nullptr ? composite_in_field * *part_pose : composite_in_field;
                    (void)dispatcher.contact_manifold_convex_convex(pose, triangle, part_shape, triangle_corrector,
                                                                    part_corrector, prediction, manifold);
                }
            };
            composite.visit_part(part, leaf);
        };
        for_each_overlapping_part(composite.qbvh(), triangle_box, on_part, stack);
    });
    drop_stale_entries(state.sub_manifolds, pass.timestamp);
}

}  // namespace corvane::geometry
