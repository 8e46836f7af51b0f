#include "world/world_memory.hpp"

#include "dynamics/broad_phase/pairing_box.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "geometry/shape/trimesh.hpp"
#include "platform/memory.hpp"
#include "platform/text_format.hpp"
#include "world/mesh_landing.hpp"
#include "world/start_overlaps.hpp"
#include "world/terrain/graded_cut.hpp"
#include "world/world.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::world {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t less_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return saturating_plus(a, b); }

std::uint64_t times(std::uint64_t count, std::uint64_t each) { return saturating_times(count, each); }

// The slot count an array of `slots` doubles to until it holds `needed`.
std::uint64_t doubled_to(std::uint64_t slots, std::uint64_t needed) {
    slots = std::max<std::uint64_t>(slots, 1);
    while (slots < needed) {
        if (slots > kSaturated / 2) return kSaturated;
        slots *= 2;
    }
    return slots;
}

// What an array of `slot_bytes` per slot takes to hold `needed` slots, in
// the world (of `slots` now) and in the copy (of `copy_slots`): the slots
// each gains, and the old array of the largest move, held while it moves.
std::uint64_t array_growth(std::uint64_t slot_bytes, std::uint64_t slots, std::uint64_t copy_slots,
                           std::uint64_t needed) {
    const std::uint64_t after = doubled_to(slots, needed);
    if (after == slots && copy_slots >= slots) return 0;
    const std::uint64_t moved = std::max(after / 2, std::min(copy_slots, after));
    return times(plus(plus(after - slots, less_or_zero(after, copy_slots)), moved), slot_bytes);
}

template <class Vector>
std::uint64_t element_bytes(const Vector&) {
    return sizeof(typename Vector::value_type);
}

}  // namespace

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

MemoryNeed kept_for_landing(const World& w) {
    // Nothing to land on: the narrow phase need not be searched.
    if (w.beneath == MemoryNeed{}) return {};
    const MemoryNeed held = mesh_contacts_held(w.narrow_phase, w.bodies, w.colliders);
    return MemoryNeed{.pairs = less_or_zero(w.beneath.pairs, held.pairs),
                      .mesh_parts = less_or_zero(w.beneath.mesh_parts, held.mesh_parts),
                      .mesh_contacts = less_or_zero(w.beneath.mesh_contacts, held.mesh_contacts)};
}

MemoryNeed kept_for_ropes(const World& w) {
    MemoryNeed kept = w.unstepped;
    kept += kept_for_landing(w);
    return kept;
}

std::uint64_t slot_growth_bytes(const World& w, std::uint64_t bodies) {
    const dynamics::RigidBodySet* bodies_copy = w.rollback.copied_bodies();
    const dynamics::ImpulseJointSet* joints_copy = w.rollback.copied_joints();
    // Free slots lie past the last one taken: nothing is ever removed.
    std::uint64_t bytes = array_growth(dynamics::RigidBodySet::kSlotBytes, w.bodies.capacity(),
                                       bodies_copy ? bodies_copy->capacity() : 0, plus(w.bodies.len(), bodies));
    bytes = plus(bytes, collider_growth_bytes(w, bodies));
    // The joints' graph: a node per joined body and an edge per joint.
    const auto& graph = w.impulse_joints.joint_graph().graph;
    const auto* copy_graph = joints_copy ? &joints_copy->joint_graph().graph : nullptr;
    bytes = plus(bytes, array_growth(element_bytes(graph.edges()), graph.edges().capacity(),
                                     copy_graph ? copy_graph->edges().capacity() : 0, plus(graph.edges().size(), bodies)));
    bytes = plus(bytes, array_growth(element_bytes(graph.nodes()), graph.nodes().capacity(),
                                     copy_graph ? copy_graph->nodes().capacity() : 0, plus(graph.nodes().size(), bodies)));
    return bytes;
}

std::uint64_t collider_growth_bytes(const World& w, std::uint64_t colliders) {
    const dynamics::ColliderSet* copy = w.rollback.copied_colliders();
    return array_growth(dynamics::ColliderSet::kSlotBytes, w.colliders.capacity(), copy ? copy->capacity() : 0,
                        plus(w.colliders.len(), colliders));
}

MemoryNeed mesh_build_need(std::uint64_t vertices) { return MemoryNeed{.bytes = times(vertices, kMeshVertexBytes)}; }

