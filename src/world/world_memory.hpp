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

// What a new mesh adds to the steps of the rope links already in the world:
// the pairs their boxes start in with its box, for the first step, and the
// triangles they will lie over once they land on it, with the pairs they
// meet it in only then.
struct MeshWeighing {
    MemoryNeed first_step;
    MemoryNeed beneath;
};

// `mesh` (with `vertices` vertices), weighed beside what the world keeps for
// its ropes; refused for memory when it does not fit, naming how many
// vertices the same outline may have to fit. Throws std::bad_alloc when the
// memory for weighing cannot be had.
Outcome<MeshWeighing> weigh_mesh(const World& w, const dynamics::Collider& mesh, std::uint64_t vertices,
                                 std::span<const dynamics::Collider> noses = {});

// Bytes in MB (2^20 bytes), for the messages.
double megabytes(std::uint64_t bytes);

// ", beside the room kept for ..." naming the parts of `kept` (as
// `kept_for_ropes` gives it) that are not empty, in MB; empty when it is.
std::string kept_room_text(const World& w, const MemoryNeed& kept);

}  // namespace corvane::world
