#pragma once
// The nose of the rock under a ledge's free edges. A mesh is a sheet
// without thickness, and a ledge's top alone ends at its lip in a knife
// edge. A rope loaded round it bends there by up to half a turn at one joint
// of rigid links, and such a bend rests on a knife edge only as a link
// balanced across it: a climber swinging in under the ledge pulled the
// joint round the edge and the rope through the sheet. The rock under a
// ledge's top ends in a nose, rounded here: a capsule along the free edges
// of faces within 45 degrees of level, its top flush with the face,
// reaching kNoseRadius beyond the edge and twice that under it. A rope
// round it bends over several joints. An edge that a later mesh shares has
// no nose (the nose along it goes, and the free edges it also rounded get
// noses of their own), but for a sharp fold: a thin flake or roof joined to
// the top's lip leaves the top its nose.
//
// One nose rounds a straight piece of a run of free edges, the rim judged
// at the nose's own scale (nose_pieces.hpp): a rim cut into thousands of
// short edges, exactly or with the noise of a measurement, has as many noses
// as its shape needs at that scale, not one per edge. Whether a piece needs
// a nose is decided on the faces along it taken together, weighed by area:
// slivers a noisy rim tilts by tens of degrees either way make near-level
// rock together.
#include "dynamics/collider/collider.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"
#include "world/terrain/nose_ends.hpp"
#include "world/terrain/surfaces.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::world {

// m: noses of 4 cm let a loaded rope of 0.1 m links through the
// sheet, those of 5 cm held it, in a swing under a ledge of 80 and 120 kg.
inline constexpr Real kNoseRadius = 0.05f;
// A face is near level when its normal is within 45 degrees of vertical.
inline constexpr Real kNoseLevelCosine = 0.70710678f;
// Two sheets joined at an edge with less than this angle between them (60
// degrees: its cosine) make a sharp fold, rounded by a nose as a free edge
// is: a flake under a ledge's top from 3 to 45 degrees below it let a
// loaded rope through the top, the plumb face under a lip holds it.
inline constexpr Real kSharpFoldCosine = 0.5f;

// A free edge: edge `edge` (from corner edge to corner edge + 1) of terrain
// triangle `triangle`.
struct TerrainEdge {
    std::uint32_t triangle = kNoTriangle;
    std::uint8_t edge = 0;
    friend bool operator==(const TerrainEdge&, const TerrainEdge&) = default;
    friend auto operator<=>(const TerrainEdge&, const TerrainEdge&) = default;
};

// A nose and the free edges it rounds, in order along it.
struct TerrainNose {
    std::vector<TerrainEdge> edges;
    // The friction of the mesh the edges belong to.
    Real friction = 0;
    dynamics::ColliderHandle collider;
    // It rounds the top of a steep face (fin_collider), not the rim of a top.
    bool fin = false;
    // Fitted along the whole of its run (refit_noses), rather than planned
    // with the mesh that made it.
    bool fitted = false;
};

// The static collider rounding the straight run from `from` to `to` under a
// face of unit normal `normal` (either side), with the face's friction; none
// when the run has no length.
std::optional<dynamics::Collider> nose_collider(const Vector3& from, const Vector3& to, const Vector3& normal,
                                                Real friction);

// The same for the free top edge of a steep face, `inward` (unit) pointing
// down the face from it: the capsule hangs in the face's plane, its round
// flush with the edge, as thick on either side of the sheet. A rope loaded
// over the top of a lone face bent round the sheet's knife edge at one
// joint, and the joint went down through the face, 0.65 m below the edge
// in 2 s under 80 kg; nothing says on which side of such a sheet the rock
// is.
std::optional<dynamics::Collider> fin_collider(const Vector3& from, const Vector3& to, const Vector3& inward,
                                               Real friction);

// What a new mesh does to the noses: those of `existing` along edges it
// joins go, and the free edges they rounded besides, with the new mesh's own
// free edges, get new ones. These round the new rock at once (a body built
// before the next step is told of them), but where they go along a run
// depends on what was there before: refit_noses fits them again.
struct NosePlan {
    // Places in `existing`, in order.
    std::vector<std::size_t> retired;
    // Places in `existing` whose nose the fitting made again as it was:
    // kept, fitted.
    std::vector<std::size_t> kept;
    // The new noses, their colliders not stored yet, and those colliders in
    // the same order.
    std::vector<TerrainNose> fresh;
    std::vector<dynamics::Collider> colliders;
};

// For the mesh planned as `addition`, with `friction`. Throws
// std::bad_alloc.
// `nose_on_edge` holds, for edge k of triangle t at 3 t + k, the place in
// `existing` of the nose that rounds it (or any larger number for none).
NosePlan plan_noses(const TerrainSurfaces& terrain, const TerrainSurfaces::Addition& addition,
                    const std::vector<TerrainNose>& existing, const std::vector<std::uint32_t>& nose_on_edge,
                    Real friction);

// The rims' noses fitted again, once per change of the terrain (at the next
// step's start): every nose planned with a mesh since the last fitting, and
// every nose of `existing` that meets one end to end, or meets a seed, go, and their edges
// are rounded again, each run whole, from its canonical end and way along
// it. The noses are then those of the set of meshes, whatever the order they
// were added in and the way round each was wound; each run is fitted once,
// however many meshes were added along it. A fin (a steep face's top edge)
// stays as planned. Empty when nothing is to be fitted. Throws
// std::bad_alloc.
// `seeds` are the ends of the edges of noses taken away since: the rest of
// their runs is fitted again too.
// A nose the fitting makes again as it was (its edges and its capsule the
// same, as round each of many separate ledges) is kept, not made anew.
// `ends` holds the ends of the edges of `existing`.
NosePlan refit_noses(const TerrainSurfaces& terrain, const std::vector<TerrainNose>& existing, const NoseEnds& ends,
                     const std::vector<Vector3>& seeds, const dynamics::ColliderSet& colliders);

}  // namespace corvane::world