namespace {

// `bytes` for a message: in kB below a MB, so that a small mesh's need does
// not read as 0 MB.
std::string size_text(std::uint64_t bytes) {
    if (bytes < (std::uint64_t(1) << 20)) return format("{:.0} kB", {static_cast<double>(bytes) / 1024.0});
    return format("{:.0} MB", {megabytes(bytes)});
}

// What the caller can do about a mesh refused for memory: the same outline
// in `most` vertices, when at least a triangle's fit, and else what makes
// room.
std::string instead_text(const World& w, std::uint64_t most) {
    constexpr const char* kFreeMemory =
        "free memory (drop other worlds or recorded frames) or raise the process's limit";
    if (most >= 3) {
        return format("the same outline in at most {} vertices fits now: thin the outline, or {}", {most, kFreeMemory});
    }
    std::string text = "no mesh fits now, not even one of 3 vertices: ";
    // The room kept for a first step, named before this, is more than the
    // step is known to take.
    if (w.unstepped.total_bytes() > 0) text += "step the world, which may leave some of that room free, or ";
    return text + kFreeMemory +
           ", or give the rock as fewer, larger meshes (the cells of one flat surface as one outline round it)";
}

// The most vertices a mesh may have beside `held`, each taking `each` bytes
// and the caller's own copy, in what a named count may use of `available`.
std::uint64_t most_vertices(const MemoryNeed& held, std::uint64_t each, std::uint64_t available) {
    return most_that_fit(MemoryNeed{.bytes = plus(each, kGivenVertexBytes)}, held, named_count_budget(available));
}

// A mesh of `vertices` vertices whose build does not fit in `available`
// beside `kept`.
Refusal build_refusal(const World& w, std::uint64_t vertices, const MemoryNeed& kept, std::uint64_t available) {
    const std::uint64_t most = most_vertices(kept, kMeshVertexBytes, available);
    return out_of_memory(format(
        "not enough memory to add the mesh: the world is unchanged; a mesh of {} vertices needs up to {} while it is "
        "built, and {} are left{}; {}",
        {vertices, size_text(mesh_build_need(vertices).total_bytes()),
         size_text(less_or_zero(available, kept.total_bytes())), kept_room_text(w, kept), instead_text(w, most)}));
}

}  // namespace

Outcome<> weigh_mesh_build(const World& w, std::uint64_t vertices) {
    const MemoryNeed kept = kept_for_ropes(w);
    MemoryNeed need = kept;
    need += mesh_build_need(vertices);
    const std::uint64_t available = platform::available_memory_bytes_for(need.total_bytes());
    if (fits(need, available)) return {};
    return build_refusal(w, vertices, kept, std::min(available, platform::available_memory_bytes()));
}

Refusal mesh_build_refusal(const World& w, std::uint64_t vertices, Refusal plain) noexcept {
    try {
        // Read afresh: what the failed build took is back with the allocator.
        const std::uint64_t available = platform::available_memory_bytes();
        const MemoryNeed kept = kept_for_ropes(w);
        MemoryNeed need = kept;
        need += mesh_build_need(vertices);
        if (!fits(need, available)) return build_refusal(w, vertices, kept, available);
        return out_of_memory(format("{}; the memory rule still finds room for its {} vertices: the memory is held "
                                    "where the rule cannot see (another thread, a limit it cannot read)",
                                    {plain.message, vertices}));
    } catch (...) {
        return plain;
    }
}

