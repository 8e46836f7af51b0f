#include "world/start_overlaps.hpp"

#include "geometry/query/manifold/sub_manifold_map.hpp"
#include "geometry/query/manifold/trimesh_shape_manifolds.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::world {
namespace {

// A collider of the world within the links' reach.
struct WorldBox {
    geometry::Aabb box;
    // The collider when it is made of parts (a mesh), else null.
    const dynamics::Collider* mesh;
};

// A box entering the sweep: where it starts along the axis, and which box it
// is (a link's, or a collider's of the world).
struct Entry {
    Real start;
    bool link;
    std::size_t index;
};

bool entry_before(const Entry& a, const Entry& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.link != b.link) return a.link;
    return a.index < b.index;
}

// The axis along which the links' centres spread the most: along it each box
// meets the fewest others that it does not overlap.
int sweep_axis(std::span<const geometry::Aabb> links) {
    Vector3 lowest = Vector3::Constant(kMaxReal);
    Vector3 highest = Vector3::Constant(-kMaxReal);
    for (const geometry::Aabb& box : links) {
        const Vector3 c = box.center();
        lowest = min_each(lowest, c);
        highest = max_each(highest, c);
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
        if (highest[a] - lowest[a] > highest[axis] - lowest[axis]) axis = a;
    }
    return axis;
}

bool finite(const geometry::Aabb& box) { return box.mins.allFinite() && box.maxs.allFinite(); }

const geometry::Aabb& box_of(const geometry::Aabb& box) { return box; }
const geometry::Aabb& box_of(const WorldBox& box) { return box.box; }

// Hands `found` each box in `active` that `box` overlaps; those that end
// before it starts along `axis` leave `active`.
template <class Boxes, class Found>
void overlaps_in(std::vector<std::size_t>& active, const Boxes& boxes, const geometry::Aabb& box, int axis,
                 Found&& found) {
    for (std::size_t i = 0; i < active.size();) {
        const geometry::Aabb& other = box_of(boxes[active[i]]);
        if (other.maxs[axis] < box.mins[axis]) {
            active[i] = active.back();
            active.pop_back();
            continue;
        }
        if (other.intersects(box)) found(active[i]);
        ++i;
    }
}

// The mesh's triangles under which the contact search keeps a manifold for
// `link` at `pose`, as the narrow phase will search them.
std::uint64_t mesh_parts_near(const dynamics::Collider& mesh, const dynamics::Collider& link, const Pose& pose,
                              Real prediction_distance, std::vector<std::uint32_t>& stack) {
    const Real prediction = prediction_distance + mesh.aabb_margin + link.aabb_margin;
    const geometry::Aabb box =
        geometry::trimesh_search_box(link.shape->posed_aabb(mesh.position.inv_mul(pose)).loosen(prediction));
    std::uint64_t parts = 0;
    auto count = [&parts](std::uint32_t) { ++parts; };
    geometry::for_each_overlapping_part(mesh.shape->as_composite_shape()->qbvh(), box, count, stack);
    return parts;
}

}  // namespace

geometry::Aabb broad_phase_box(const dynamics::Collider& collider, const Pose& pose, Real prediction_distance) {
    return collider.shape->posed_aabb(pose).loosen(collider.aabb_margin + Real(0.5) * prediction_distance);
}

StartOverlaps count_start_overlaps(const dynamics::Collider& link, std::span<const Pose> poses,
                                   const dynamics::ColliderSet& colliders, Real prediction_distance,
                                   std::uint64_t own_cap, std::uint64_t affordable) {
    StartOverlaps counted;
    if (poses.empty()) return counted;
    std::vector<geometry::Aabb> links;
    links.reserve(poses.size());
    geometry::Aabb reach = geometry::Aabb::new_empty();
    for (const Pose& pose : poses) {
        links.push_back(broad_phase_box(link, pose, prediction_distance));
        reach = reach.merged(links.back());
    }

    // Only the colliders within the links' reach can overlap them. The broad
    // phase keeps disabled colliders and boxes with a non-finite side out.
    std::vector<WorldBox> world;
    for (const auto& [handle, collider] : colliders.iter()) {
        if (!collider.is_enabled()) continue;
        const geometry::Aabb box = broad_phase_box(collider, collider.position, prediction_distance);
        if (!finite(box) || !box.intersects(reach)) continue;
        world.push_back({box, collider.shape->as_composite_shape() != nullptr ? &collider : nullptr});
    }

    const int axis = sweep_axis(links);
    std::vector<Entry> entries;
    entries.reserve(links.size() + world.size());
    for (std::size_t j = 0; j < links.size(); ++j) entries.push_back({links[j].mins[axis], true, j});
    for (std::size_t k = 0; k < world.size(); ++k) entries.push_back({world[k].box.mins[axis], false, k});
    std::sort(entries.begin(), entries.end(), entry_before);

    // Each pair is tested once, when the later of its two boxes starts along
    // the axis; pairs of the world's own colliders are in it already.
    std::vector<std::size_t> active_links;
    std::vector<std::size_t> active_world;
    std::vector<std::uint32_t> stack;
    const auto with_world = [&](std::size_t j, std::size_t k) {
        ++counted.with_world;
        if (world[k].mesh) {
            counted.mesh_parts += mesh_parts_near(*world[k].mesh, link, poses[j], prediction_distance, stack);
        }
    };
    for (const Entry& e : entries) {
        if (e.link) {
            const std::size_t j = e.index;
            overlaps_in(active_links, links, links[j], axis, [&](std::size_t k) {
                if (k + 1 != j && j + 1 != k) ++counted.own;
            });
            overlaps_in(active_world, world, links[j], axis, [&](std::size_t k) { with_world(j, k); });
            active_links.push_back(j);
        } else {
            const std::size_t k = e.index;
            overlaps_in(active_links, links, world[k].box, axis, [&](std::size_t j) { with_world(j, k); });
            active_world.push_back(k);
        }
        if (counted.own > own_cap || !fits(counted.need(), affordable)) {
            counted.stopped = true;
            break;
        }
    }
    return counted;
}

std::uint64_t solved_contacts(const dynamics::NarrowPhase& narrow_phase) {
    const auto& graph = narrow_phase.contact_graph().graph;
    std::uint64_t contacts = 0;
    for (std::uint32_t e = 0; e < graph.edge_count(); ++e) {
        for (const auto& manifold : graph.edge_weight(e).manifolds) contacts += manifold.data.solver_contacts.size();
    }
    return contacts;
}

}  // namespace corvane::world
