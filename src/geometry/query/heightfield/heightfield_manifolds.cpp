/*
 * Builds a height field's contact manifolds, against a single shape or against a composite shape's
 * parts. Each call gets or creates its map cache and opens a sub-manifold pass. It then visits the
 * grid triangles under the other shape's box, loosened by `prediction`, and takes or makes the
 * sub-manifold keyed by the triangle id, or by the (triangle, part) pair. It runs the dispatcher's
 * convex-convex query on that sub-manifold. The pass must be opened before any lookup, and
 * drop_stale_entries runs with that pass's timestamp only after every triangle has been visited.
 */
#include "geometry/query/heightfield/heightfield_manifolds.hpp"

#include "geometry/query/manifold/sub_manifold_map.hpp"

#include <optional>
#include <utility>

namespace corvane::geometry {

void contact_manifolds_heightfield_shape(const ManifoldQueryDispatcher& dispatcher, const Pose& pos12,
                                         const Heightfield& field, const Shape& other, Real prediction,
                                         std::vector<ContactManifold>& manifolds,
                                         std::unique_ptr<ManifoldCache>& cache, bool flipped) {
    HeightfieldShapeCache& state = heightfield_shape_cache_get_or_create(cache);
    SubManifoldPass pass = begin_sub_manifold_pass(state, manifolds);
    const Aabb box = other.posed_aabb(pos12).loosen(prediction);
    // Used only when flipped: the other shape is then shape 1, so the dispatcher needs the field's
    // pose in the other shape's frame.
    const Pose pos21 = pos12.inverse();

    field.visit_triangles_in_aabb(box, [&](std::uint32_t id, const Triangle& triangle) {
        // The factory runs only when no entry exists for this id; it puts the triangle id on the
        // side the caller's order gives the field.
        ContactManifold& manifold = sub_manifold(state.sub_manifolds, id, pass.timestamp, pass.old, manifolds, [&] {
            ContactManifold fresh;
            (flipped ? fresh.part_id2 : fresh.part_id1) = id;
            return fresh;
        });
        const std::optional<TrianglePseudoNormals> normals = field.triangle(id);
        // The corrector points into `normals`, which lives only for this triangle's visit, so the
        // dispatcher call must stay inside this lambda.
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

void contact_manifolds_heightfield_composite_shape(const ManifoldQueryDispatcher& dispatcher,
                                                   const Pose& composite_in_field, const Pose& field_in_composite,
                                                   const Heightfield& field, const CompositeShape& composite,
                                                   Real prediction, std::vector<ContactManifold>& manifolds,
                                                   std::unique_ptr<ManifoldCache>& cache, bool flipped) {
    HeightfieldCompositeShapeCache& state = heightfield_composite_cache_get_or_create(cache);
    SubManifoldPass pass = begin_sub_manifold_pass(state, manifolds);
    // The composite's root box moved into the field's frame gives the triangles that any part
    // could touch.
    const Aabb box = composite.qbvh().root_aabb().transform_by(composite_in_field).loosen(prediction);
    // Declared outside the visit so that one buffer serves the part traversal of every triangle.
    std::vector<std::uint32_t> stack;

    field.visit_triangles_in_aabb(box, [&](std::uint32_t triangle_id, const Triangle& triangle) {
        // The triangle's box in the composite's frame, loosened by `prediction`, selects the parts
        // to pair with it.
        const Aabb triangle_box = triangle.posed_aabb(field_in_composite).loosen(prediction);
        const std::optional<TrianglePseudoNormals> normals = field.triangle(triangle_id);
        const NormalCorrector* triangle_corrector = normals ? &*normals : nullptr;

        auto on_part = [&](std::uint32_t part) {
            auto leaf = [&](const Pose* part_pose, const Shape& part_shape, const NormalCorrector* part_corrector) {
                ContactManifold& manifold = sub_manifold(
                    state.sub_manifolds, PartPair{triangle_id, part}, pass.timestamp, pass.old, manifolds, [&] {
                        ContactManifold fresh;
                        if (flipped) {
                            fresh.part_id1 = part;
                            fresh.part_id2 = triangle_id;
                            // A null part pose leaves the manifold's part pose as it was
                            // constructed.
                            if (part_pose != nullptr) fresh.part_pos1 = *part_pose;
                        } else {
                            fresh.part_id1 = triangle_id;
                            fresh.part_id2 = part;
                            if (part_pose != nullptr) fresh.part_pos2 = *part_pose;
                        }
                        return fresh;
                    });
                if (flipped) {
                    // The field's pose in the part's frame: the inverse of the part pose times
                    // field_in_composite, or field_in_composite alone for a part without a pose.
                    const Pose pose = part_pose != nullptr ? part_pose->inv_mul(field_in_composite)
                                                           : field_in_composite;
                    (void)dispatcher.contact_manifold_convex_convex(pose, part_shape, triangle, part_corrector,
                                                                    triangle_corrector, prediction, manifold);
                } else {
                    // The part's pose in the field's frame: composite_in_field composed with the
                    // part's own pose.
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
