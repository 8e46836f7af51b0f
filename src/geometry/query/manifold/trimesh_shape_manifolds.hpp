#pragma once
// The mesh generator: the mesh's triangles near the other shape (those that
// meet a box around it, trimesh_parts_near.hpp), each with its sub-manifold
// in the pair's list, most of them passed by on a bound of their distance.
#include "geometry/partitioning/walk_scratch.hpp"
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "geometry/query/manifold/contact_manifold_convex_convex.hpp"
#include "geometry/query/manifold/manifold_cache.hpp"
#include "geometry/query/manifold/manifold_persistence.hpp"
#include "geometry/query/manifold/posed_extent.hpp"
#include "geometry/query/manifold/trimesh_parts_near.hpp"
#include "geometry/shape/trimesh.hpp"
#include "math/bounds.hpp"
#include "math/simd4.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::geometry {

template <class Manifold>
class DefaultManifoldQueryDispatcher;

// The box, around the other shape's box, under which the mesh generator
// keeps a sub-manifold for every triangle: grown by a tenth of its size on
// each side, but by no more than 0.1, so a shape resting or sliding slowly
// stays inside it for many steps.
inline Aabb trimesh_search_box(const Aabb& box) {
    const Vector3 size = box.maxs - box.mins;
    const Vector3 margin(capped_at(size.x() / 10, Real(0.1)), capped_at(size.y() / 10, Real(0.1)),
                         capped_at(size.z() / 10, Real(0.1)));
    return {box.mins - margin, box.maxs + margin};
}

namespace detail::trimesh {

// Rounding allowance of a separation bound, relative to the coordinates.
inline constexpr Real kBoundSlackRelative = 1e-5f;
inline constexpr Real kUnknown = -std::numeric_limits<Real>::infinity();

// The gap between a triangle and the other shape along the direction that
// last separated them (`normal1`, left by the convex generator from shape 1
// towards shape 2 in shape 1's frame): the gap along any direction bounds the
// distance from below. Unknown for a manifold with points or without a
// direction.
template <class Manifold>
Real gap_along_last_normal(const Manifold& manifold, const Triangle& triangle, const PosedExtent& other,
                           const Pose& pos12, bool flipped) {
    if (!manifold.points.empty() || !(norm_squared(manifold.normal1) > Real(0.5))) return kUnknown;
    // From the triangle towards the other shape, in the mesh's frame.
    const Vector3 n = flipped ? Vector3(-pos12.transform_vector(manifold.normal1)) : manifold.normal1;
    const Real top = larger_of(larger_of(dot(n, triangle.a), dot(n, triangle.b)), dot(n, triangle.c));
    return other.lowest_along(n) - top;
}

// How far any point of a shape within `reach` of its origin moves from pose
// `from` to pose `to`: the shift of the origin plus the chord that the turn
// between them sweeps at that reach.
inline Real motion_bound(const Pose& from, const Pose& to, Real reach) {
    const Rotation turn = from.rotation.conjugate() * to.rotation;
    return norm(to.translation - from.translation) + Real(2) * norm(turn.vec()) * reach;
}

// The least bound above `threshold`, or +infinity.
inline Real least_bound_above(const std::vector<Real>& bounds, Real threshold) {
    Real least = std::numeric_limits<Real>::infinity();
    for (const Real b : bounds) {
        if (b > threshold && b < least) least = b;
    }
    return least;
}

// The triangles whose bound does not clear `clear_above`, each as (its place
// in the id list, its manifold's place in the manifold list), in list order.
// The bounds are compared four at a time: a resting pair's list is mostly
// far triangles that stay passed by.
inline void collect_due(const TrimeshShapeCache& state, std::size_t num_triangles, Real clear_above,
                        std::vector<std::pair<std::uint32_t, std::uint32_t>>& due) {
    const std::vector<std::uint32_t>& ids = state.triangle_ids;
    const std::vector<Real>& bounds = state.separation_bounds;
    const std::size_t count = ids.size();
    const bool all_valid = std::all_of(ids.begin(), ids.end(), [&](std::uint32_t id) { return id < num_triangles; });
    if (!all_valid) {
        // Ids beyond the triangles take no manifold.
        std::uint32_t next_manifold = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (ids[k] >= num_triangles) continue;
            const std::uint32_t slot = next_manifold++;
            if (!(bounds[k] > clear_above)) due.emplace_back(static_cast<std::uint32_t>(k), slot);
        }
        return;
    }
    const Simd4f limit = Simd4f::splat(clear_above);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const Simd4f b = Simd4f::load({bounds[k], bounds[k + 1], bounds[k + 2], bounds[k + 3]});
        unsigned clear = lt(limit, b).bits();
        if (clear == 0xF) continue;
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (!((clear >> lane) & 1u)) {
                const auto place = static_cast<std::uint32_t>(k + lane);
                due.emplace_back(place, place);
            }
        }
    }
    for (; k < count; ++k) {
        if (!(bounds[k] > clear_above)) due.emplace_back(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k));
    }
}

