#pragma once
// Flat meshes welded edge to edge in one plane, cut again as one polygon. A
// surface that reaches the world a cell or a triangle at a time as meshes of
// its own would have a body on it meet every small triangle under it, each
// one a contact pair; the world holds such meshes as the few triangles of
// their union instead. The union's outline stays where it was: it keeps
// every corner of it that is not on a straight run of its edges, and every
// edge another mesh is welded to, so a mesh across it still meets the same
// edge.
#include "world/terrain/surfaces.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::world {

// A corner of the outline this far from the straight line its neighbours
// make on it lies on that line, m: the flatness of a graded cut.
inline constexpr Real kJoinedOutlineTolerance = 1e-4f;

// The triangles covering the union of the terrain triangles `members`
// (sorted, each once), wound alike and numbered from 0 with
// kJoinedTriangle set: each one's neighbours are others of them across the
// union's inside, kNoTriangle across its free outline, and the terrain
// triangle beyond an edge of the outline where one is welded (with the same
// fold). Nullopt where the union is not one polygon without holes whose cut
// covers it exactly (then its meshes stay as they are). Members welded
// within kWeldTolerance rather than on one point leave slits or overlaps
// along their shared edges, which the union closes. Deterministic. Throws
// std::bad_alloc.
std::optional<std::vector<TerrainTriangle>> cut_joined(const TerrainSurfaces& terrain,
                                                       std::span<const std::uint32_t> members);

}  // namespace corvane::world
