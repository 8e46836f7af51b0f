#pragma once
// A rope decided before it is built: what `World::plan_rope` settles (its
// links, where they lie, what they need of the next step's memory) and the
// two pieces that lay a plan into the engine sets. Building from a plan only
// adds bodies, colliders and joints; every refusal was made while planning.
#include "dynamics/collider/collider.hpp"
#include "dynamics/data/arena_index.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "world/memory_budget.hpp"
#include "world/step_rollback.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::world {

// Capsule radius of a link, m.
inline constexpr Real kLinkRadius = 0.005f;

// A rope laid over a line shorter than its chain reaches, folded so that
// every joint starts closed: its first link (and, with links between, its
// last) lies along the line; the links between zigzag across it, each turned
// from the line by the same angle, alternately to one side and back.
struct RopeFold {
    // Unit direction of the line (straight down for a line of no length),
    // and a level unit vector across it: the plane of the zigzag.
    Vector3 along = Vector3(0, -1, 0);
    Vector3 across = Vector3(1, 0, 0);
    // Cosine and sine of the angle between a folded link and the line.
    Real cos = 1;
    Real sin = 0;
};

// What `World::plan_rope` decided about a rope, in single precision.
struct RopePlan {
    std::uint64_t links = 0;
    Vector3 start = Vector3::Zero();
    // From the start to the end: from the first link's centre to the last's
    // unless the rope is folded.
    Vector3 d = Vector3::Zero();
    std::optional<RopeFold> fold;
    // Half a link length, m.
    Real half = 0;
    Real link_mass = 0;
    Real stiffness = 0;
    Real damping = 0;
    // The line it was asked to be laid over, from the start: a count of
    // links other than `links` is laid over it the same way.
    Vector3 line = Vector3::Zero();
    // What it adds to the world's next step, in the memory rule's terms: its
    // links and the pairs of overlapping boxes (neighbours aside) they start
    // with (start_overlaps.hpp).
    MemoryNeed need;
    // What its links will hold with the meshes beneath them once they land:
    // the mesh triangles under them there, and the pairs with meshes they
    // meet only then (mesh_landing.hpp).
    MemoryNeed beneath;
};

// A rope's bodies as built: its links from start to end.
struct LaidRope {
    std::vector<dynamics::RigidBodyHandle> links;
};

// The collider every link of the planned rope carries (one shape for all).
dynamics::Collider link_collider(const RopePlan& plan);

// Where link `j` of the planned rope lies.
Pose link_pose(const RopePlan& plan, std::uint64_t j);

// The planned rope's links and joints, built into `sets`, each link
// carrying a copy of `link`; the first link is made fixed.
LaidRope lay_rope(EngineSetsRef sets, const RopePlan& plan, const dynamics::Collider& link);

}  // namespace corvane::world
