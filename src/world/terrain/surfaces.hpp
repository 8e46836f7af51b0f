#pragma once
// Ledges and rock faces as the surfaces of solid rock. The engine sees each
// mesh as a sheet without thickness, touched from either side alike; a body
// whose axis has passed a sheet is pushed on through it. Here the triangles
// of all terrain meshes that share an edge knit into one surface, oriented
// alike across its shared edges, so that a body can be known to be on one
// side of a whole surface (sides.hpp) and be put back there when it
// has crossed it (contacts.hpp).
//
// Two triangles share an edge when both its end points are one point: of
// two meshes, within kWeldTolerance of each other in every coordinate (the
// meshes of a ledge's top and of the face under its lip share the lip
// whichever way each is wound); of one mesh, the same vertex or within
// kOwnWeldTolerance. A fan is wound alike inside; a mesh knit to surfaces
// built before it takes their orientation, flipped where its winding runs
// the other way, and surfaces it knits into one take the largest's. An edge
// met by more than two triangles knits the two that bound the widest open
// wedge about it, the rock's outside seen from the air, whatever order they
// came in (ties go to the pair whose far corners come first by coordinate);
// a mesh that moves that seam frees the pair it leaves as part of its
// addition. A seam that would turn a surface against itself knits nothing.
//
// The code and the comments below say "join" for knitting (`join`,
// `unjoins`, "joins the surfaces"). It is not what joins.hpp does: there a
// group of welded flat meshes is held in the engine as one collider, a
// "joined cut", whose triangles are kept here apart (kJoinedTriangle), on
// the surface of the meshes they stand for; holding meshes joined changes
// no surface.
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace corvane::world {

inline constexpr std::uint32_t kNoTriangle = 0xFFFFFFFFu;
// The triangles of the joined cuts (joined_cut.hpp) are numbered apart from
// the meshes' own, with this bit set.
inline constexpr std::uint32_t kJoinedTriangle = 0x80000000u;
// The collider of a joined cut carries this bit and the cut's number as
// user data; a mesh's own collider carries the mesh's number.
inline constexpr std::uint64_t kJoinedCollider = std::uint64_t(1) << 62;
// The collider of a held sheet (joins.hpp), the triangles of many meshes in
// one collider, carries these bits and the sheet's number.
inline constexpr std::uint64_t kHeldCollider = kJoinedCollider | (std::uint64_t(1) << 61);
// A mesh's own collider carries this bit too where the world wound the
// mesh the other way round from how it was listed (Terrain::plan_mesh): its
// parts run from the other end of the listed polygon's fan.
inline constexpr std::uint64_t kWoundBackMesh = std::uint64_t(1) << 60;

// End points of two meshes this close in every coordinate are one point, m:
// a millimetre, which single precision still resolves over the whole
// coordinate range.
inline constexpr Real kWeldTolerance = 1e-3f;
// A mesh's own vertices this close are one point, m: the same point
// computed twice (a polygon closed on its first rim point through sin and
// cos of a full turn). Its own distinct vertices may lie far closer than
// kWeldTolerance: an outline cut into edges of a fifth of a millimetre is
// still an outline, whose edges a millimetre's welding would collapse.
inline constexpr Real kOwnWeldTolerance = 1e-5f;

// How a surface bends at a shared edge, seen from the side its normals point
// to: away from that side (the lip of a ledge seen from the air: convex),
// towards it (the foot of a wall seen from the air: concave), or not at all.
// Free edges are flat.
enum class Fold : std::int8_t { Convex = -1, Flat = 0, Concave = 1 };

// Folds whose normals differ by less than this angle's cosine are flat.
inline constexpr Real kFlatFoldCosine = 0.999f;

struct TerrainTriangle {
    // In world space, as the mesh holds them.
    std::array<Vector3, 3> corners;
    // Unit normal towards the side its surface calls front, the same side
    // across every shared edge; zero for a degenerate triangle.
    Vector3 normal = Vector3::Zero();
    // Across edge k (from corner k to corner k + 1): the triangle sharing it,
    // or kNoTriangle for a free edge.
    std::array<std::uint32_t, 3> neighbours{kNoTriangle, kNoTriangle, kNoTriangle};
    // The fold at edge k, seen from the normal's side.
    std::array<Fold, 3> folds{Fold::Flat, Fold::Flat, Fold::Flat};
    std::uint32_t surface = 0;
    // The normal points against the corners' winding.
    bool flipped = false;
};

// A surface that a mesh joined to another: its triangles now belong to
// `into`, and their front is the other side where `flipped`.
struct SurfaceMerge {
    std::uint32_t from = 0;
    std::uint32_t into = 0;
    bool flipped = false;
};

class TerrainSurfaces {
public:
    // A mesh's entry into the surfaces, worked out without changing them.
    struct Addition;

    // Works out how the mesh of `points` and `triangles` (indices into
    // `points`, in range) joins the surfaces, and makes room in their lists
    // for its entry. Throws std::bad_alloc with nothing changed but that room.
    Addition plan(const std::vector<Vector3>& points, const std::vector<std::array<std::uint32_t, 3>>& triangles);

    // Enters the planned mesh as mesh number `mesh_count()`; nothing may
    // have changed the surfaces since the plan. Returns the surfaces it
    // merged, for what is kept per surface to follow.
    const std::vector<SurfaceMerge>& add(Addition& addition) noexcept;

    std::size_t mesh_count() const { return first_triangles_.size(); }
    std::size_t triangle_count() const { return triangles_.size(); }
    // The triangle `part` of mesh `mesh`, or of joined cut `mesh -
    // kJoinedCollider`, or of held sheet `mesh - kHeldCollider`, or
    // kNoTriangle when there is none.
    std::uint32_t triangle_of(std::uint64_t mesh, std::uint32_t part) const;
    // The triangles of a mesh or a joined cut, numbered from the first to
    // before the second; none when there is no such mesh or cut (and for a
    // held sheet, whose triangles are not numbered in a row).
    std::pair<std::uint32_t, std::uint32_t> triangles_of(std::uint64_t mesh) const;
    // The mesh and the part within it of triangle `t`.
    std::pair<std::uint64_t, std::uint32_t> part_of(std::uint32_t t) const;
    // Whether mesh `mesh` was cut into graded triangles (graded_cut.hpp)
    // rather than being its polygon's fan.
    bool graded(std::uint64_t mesh) const { return mesh < graded_.size() && (graded_[mesh] & kGraded) != 0; }
    // Whether the world wound mesh `mesh` back from how it was listed
    // (kWoundBackMesh).
    bool wound_back(std::uint64_t mesh) const { return mesh < graded_.size() && (graded_[mesh] & kWoundBack) != 0; }
    const TerrainTriangle& triangle(std::uint32_t t) const {
        return (t & kJoinedTriangle) != 0 ? joined_[t & ~kJoinedTriangle] : triangles_[t];
    }
    // Enters a joined cut (its triangles numbered from 0 among themselves,
    // as cut_joined gives them) and returns its number. Room for it must
    // have been made (`make_room_for_joined`).
    std::uint32_t add_joined(const std::vector<TerrainTriangle>& cut) noexcept;
    void make_room_for_joined(std::size_t cuts, std::size_t triangles);
    std::size_t joined_count() const { return joined_first_.size(); }
    // The number the next joined cut's first triangle will have.
    std::uint32_t next_joined_triangle() const { return kJoinedTriangle | static_cast<std::uint32_t>(joined_.size()); }

    // Enters a held sheet: its collider's triangles, part by part, as the
    // terrain numbers them (the meshes' own, or a joined cut's); returns its
    // number. Room for it must have been made (`make_room_for_held`).
    std::uint32_t add_held(std::vector<std::uint32_t>& parts) noexcept;
    void make_room_for_held(std::size_t sheets);
    // A held sheet the engine no longer holds: its collider is switched off,
    // so no contact asks for its triangles again.
    void end_held(std::uint32_t sheet) noexcept;
    std::size_t held_count() const { return held_.size(); }

    // The existing triangles that entering `addition` joins, frees, moves
    // to another surface or turns: all whose neighbours, folds, surface or
    // front change. Throws std::bad_alloc.
    std::vector<std::uint32_t> changed_by(const Addition& addition) const;
    // The triangles of surface `s`, in the order they joined it.
    const std::vector<std::uint32_t>& members(std::uint32_t s) const { return members_[s]; }

    // Grid cell of a point, kWeldTolerance on a side.
    using Cell = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    // A shared vertex's pair of welded vertex ids, the smaller first.
    using EdgeKey = std::pair<std::uint32_t, std::uint32_t>;
    // A triangle on an edge, and which way its winding runs along it.
    struct EdgeSide {
        std::uint32_t triangle = kNoTriangle;
        std::uint8_t edge = 0;
        // From the smaller welded id to the larger.
        bool up = false;
    };
    // The first two triangles met on an edge, and how many have met it.
    struct EdgeUse {
        std::array<EdgeSide, 2> sides{};
        std::uint32_t count = 0;
    };

private:
    std::vector<TerrainTriangle> triangles_;
    // The first triangle of each mesh, in the order the meshes came, and
    // whether it was cut into graded triangles.
    std::vector<std::uint32_t> first_triangles_;
    // and whether it was wound back.
    std::vector<std::uint8_t> graded_;
    static constexpr std::uint8_t kGraded = 1;
    static constexpr std::uint8_t kWoundBack = 2;
    std::vector<std::vector<std::uint32_t>> members_;
    // The joined cuts' triangles, cut after cut: a cut the terrain no
    // longer uses keeps its place, so that nothing that names its
    // triangles reads another's.
    std::vector<TerrainTriangle> joined_;
    std::vector<std::uint32_t> joined_first_;
    // The held sheets' triangles, part by part.
    std::vector<std::vector<std::uint32_t>> held_;
    // Welded vertices: their positions, and their ids by grid cell.
    std::vector<Vector3> welded_;
    std::multimap<Cell, std::uint32_t> cells_;
    std::map<EdgeKey, EdgeUse> edges_;
    // The triangles after the second on edges met by more than two.
    std::map<EdgeKey, std::vector<EdgeSide>> crowds_;
};

struct TerrainSurfaces::Addition {
    std::vector<TerrainTriangle> triangles;
    // The mesh's triangles are a graded cut of its polygon, not its fan.
    bool graded = false;
    // The mesh's polygon was wound back from how it was listed.
    bool wound_back = false;
    // A triangle of the mesh that lies on another across an edge they share
    // (the same rock laid again, a copy of a mesh either way round, or a
    // mesh folded flat onto itself): its place in the mesh, and the other
    // triangle (numbered on from the terrain's for the mesh's own). Such a
    // mesh is not entered.
    struct Overlap {
        std::uint32_t part = 0;
        std::uint32_t other = kNoTriangle;
    };
    std::optional<Overlap> overlap;
    // Welded vertices the mesh adds, and their cells.
    std::vector<Vector3> welded;
    std::multimap<Cell, std::uint32_t> cells;
    // Edges met first by the mesh.
    std::map<EdgeKey, EdgeUse> edges;
    // Uses of edges already known, as they become.
    std::vector<std::pair<EdgeUse*, EdgeUse>> uses;
    // Triangles after the second on edges: on edges already crowded, and
    // on edges crowded first by the mesh.
    std::vector<std::pair<std::vector<EdgeSide>*, EdgeSide>> crowding;
    std::map<EdgeKey, std::vector<EdgeSide>> crowds;
    // Joins of existing triangles that a wider wedge on their edge ends:
    // (triangle, edge), left free unless a join below takes it.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> unjoins;
    // Parts of existing surfaces that the ended joins cut off: each
    // becomes a surface, numbered on from the surfaces there are, before
    // the mesh's own.
    struct Split {
        std::uint32_t from = 0;
        std::vector<std::uint32_t> members;
    };
    std::vector<Split> splits;
    // Every triangle, existing or new, on an edge the mesh leaves met by
    // more than two: (triangle, edge). None of them is a free rim of rock.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> crowded;
    // Shared edges joined: (triangle, edge) twice, the fold seen from the
    // first's final front.
    struct Join {
        std::uint32_t t1, t2;
        std::uint8_t e1, e2;
        Fold fold;
    };
    std::vector<Join> joins;
    // Existing surfaces that join others, in the order they are met.
    std::vector<SurfaceMerge> merges;
    // The members of the surfaces the mesh makes, numbered on from the
    // surfaces there are and those split off.
    std::vector<std::vector<std::uint32_t>> new_members;
    // New triangles that join existing surfaces, with the surface.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> joining;
};

}  // namespace corvane::world
