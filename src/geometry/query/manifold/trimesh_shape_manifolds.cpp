#include "geometry/query/manifold/composite_manifold_generators.hpp"
#include "math/bounds.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <utility>

namespace corvane::geometry {

namespace {

// Grown by a tenth of its size on each side, but by no more than 0.1, so a
// shape resting or sliding slowly stays inside it for many steps.
Aabb enlarged(const Aabb& box) {
    const Vector3 size = box.maxs - box.mins;
    const Vector3 margin(capped_at(size.x() / 10, Real(0.1)), capped_at(size.y() / 10, Real(0.1)),
                         capped_at(size.z() / 10, Real(0.1)));
    return {box.mins - margin, box.maxs + margin};
}

}  // namespace

void contact_manifolds_trimesh_shape(const ManifoldQueryDispatcher& dispatcher, const Pose& pos12,
                                     const Trimesh& mesh, const Shape& other, Real prediction,
                                     std::vector<ContactManifold>& manifolds, std::unique_ptr<ManifoldCache>& cache,
                                     bool flipped) {
    TrimeshShapeCache& state = trimesh_shape_cache_get_or_create(cache);
    const Aabb box = other.posed_aabb(pos12).loosen(prediction);

    const bool recollect = !state.enlarged_aabb.contains(box);
    std::vector<ContactManifold> old_manifolds;
    if (recollect) {
        state.enlarged_aabb = enlarged(box);
        std::swap(state.triangle_ids, state.previous_triangle_ids);
        old_manifolds = std::move(manifolds);
        manifolds.clear();
        state.triangle_ids.clear();
        mesh.qbvh().collect_overlapping_leaves(state.enlarged_aabb, state.triangle_ids);
        // Sorted, so that the merge below meets every triangle that stays in
        // the set and hands it its old manifold; in walk order a triangle
        // behind a larger id that left the set would lose its impulses.
        std::sort(state.triangle_ids.begin(), state.triangle_ids.end());
    }

    const Pose pos21 = flipped ? pos12.inverse() : Pose::identity();
    const std::vector<std::uint32_t>& old_ids = state.previous_triangle_ids;
    std::size_t next_old = 0;
    std::size_t next_manifold = 0;
    for (const std::uint32_t id : state.triangle_ids) {
        if (id >= mesh.num_triangles()) continue;
        if (recollect) {
            while (next_old < old_ids.size() && old_ids[next_old] < id) ++next_old;
            if (next_old < old_ids.size() && old_ids[next_old] == id) {
                manifolds.push_back(std::move(at(old_manifolds, next_old)));
                ++next_old;
            } else {
                ContactManifold& fresh = manifolds.emplace_back();
                (flipped ? fresh.part_id2 : fresh.part_id1) = id;
            }
        }
        ContactManifold& manifold = at(manifolds, next_manifold++);

        const Triangle triangle = mesh.triangle(id);
        const std::optional<TrianglePseudoNormals> corrector = mesh.triangle_normal_corrector(id);
        const NormalCorrector* triangle_corrector = corrector ? &*corrector : nullptr;
        // Parts without support of their own just keep empty manifolds.
        if (flipped) {
            (void)dispatcher.contact_manifold_convex_convex(pos21, other, triangle, nullptr, triangle_corrector,
                                                            prediction, manifold);
        } else {
            (void)dispatcher.contact_manifold_convex_convex(pos12, triangle, other, triangle_corrector, nullptr,
                                                            prediction, manifold);
        }
    }
    state.previous_triangle_ids.clear();
}

}  // namespace corvane::geometry
