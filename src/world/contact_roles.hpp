#pragma once
// Which bodies of the world touch which. The rope and the climber touch the
// terrain (ledges and rock faces) and nothing else of the rope system:
// - a clipped rope runs through its carabiner, so a link passes a piece
//   rather than striking it;
// - links touching links, or the climber touching his rope, would carry
//   loads that no piece reads;
// - above all, such contacts tear the chain in a hard catch. A contact is
//   found once per engine step and held through its substeps (up to 1/480
//   s of them away from terrain, world_step.cpp): between bodies that move
//   metres per second relative to each other (a falling climber and the
//   links beside him, two links of a whipping rope) it is stale within a
//   few substeps and pushes along a normal that no longer holds, flinging
//   the light links.
// The climber and the belayer touch each other and the terrain. Pieces touch
// only the terrain (a failed piece hangs on the rope and may fall onto it).
// Terrain never touches terrain: a ledge, the face under its lip and the
// noses under their free edges overlap for good, and the engine never pairs
// colliders attached to no body that their groups keep apart, however many
// meet.
#include "dynamics/collider/collider_components.hpp"

namespace corvane::world {

enum class ContactRole { Terrain, RopeLink, Climber, Belayer, Piece };

// The collision groups of a collider in `role`.
dynamics::CollisionGroups contact_groups(ContactRole role);

}  // namespace corvane::world
