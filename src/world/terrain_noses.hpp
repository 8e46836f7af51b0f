#pragma once
// The rounded front of the rock under a ledge's free edge. A mesh is a sheet
// without thickness, and a ledge's top alone ends at its lip in a knife
// edge. A rope loaded round it bends there by up to half a turn at one joint
// of rigid links, and such a bend rests on a knife edge only as a link
// balanced across it: a climber swinging in under the ledge pulled the
// joint round the edge and the rope through the sheet. The rock under a
// ledge's top ends in a front, which here is rounded: a capsule along each
// free edge of a face within 45 degrees of level, its top flush with the
// face, reaching kNoseRadius beyond the edge and twice that under it. A
// rope round it bends over several joints. An edge that a later mesh shares
// has no front: its nose goes.
#include "dynamics/collider/collider.hpp"
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"
#include "world/terrain_surfaces.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::world {

// m: the fronts of 4 cm let a loaded rope of 0.1 m links through the
// sheet, those of 5 cm held it, in a swing under a ledge of 80 and 120 kg.
inline constexpr Real kNoseRadius = 0.05f;
// A face is near level when its normal is within 45 degrees of vertical.
inline constexpr Real kNoseLevelCosine = 0.70710678f;

// A nose and the free edge it rounds.
struct TerrainNose {
    std::uint32_t triangle = kNoTriangle;
    std::uint8_t edge = 0;
    dynamics::ColliderHandle collider;
};

// The static collider rounding edge `edge` of `tri` with the face's
// friction, or none when the face is not near level, is degenerate or the
// edge has no length. The caller knows the edge is free.
std::optional<dynamics::Collider> nose_collider(const TerrainTriangle& tri, int edge, Real friction);

// What a new mesh does to the noses: those of `existing` whose edges it
// joins go, and its own free edges get theirs.
struct NosePlan {
    // Places in `existing`, in order.
    std::vector<std::size_t> retired;
    // The new mesh's noses, their colliders not stored yet, and those
    // colliders in the same order.
    std::vector<TerrainNose> fresh;
    std::vector<dynamics::Collider> colliders;
};

// For the mesh planned as `addition`, with `friction`. Throws
// std::bad_alloc.
NosePlan plan_noses(const TerrainSurfaces& terrain, const TerrainSurfaces::Addition& addition,
                    const std::vector<TerrainNose>& existing, Real friction);

}  // namespace corvane::world
