#pragma once
// Where a body's axis lies against one triangle of a terrain surface, and
// the way back out for one that crossed it.
//
// A triangle speaks for the part of space it is the nearest face of, seen
// from the side of its surface the body is on: the prism over it, bounded
// at a free edge by the prism's side, at a shared edge that is convex from
// the body's side by the plane halving the fold (a point behind both faces
// belongs to the nearer one, so that a body cutting a corner is pushed out
// round it), and left open at a concave shared edge (the rock's corner
// behind both faces must still be spoken for).
#include "math/real.hpp"
#include "math/vector_ops.hpp"
#include "world/terrain/surfaces.hpp"

#include <cstdint>
#include <optional>

namespace corvane::world {

// The triangle's normal on side `side` of its surface (+1 the front, -1 the
// back).
Vector3 side_normal(const TerrainTriangle& tri, int side);
// Inwards across edge k, in the triangle's plane; not unit.
Vector3 inward_of(const TerrainTriangle& tri, int k);
// The fold at edge k seen from side `side` (0: flat).
Fold fold_seen(const TerrainTriangle& tri, int k, int side);

// The line of edge k of a triangle, from its corner k.
struct EdgeLine {
    Vector3 origin;
    // Unit, towards corner k + 1.
    Vector3 along;
    Real length;
    // From the line to `p`, square to it.
    Vector3 across(const Vector3& p) const {
        const Vector3 d = p - origin;
        return Vector3(d - along * dot(along, d));
    }
};
EdgeLine edge_line(const TerrainTriangle& tri, int k);

// Where a segment lies against triangle `t`, for a body on side `side` of
// its surface: +1 the front (where the triangle's normal points), -1 the
// back; 0 reads it against the plain prism over the triangle, heights
// towards the front.
struct TriangleReading {
    // Part of the segment lies in the triangle's region.
    bool claimed = false;
    // That part, as parameters from the segment's start (0) to its end (1).
    Real t_in = 0;
    Real t_out = 1;
    // Its ends' heights over the triangle's plane on the body's side.
    Real height_in = 0;
    Real height_out = 0;
    // The segment meets the plane inside the region.
    bool meets_inside = false;
    // The free edge beyond which the segment meets the plane outside the
    // region, or -1.
    int meets_beyond_edge = -1;
    // The free edge beyond which the whole segment lies, or -1.
    int beyond_edge = -1;
    // The shared edge beyond whose bound the whole segment lies, or -1.
    int beyond_shared_edge = -1;
    // The convex shared edge whose halving plane cuts the part off the
    // segment nearest its deepest point, or -1: the axis cuts the corner.
    int corner_edge = -1;
};

TriangleReading read_triangle(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                              const Vector3& b, Real free_edge_inset = 0);

// The side of triangle `t`'s surface that the segment from `a` to `b` lies
// on, when the triangle tells: its part in the plain prism over the
// triangle, kept `reach` inside its free edges, lies wholly on that side.
// Only the prism tells: beyond a concave edge the region of either side
// reaches where the other side's faces are (the air beyond a ledge's lip
// lies behind its top as seen from inside the rock). Nor does a body
// within its reach of a free edge: a link hanging over the lip of a ledge
// over air with its end just under the lip may be on its way round, or held
// there by a link on the top. 0 when it does not tell.
int side_told(const TerrainSurfaces& terrain, std::uint32_t t, const Vector3& a, const Vector3& b, Real reach);

// Whether edge `edge` of triangle `t` is an edge of the rock seen from side
// `side`: free (the sheet ends there) or a convex fold. A flat or concave
// fold is no edge there: the surface goes on, or meets rock, across it.
bool rock_edge(const TerrainSurfaces& terrain, std::uint32_t t, int edge, int side);

// Whether a contact normal (unit, towards the body on side `side`) leans out
// of triangle `t` across its edges only where they are no edges of the rock.
// The engine meets each triangle of a mesh as a sheet of its own, and a body
// sunk into a finely cut face is pushed out past the edges its triangles
// share with their neighbours, sideways, by as much as it is sunk: a climber
// laid on a ledge cut into squares was thrown at 6 to 27 m/s. False for a
// normal within kFlatFoldCosine of the face's.
bool leans_across_inner_edges_only(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& normal);

// Whether the axis from `a` to `b` enters the plain prism over a triangle
// joined to triangle `t` across flat folds: within kFlatReachSteps folds,
// or through triangles that come within `reach` of the axis.
// The engine meets each triangle as a sheet of its own: a body lying over
// one triangle of a finely cut face is pushed sideways by the corner of the
// next, even where that corner lies on the face's free edge, while one flat
// face would hold it up where its axis lies over it. Where the face is cut
// finer than the body is wide (a rim cut every 3 cm under a climber sunk
// 15 cm), the triangle its axis lies over is many folds away.
inline constexpr int kFlatReachSteps = 3;
// Free edges are moved inwards by `free_edge_inset` (outwards where it is
// negative), as read_triangle's.
bool over_flat_neighbour(const TerrainSurfaces& terrain, std::uint32_t t, const Vector3& a, const Vector3& b,
                         Real reach, Real free_edge_inset = 0);

// What a reading means for a body on that side.
enum class Verdict : std::uint8_t {
    // The triangle does not speak for the body.
    Unclaimed,
    // The body is on its side.
    OnItsSide,
    // It went round a free edge: it is now on the other side.
    TurnedRound,
    // Its axis has passed the surface: it belongs back on its side.
    Crossed,
};

Verdict verdict_of(const TriangleReading& reading);

// The way back out for a body that crossed a triangle: the direction, the
// axis point with the farthest to go and how far, and another point of the
// axis's part in the region with how far it has to go (negative: clear by
// that much).
struct Escape {
    // Unit.
    Vector3 normal = Vector3::Zero();
    Vector3 deepest = Vector3::Zero();
    Real deepest_depth = 0;
    Vector3 other = Vector3::Zero();
    Real other_depth = 0;
};

// Out along the face's normal on the body's side. Only for a Crossed
// reading of side `side`.
Escape escape_through_face(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                           const Vector3& b, const TriangleReading& reading);

// Back round free edge `edge`: an axis that meets the face inside the
// region moves square to itself until it passes the edge on its outer side
// (mostly up for an axis along the face, mostly out for one hanging over
// the edge); a part wholly behind the face moves out across the edge.
Escape escape_round_edge(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                         const Vector3& b, const TriangleReading& reading, int edge);

// Back round the convex shared edge `edge` of an axis that cuts the
// corner: square to the axis until it passes the edge on the side away
// from the rock (where both faces' normals point). The engine's own
// contact with the edge pushes the same way while the axis passes outside
// it, so the push does not jump as the axis slips inside. Null when the
// axis points straight out of the corner.
std::optional<Escape> escape_round_corner(const TerrainSurfaces& terrain, std::uint32_t t, int side,
                                          const Vector3& a, const Vector3& b, int edge);

// The free edge round which the way out is shortest, or -1 when it is
// through the face.
int shortest_way_out(const TerrainSurfaces& terrain, std::uint32_t t, int side, const Vector3& a,
                     const Vector3& b, const TriangleReading& reading);

}  // namespace corvane::world