namespace {

// What `mesh` and its `noses` add to the steps of the world's rope links,
// and how many links lie over the mesh.
struct PairsWeighed {
    MeshWeighing weighed;
    std::uint64_t links_over = 0;
};

PairsWeighed weigh_pairs(const World& w, const dynamics::Collider& mesh, std::span<const dynamics::Collider> noses) {
    const Real prediction = w.params.scaled_prediction_distance();
    const geometry::Aabb mesh_box = dynamics::pairing_box(mesh, mesh.position, prediction);
    std::vector<geometry::Aabb> nose_boxes;
    nose_boxes.reserve(noses.size());
    for (const dynamics::Collider& nose : noses) nose_boxes.push_back(dynamics::pairing_box(nose, nose.position, prediction));
    PairsWeighed out;
    MeshWeighing& weighed = out.weighed;
    // The mesh's collider and its noses, entered by the first step.
    weighed.first_step.bytes = times(1 + noses.size(), kTerrainColliderBytes);
    std::vector<std::uint32_t> ids;
    for (const RigidBodyHandle link : w.rope_links) {
        const dynamics::RigidBody* body = w.bodies.get(link);
        if (!body || body->colliders.handles.empty()) continue;
        const dynamics::Collider* collider = w.colliders.get(body->colliders.handles.front());
        if (!collider || !collider->is_enabled()) continue;
        const geometry::Aabb box = dynamics::pairing_box(*collider, collider->position, prediction);
        const bool meets = box.intersects(mesh_box);
        if (meets) ++weighed.first_step.pairs;
        // A nose the link starts beside is a pair at once; one in its column
        // (across the fall) may be one where it lands.
        for (const geometry::Aabb& nose : nose_boxes) {
            if (box.intersects(nose)) {
                ++weighed.first_step.pairs;
            } else if (box.mins.x() <= nose.maxs.x() && nose.mins.x() <= box.maxs.x() &&
                       box.mins.z() <= nose.maxs.z() && nose.mins.z() <= box.maxs.z()) {
                ++weighed.beneath.pairs;
            }
        }
        const MeshParts parts = mesh_parts_beneath(mesh, *collider, collider->position, prediction, w.gravity.y(), ids);
        if (parts.searched == 0) continue;
        ++out.links_over;
        if (!meets) ++weighed.beneath.pairs;
        weighed.beneath.mesh_parts = plus(weighed.beneath.mesh_parts, parts.searched);
        weighed.beneath.mesh_contacts = plus(weighed.beneath.mesh_contacts, parts.touching);
    }
    return out;
}

// What the world needs with `weighed` added to it, its colliders making the
// world's array of colliders grow by `growth` bytes.
MemoryNeed need_with(const World& w, const MeshWeighing& weighed, std::uint64_t growth) {
    MemoryNeed need = kept_for_ropes(w);
    need += weighed.first_step;
    need += weighed.beneath;
    need += MemoryNeed{.bytes = growth};
    if (weighed.first_step.pairs + weighed.beneath.pairs > 0) {
        need += MemoryNeed{.moved_contacts = solved_contacts(w.narrow_phase, w.bodies, w.colliders)};
    }
    return need;
}

// The mesh of `mesh`'s polygon (its `given` vertices: the first the
// centre, the rest the outline) with its outline laid again through
// `count` - 1 points evenly along its length, from its first point to its
// last, cut as the world cuts it.
dynamics::Collider coarser_polygon(const dynamics::Collider& mesh, std::uint64_t given, std::uint64_t count) {
    // The polygon's own vertices come first; a graded cut's rings follow.
    const std::span<const Vector3> source = mesh.shape->downcast<geometry::Trimesh>()->vertices().first(given);
    std::vector<double> along{0};
    for (std::size_t k = 2; k < source.size(); ++k) along.push_back(along.back() + double(norm(source[k] - source[k - 1])));
    std::vector<Vector3> points{source[0]};
    std::size_t segment = 1;
    for (std::uint64_t k = 0; k + 1 < count; ++k) {
        const double at = count > 2 ? along.back() * double(k) / double(count - 2) : 0.0;
        while (segment + 1 < source.size() - 1 && along[segment] < at) ++segment;
        const double span = along[segment] - along[segment - 1];
        const double t = span > 0 ? std::clamp((at - along[segment - 1]) / span, 0.0, 1.0) : 0.0;
        points.push_back(source[segment] + (source[segment + 1] - source[segment]) * Real(t));
    }
    // Cut as the world would build it.
    PolygonCut cut = cut_polygon(std::move(points));
    return dynamics::ColliderBuilder::trimesh(std::move(cut.points), std::move(cut.triangles)).build();
}

}  // namespace