// A resting pair looks at little but its touching triangles' manifolds and
// their points, which lie apart from each other and from the lists: asked
// for a few triangles ahead of their turn, they arrive side by side instead
// of one after another. Only a hint; nothing is read that the update would
// not read.
template <class Manifold>
void prefetch_manifold(const std::vector<Manifold>& manifolds, std::uint32_t slot) {
#if defined(__GNUC__)
    if (slot >= manifolds.size()) return;
    const Manifold& m = manifolds[slot];
    __builtin_prefetch(&m);
    __builtin_prefetch(reinterpret_cast<const char*>(&m.normal2) + sizeof(Vector3) - 1);
#else
    (void)manifolds;
    (void)slot;
#endif
}

template <class Manifold>
void prefetch_points(const std::vector<Manifold>& manifolds, std::uint32_t slot) {
#if defined(__GNUC__)
    if (slot >= manifolds.size()) return;
    const std::vector<typename Manifold::Point>& points = manifolds[slot].points;
    for (std::size_t k = 0; k < points.size() && k < 2; ++k) __builtin_prefetch(&points[k]);
#else
    (void)manifolds;
    (void)slot;
#endif
}

inline constexpr std::size_t kManifoldsAhead = 12;
inline constexpr std::size_t kPointsAhead = 4;

}  // namespace detail::trimesh

