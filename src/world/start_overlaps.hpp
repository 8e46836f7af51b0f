#pragma once
// What a new rope's links add to its world's steps beyond each link's two
// neighbours: the pairs of overlapping boxes among the rope's own links and
// between its links and every collider already in the world (other ropes'
// links included), and the triangles of the meshes beneath its links that
// keep a contact manifold for them once they land (mesh_landing.hpp), with
// the pairs with meshes they meet only then. Each takes the step memory
// (memory_budget.hpp), and a rope whose own links overlap in many pairs
// starts bunched.
//
// The boxes are those the broad phase will give the colliders at the step
// (dynamics/broad_phase/pairing_box.hpp), so that the count is the broad
// phase's own: sorted along one axis and
// swept, each box is tested only against the boxes whose extent along that
// axis it meets.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "world/memory_budget.hpp"

#include <cstdint>
#include <span>

namespace corvane::world {

struct StartOverlaps {
    // Pairs of the rope's own links that are not neighbours.
    std::uint64_t own = 0;
    // Pairs of one of its links and a collider already in the world where
    // it starts.
    std::uint64_t with_world = 0;
    // Pairs of one of its links and a mesh it meets only where it lands.
    std::uint64_t landing = 0;
    // Over its links and the meshes, the triangles under the link's search
    // box where it lands, and those of them its own box meets there.
    std::uint64_t mesh_parts = 0;
    std::uint64_t mesh_contacts = 0;
    // Counting stopped at a cap: the counts are at least these.
    bool stopped = false;

    std::uint64_t pairs() const { return own + with_world + landing; }
    // What the first step takes, and what the links take once they land.
    MemoryNeed at_start() const { return MemoryNeed{.pairs = own + with_world}; }
    MemoryNeed beneath() const {
        return MemoryNeed{.pairs = landing, .mesh_parts = mesh_parts, .mesh_contacts = mesh_contacts};
    }
    MemoryNeed need() const {
        return MemoryNeed{.pairs = pairs(), .mesh_parts = mesh_parts, .mesh_contacts = mesh_contacts};
    }
};

// What a chain of links, each `link` placed at its pose in `poses` (link j
// joined to link j + 1), adds to the steps of the enabled `colliders` under
// gravity along y of sign `gravity_y`: its own pairs but neighbours, its
// pairs with the colliders and the mesh parts beneath it. Counting stops as
// soon as the own pairs pass `own_cap` or what the count needs passes
// `affordable` bytes. Throws std::bad_alloc when the memory for counting
// cannot be had.
StartOverlaps count_start_overlaps(const dynamics::Collider& link, std::span<const Pose> poses,
                                   const dynamics::ColliderSet& colliders, Real prediction_distance, Real gravity_y,
                                   std::uint64_t own_cap, std::uint64_t affordable);

// The contacts `narrow_phase` handed the solver at the last step: those whose
// records a step that finds more contacts may move (kMovedContactBytes).
std::uint64_t solved_contacts(const dynamics::NarrowPhase& narrow_phase, const dynamics::RigidBodySet& bodies,
                              const dynamics::ColliderSet& colliders);

// The pairs of bodies' colliders with triangle meshes, the manifolds
// `narrow_phase` keeps for their triangles and those of them with contact
// points: what the ropes that have landed hold of what was weighed for them.
// Meshes that touch one another hold nothing of it.
MemoryNeed mesh_contacts_held(const dynamics::NarrowPhase& narrow_phase, const dynamics::RigidBodySet& bodies,
                              const dynamics::ColliderSet& colliders);

}  // namespace corvane::world