Outcome<MeshWeighing> weigh_mesh(const World& w, const dynamics::Collider& mesh, std::uint64_t vertices,
                                 std::span<const dynamics::Collider> noses) {
    const PairsWeighed pairs = weigh_pairs(w, mesh, noses);
    const MeshWeighing& weighed = pairs.weighed;
    const std::uint64_t colliders = 1 + noses.size();
    const std::uint64_t growth = collider_growth_bytes(w, colliders);
    const MemoryNeed need = need_with(w, weighed, growth);
    // Nothing to hold fits whatever is left; a surface added mesh by mesh
    // reads the memory once in a while (available_memory_bytes_for).
    if (need.total_bytes() == 0) return weighed;
    const std::uint64_t available = platform::available_memory_bytes_for(need.total_bytes());
    if (fits(need, available)) return weighed;

    // The most vertices the same outline may have and fit, weighed outline
    // by outline against what a named count may use: the caller can ask
    // for that at once. The memory these weighings take for their own lists
    // stays with the allocator, so what is available is read again.
    const std::uint64_t fresh = std::min(available, platform::available_memory_bytes());
    const MemoryNeed kept = kept_for_ropes(w);
    if (pairs.links_over == 0 && weighed.beneath == MemoryNeed{}) {
        // No rope will lie on it: its own colliders do not fit. The outline
        // named is weighed as if each vertex had a nose, and beside this
        // mesh, which the memory still holds.
        MemoryNeed held = kept;
        held += MemoryNeed{.bytes = growth};
        const std::uint64_t most = most_vertices(held, plus(kMeshVertexBytes, kTerrainColliderBytes), fresh);
        const std::string grows =
            growth == 0 ? std::string()
                        : format(", and the world's array of colliders must grow for them, with its copy for taking "
                                 "a step back, which takes {}",
                                 {size_text(growth)});
        return out_of_memory(format(
            "a mesh of {} vertices ({} triangles) cannot be added: the first step after it needs {} for its {} "
            "colliders (the mesh and its noses){}, and {} are left{}; {}",
            {vertices, vertices - 2, size_text(weighed.first_step.total_bytes()), colliders, grows,
             size_text(less_or_zero(available, kept.total_bytes())), kept_room_text(w, kept),
             instead_text(w, most)}));
    }
    const std::uint64_t budget = named_count_budget(fresh);
    const auto weigh = [&](std::uint64_t count) {
        const MeshWeighing coarser = weigh_pairs(w, coarser_polygon(mesh, vertices, count), noses).weighed;
        const MemoryNeed n = need_with(w, coarser, growth);
        return Weighed{fits(n, budget), n.total_bytes()};
    };
    const std::optional<std::uint64_t> most = largest_accepted(3, vertices, need.total_bytes(), budget, weigh);
    const std::uint64_t triangles = vertices - 2;
    const std::string fits_instead =
        most ? format("the same outline in at most {} vertices ({:.1} times coarser) fits, as may a mesh farther from "
                      "the ropes",
                      {*most, static_cast<double>(triangles) / static_cast<double>(*most - 2)})
             : std::string("no mesh beneath them fits, not even of one triangle; one farther from the ropes may");
    return out_of_memory(format(
        "a mesh of {} vertices ({} triangles) cannot be added: once they land, the {} rope links above it would lie "
        "over its triangles {} times in all (a triangle counts once for each link over it), whose contacts need {:.0} "
        "MB{}; {}",
        {vertices, triangles, pairs.links_over, weighed.beneath.mesh_parts, megabytes(weighed.beneath.total_bytes()),
         kept_room_text(w, kept), fits_instead}));
}

std::string kept_room_text(const World& w, const MemoryNeed& kept) {
    const MemoryNeed first_step = w.unstepped;
    MemoryNeed landing = kept;
    landing.links = 0;
    landing.pairs = less_or_zero(landing.pairs, first_step.pairs);
    landing.mesh_parts = less_or_zero(landing.mesh_parts, first_step.mesh_parts);
    landing.mesh_contacts = less_or_zero(landing.mesh_contacts, first_step.mesh_contacts);
    landing.moved_contacts = 0;
    landing.bytes = 0;
    std::string text;
    if (first_step.total_bytes() > 0 && first_step.links > 0) {
        text += format("{:.0} MB for the first step of the {} links of ropes not yet stepped (one step takes it up "
                       "and may leave room for more)",
                       {megabytes(first_step.total_bytes()), first_step.links});
    } else if (first_step.total_bytes() > 0) {
        text += format("{:.0} MB for the first step of the ledges and rock faces built since the last (one step "
                       "takes it up)",
                       {megabytes(first_step.total_bytes())});
    }
    if (landing.total_bytes() > 0) {
        if (!text.empty()) text += " and ";
        text += format("{:.0} MB for what rope links will touch on the meshes beneath them once they land",
                       {megabytes(landing.total_bytes())});
    }
    if (text.empty()) return text;
    const bool ropes = first_step.links > 0 || landing.total_bytes() > 0;
    return (ropes ? ", beside the room kept for ropes built before: "
                  : ", beside the room kept for what was built before: ") +
           text;
}

}  // namespace corvane::world