// The mesh's triangles that meet an enlarged box around the other shape;
// while the other shape stays inside that box, the triangle list and the
// manifold list are kept as they are, the n-th triangle with the n-th
// manifold.
template <class Manifold>
void contact_manifolds_trimesh_shape(const ManifoldQueryDispatcher<Manifold>& dispatcher, const Pose& pos12,
                                     const Trimesh& mesh, const Shape& other, Real prediction,
                                     std::vector<Manifold>& manifolds, std::unique_ptr<ManifoldCache>& cache,
                                     bool flipped) {
    using namespace detail::trimesh;
    TrimeshShapeCache& state = trimesh_shape_cache_get_or_create(cache);
    const Aabb box = other.posed_aabb(pos12).loosen(prediction);

    const bool recollect = !state.enlarged_aabb.contains(box);
    std::vector<Manifold> old_manifolds;
    if (recollect) {
        state.enlarged_aabb = trimesh_search_box(box);
        std::swap(state.triangle_ids, state.previous_triangle_ids);
        old_manifolds = std::move(manifolds);
        manifolds.clear();
        state.triangle_ids.clear();
        collect_triangles_meeting(mesh, state.enlarged_aabb, state.triangle_ids);
        // Sorted, so that the merge below meets every triangle that stays in
        // the set and hands it its old manifold; in walk order a triangle
        // behind a larger id that left the set would lose its impulses.
        std::sort(state.triangle_ids.begin(), state.triangle_ids.end());
    }

    const Pose pos21 = flipped ? pos12.inverse() : Pose::identity();

    // Most triangles under the enlarged box are nowhere near the shape. Each
    // keeps a bound of its distance, which the shape's motion can only wear
    // down, so a resting or slowly moving shape passes them by without a
    // look; a bound worn through is renewed from the last separating
    // direction, which costs no GJK either.
    const PosedExtent extent(other, pos12);
    const Real limit = prediction + kBoundSlackRelative * extent.coordinate_scale();
    const BoundingSphere sphere = other.local_bounding_sphere();
    const bool same_shape = sphere.radius == state.bound_sphere.radius &&
                            sphere.center == state.bound_sphere.center;
    if (recollect || !same_shape || state.separation_bounds.size() != state.triangle_ids.size()) {
        state.separation_bounds.assign(state.triangle_ids.size(), kUnknown);
        state.bound_pose = pos12;
        state.bound_sphere = sphere;
        state.near_kept = false;
    }
    const Real moved = motion_bound(state.bound_pose, pos12, norm(sphere.center) + sphere.radius);
    // A bound above this still clears the prediction after the motion.
    const Real clear_above = limit + moved;
    const std::size_t num_triangles = mesh.num_triangles();
    if (recollect) {
        const std::vector<std::uint32_t>& old_ids = state.previous_triangle_ids;
        std::size_t next_old = 0;
        for (const std::uint32_t id : state.triangle_ids) {
            if (id >= num_triangles) continue;
            while (next_old < old_ids.size() && old_ids[next_old] < id) ++next_old;
            if (next_old < old_ids.size() && old_ids[next_old] == id) {
                manifolds.push_back(std::move(at(old_manifolds, next_old)));
                ++next_old;
            } else {
                Manifold& fresh = manifolds.emplace_back();
                (flipped ? fresh.part_id2 : fresh.part_id1) = id;
            }
        }
    }

    const bool reuse_here = dynamic_cast<const DefaultManifoldQueryDispatcher<Manifold>*>(&dispatcher) != nullptr &&
                            convex_manifold_reuses_points_first(ShapeType::Triangle, other.shape_type());
    const FeatureSupportView other_view = reuse_here ? other.as_feature_support_map() : FeatureSupportView{};
    const Real other_radius = other_view.border_radius;
    const SupportMap* const other_core = other_view.map;

    // The triangles whose bound no longer clears the prediction, each as its
    // place in the id list and its manifold's place in the manifold list.
    WalkScratch<std::pair<std::uint32_t, std::uint32_t>> due_lease;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& due = due_lease.list();
    // While every triangle off the near list still clears, the near list
    // alone holds the due ones, in the same order as a look at every bound.
    const bool look_at_all = !(state.near_kept && state.least_far_bound > clear_above);
    if (look_at_all) {
        collect_due(state, num_triangles, clear_above, due);
    } else {
        for (const auto& entry : state.near_triangles) {
            if (!(state.separation_bounds[entry.first] > clear_above)) due.push_back(entry);
        }
    }

    for (std::size_t j = 0; j < due.size() && j < kManifoldsAhead; ++j) prefetch_manifold(manifolds, due[j].second);
    for (std::size_t j = 0; j < due.size(); ++j) {
        if (j + kManifoldsAhead < due.size()) prefetch_manifold(manifolds, due[j + kManifoldsAhead].second);
        if (j + kPointsAhead < due.size()) prefetch_points(manifolds, due[j + kPointsAhead].second);
        const auto [k, slot] = due[j];
        const std::uint32_t id = state.triangle_ids[k];
        Real& bound = state.separation_bounds[k];
        Manifold& manifold = at(manifolds, slot);
        // A touching triangle whose points the pair's small motion keeps is
        // done: the convex slot would follow the rounded side, run the same
        // test and stop there.
        const Triangle triangle = mesh.triangle(id);
        if (reuse_here && !manifold.points.empty()) {
            const Pose& pos_manifold = flipped ? pos21 : pos12;
            const std::optional<ReuseAnchor> anchor =
                follow_rounded_side(manifold, pos_manifold, flipped ? other_radius : Real(0),
                                    flipped ? Real(0) : other_radius, triangle, other_core);
            if (anchor && try_reuse_points(manifold, pos_manifold, *anchor)) continue;
        }
        const Real gap = gap_along_last_normal(manifold, triangle, extent, pos12, flipped);
        if (gap > limit) {
            bound = gap - moved;
            continue;
        }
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
        bound = gap_along_last_normal(manifold, triangle, extent, pos12, flipped) - moved;
    }
    if (look_at_all) {
        // Near: not clearing the prediction by more than the prediction
        // again, so that small motions leave the rest passed by.
        const Real near_above = clear_above + limit;
        state.near_triangles.clear();
        collect_due(state, num_triangles, near_above, state.near_triangles);
        state.least_far_bound = least_bound_above(state.separation_bounds, near_above);
        state.near_kept = true;
    }
    state.previous_triangle_ids.clear();
}

}  // namespace corvane::geometry
