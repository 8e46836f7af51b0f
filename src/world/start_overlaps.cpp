// The pairs a new rope's first step will find, counted by a sweep along
// the axis its links spread along most; and the solver contacts the
// narrow phase holds, summed over the pairs of each body's colliders.
#include "world/start_overlaps.hpp"

#include "dynamics/broad_phase/pairing_box.hpp"
#include "world/mesh_landing.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::world {
namespace {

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

// Hands `found` each box in `active` that `box` overlaps; those that end
// before it starts along `axis` leave `active`.
template <class Boxes, class Found>
void overlaps_in(std::vector<std::size_t>& active, const Boxes& boxes, const geometry::Aabb& box, int axis,
                 Found&& found) {
    for (std::size_t i = 0; i < active.size();) {
        const geometry::Aabb& other = boxes[active[i]];
        if (other.maxs[axis] < box.mins[axis]) {
            active[i] = active.back();
            active.pop_back();
            continue;
        }
        if (other.intersects(box)) found(active[i]);
        ++i;
    }
}

}  // namespace

StartOverlaps count_start_overlaps(const dynamics::Collider& link, std::span<const Pose> poses,
                                   const dynamics::ColliderSet& colliders, Real prediction_distance,
                                   Real gravity_y, std::uint64_t own_cap, std::uint64_t affordable) {
    StartOverlaps counted;
    if (poses.empty()) return counted;
    std::vector<geometry::Aabb> links;
    links.reserve(poses.size());
    geometry::Aabb reach = geometry::Aabb::new_empty();
    for (const Pose& pose : poses) {
        links.push_back(dynamics::pairing_box(link, pose, prediction_distance));
        reach = reach.merged(links.back());
    }

    // Only the colliders within the links' reach can overlap them. The broad
    // phase keeps disabled colliders and boxes with a non-finite side out.
    std::vector<geometry::Aabb> world;
    for (const auto& [handle, collider] : colliders.iter()) {
        if (!collider.is_enabled()) continue;
        const geometry::Aabb box = dynamics::pairing_box(collider, collider.position, prediction_distance);
        if (!finite(box) || !box.intersects(reach)) continue;
        world.push_back(box);
    }
    const auto out_of_bounds = [&] { return counted.own > own_cap || !fits(counted.need(), affordable); };

    const int axis = sweep_axis(links);
    std::vector<Entry> entries;
    entries.reserve(links.size() + world.size());
    for (std::size_t j = 0; j < links.size(); ++j) entries.push_back({links[j].mins[axis], true, j});
    for (std::size_t k = 0; k < world.size(); ++k) entries.push_back({world[k].mins[axis], false, k});
    std::sort(entries.begin(), entries.end(), entry_before);

    // Each pair is tested once, when the later of its two boxes starts along
    // the axis; pairs of the world's own colliders are in it already.
    std::vector<std::size_t> active_links;
    std::vector<std::size_t> active_world;
    for (const Entry& e : entries) {
        if (e.link) {
            const std::size_t j = e.index;
            overlaps_in(active_links, links, links[j], axis, [&](std::size_t k) {
                if (k + 1 != j && j + 1 != k) ++counted.own;
            });
            overlaps_in(active_world, world, links[j], axis, [&](std::size_t) { ++counted.with_world; });
            active_links.push_back(j);
        } else {
            const std::size_t k = e.index;
            overlaps_in(active_links, links, world[k], axis, [&](std::size_t) { ++counted.with_world; });
            active_world.push_back(k);
        }
        if (out_of_bounds()) {
            counted.stopped = true;
            return counted;
        }
    }

    // What each link will touch on the meshes beneath it, and the pairs with
    // meshes it meets only as it lands there.
    std::vector<std::uint32_t> ids;
    for (const auto& [handle, collider] : colliders.iter()) {
        if (!collider.is_enabled() || !collider.shape->as_composite_shape()) continue;
        const geometry::Aabb mesh_box = dynamics::pairing_box(collider, collider.position, prediction_distance);
        if (!finite(mesh_box)) continue;
        for (std::size_t j = 0; j < poses.size(); ++j) {
            const MeshParts parts = mesh_parts_beneath(collider, link, poses[j], prediction_distance, gravity_y, ids);
            if (parts.searched == 0) continue;
            counted.mesh_parts += parts.searched;
            counted.mesh_contacts += parts.touching;
            if (!links[j].intersects(mesh_box)) ++counted.landing;
            if (out_of_bounds()) {
                counted.stopped = true;
                return counted;
            }
        }
    }
    return counted;
}

namespace {

// f(pair) once for each contact pair of a body's collider: the only pairs
// that can hold contacts (the world's meshes and noses, which have no body,
// never touch one another), whatever the number of pairs of touching meshes.
template <class F>
void for_each_pair_of_bodies(const dynamics::NarrowPhase& narrow_phase, const dynamics::RigidBodySet& bodies,
                             const dynamics::ColliderSet& colliders, F&& f) {
    for (const auto [handle, body] : bodies.iter()) {
        (void)handle;
        for (const dynamics::ColliderHandle own : body.colliders.handles) {
            narrow_phase.for_each_contact_pair_of(
                own, [&](dynamics::ColliderHandle source, dynamics::ColliderHandle target,
                         const dynamics::ContactPair& pair) {
                    const dynamics::Collider* other = colliders.get(source == own ? target : source);
                    // A pair of two bodies' colliders is met from both: it
                    // counts from its source.
                    if (other && other->parent && source != own) return;
                    f(pair);
                });
        }
    }
}

}  // namespace

std::uint64_t solved_contacts(const dynamics::NarrowPhase& narrow_phase, const dynamics::RigidBodySet& bodies,
                              const dynamics::ColliderSet& colliders) {
    std::uint64_t contacts = 0;
    for_each_pair_of_bodies(narrow_phase, bodies, colliders, [&](const dynamics::ContactPair& pair) {
        for (const auto& manifold : pair.manifolds) contacts += manifold.data.solver_contacts.size();
    });
    return contacts;
}

MemoryNeed mesh_contacts_held(const dynamics::NarrowPhase& narrow_phase, const dynamics::RigidBodySet& bodies,
                              const dynamics::ColliderSet& colliders) {
    MemoryNeed held;
    const auto is_mesh = [&](dynamics::ColliderHandle handle) {
        const dynamics::Collider* c = colliders.get(handle);
        return c && c->shape->as_composite_shape() != nullptr;
    };
    for_each_pair_of_bodies(narrow_phase, bodies, colliders, [&](const dynamics::ContactPair& pair) {
        if (!is_mesh(pair.collider1) && !is_mesh(pair.collider2)) return;
        ++held.pairs;
        held.mesh_parts += pair.manifolds.size();
        for (const auto& manifold : pair.manifolds) held.mesh_contacts += manifold.points.empty() ? 0 : 1;
    });
    return held;
}

}  // namespace corvane::world
