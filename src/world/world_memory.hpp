#pragma once
// What the memory rule (memory_budget.hpp) weighs of the world itself: the
// room its ropes still need and the memory does not hold yet, and what its
// arrays of bodies, colliders and joints take to grow.
//
// The arrays hold a slot per body, collider or joint, in the world and again
// in the copy a step keeps to take itself back (step_rollback.hpp), and each
// doubles its slots when they run out: a rope that crosses 65,536 links in
// all adds a few thousand links but has the arrays grow by 65,536 slots in
// both, each moving into its larger array while the old one is still held.
// A figure per link cannot see that step.
#include "dynamics/collider/collider.hpp"
#include "world/memory_budget.hpp"
#include "world/refusal.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace corvane::world {

struct World;

// What the world keeps for its rope links to land on the meshes beneath
// them: `beneath` less what the narrow phase holds with meshes now.
MemoryNeed kept_for_landing(const World& w);

// What the world keeps for the ropes built in it, beyond what the memory
// holds of them: the first step of the ropes built since the last step
// (`unstepped`), and `kept_for_landing`.
MemoryNeed kept_for_ropes(const World& w);

// Bytes the world's arrays of bodies, colliders and joints, and their copy,
// take to make room for `bodies` more bodies, each with a collider and a
// joint: the slots added to each array that must double, the copy's too,
// and the old array held while the one that moves last moves. 0 while
// there are free slots enough in both.
std::uint64_t slot_growth_bytes(const World& w, std::uint64_t bodies);

// Bytes the world's array of colliders, and its copy, take to make room for
// `colliders` more: 0 while there are free slots enough in both.
std::uint64_t collider_growth_bytes(const World& w, std::uint64_t colliders);

// What planning and building a mesh of `vertices` vertices takes at its peak.
MemoryNeed mesh_build_need(std::uint64_t vertices);

// A mesh of `vertices` vertices weighed before it is planned: its build
// beside what the world keeps for what was built before. Refused for memory
// when it does not fit, naming the most vertices that fit now, or, when
// none do, what to change.
Outcome<> weigh_mesh_build(const World& w, std::uint64_t vertices);

// The refusal of a mesh of `vertices` vertices whose build ran out of memory
// though the rule had found room for it: with the most vertices that fit
// now, or, when the rule still finds room for them all, saying that the
// memory is held where it cannot see. `plain` when not even that message
// can be had.
Refusal mesh_build_refusal(const World& w, std::uint64_t vertices, Refusal plain) noexcept;

// What a new mesh adds to the steps of the rope links already in the world:
// the pairs their boxes start in with its box, for the first step, and the
// triangles they will lie over once they land on it, with the pairs they
// meet it in only then.
struct MeshWeighing {
    MemoryNeed first_step;
    MemoryNeed beneath;
};

// `mesh` (with `vertices` vertices) and its noses once planned: the first
// step of their colliders, the growth of the world's array of colliders and
// what rope links will lie on, weighed beside what the world keeps for what
// was built before; refused for memory when it does not fit, naming how many
// vertices the same outline may have to fit. Throws std::bad_alloc when the
// memory for weighing cannot be had.
Outcome<MeshWeighing> weigh_mesh(const World& w, const dynamics::Collider& mesh, std::uint64_t vertices,
                                 std::span<const dynamics::Collider> noses = {});

// Bytes in MB (2^20 bytes), for the messages.
double megabytes(std::uint64_t bytes);

// ", beside the room kept for ..." naming the parts of `kept` (as
// `kept_for_ropes` gives it) that are not empty, in MB; empty when it is.
// Ropes are named where a part is theirs.
std::string kept_room_text(const World& w, const MemoryNeed& kept);

}  // namespace corvane::world
