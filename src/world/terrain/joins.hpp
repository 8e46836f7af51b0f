#pragma once
// Which of the terrain's meshes the engine holds together, and how. A
// surface that reaches the world as many meshes (a cell or a triangle at a
// time, measured or digitised) would have the engine meet each mesh as a
// collider of its own, each with its own tree, and a body on it pay for
// every one of them.
//
// Meshes of one friction welded edge to edge across folds of less than
// kHeldFoldDegrees make a sheet. Within a sheet, flat meshes welded across
// flat folds that lie within kJoinedOutlineTolerance of one plane make a
// flat group, and a flat group of two or more meshes whose union cuts as
// one polygon is held as that cut (joined_cut.hpp). The engine holds each
// sheet as one collider: its cut when the sheet is one flat group that
// cuts, a mesh's own when it is one mesh, and otherwise a held collider of
// the triangles of its cuts and of its other meshes as they are (the rock
// stays where it was given), the meshes' own colliders switched off. The
// contact hook reads a held collider's triangles as the terrain numbers
// them, with their own neighbours and folds. Everything else (the surfaces,
// sides, noses, and what a body about to be built meets) still reads the
// meshes as given.
//
// Joins are worked out again between steps, only for the sheets that meshes
// added since touched: a mesh added, and every mesh whose triangles it
// joined to, freed, moved to another surface or turned, with the sheets,
// cuts and held colliders they belonged to. What is worked out depends only
// on the meshes, not on the order they came in: groups are tested and held
// triangles listed in an order of their own, by their corners.
//
// "Join" here is only this holding of meshes together. Triangles that
// share an edge also "join" into surfaces in surfaces.hpp's code; that is
// another thing (called knitting in its opening), which reads every mesh
// as given and which joining leaves as it is.
#include "dynamics/collider/collider.hpp"
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"
#include "world/terrain/surfaces.hpp"

#include <cstdint>
#include <vector>

namespace corvane::world {

// Meshes welded across a fold whose faces turn less than this (its cosine:
// 30 degrees) are one sheet: the cells of a measured top, up to millimetres
// off flat, or of a curved face. The lip of a ledge, a ridge or a flake are
// the edges of the rock, and their meshes stay colliders of their own.
inline constexpr Real kHeldFoldCosine = 0.8660254f;

// What joining does to the engine's colliders, worked out without changing
// anything.
struct JoinPlan {
    // A joined cut to enter, numbered on from the surfaces' joined cuts.
    struct Cut {
        std::vector<std::uint64_t> meshes;
        std::vector<TerrainTriangle> triangles;
    };
    // A held sheet to enter, numbered on from the surfaces' held sheets: its
    // meshes, the cuts that hold some of them, and its collider's triangles
    // as the terrain numbers them.
    struct Held {
        std::vector<std::uint64_t> meshes;
        std::vector<std::uint32_t> cuts;
        std::vector<std::uint32_t> parts;
    };
    // Where a mesh ends up: a cut, a held sheet, both (a cut within a held
    // sheet) or neither (its own collider); numbers as entered.
    struct Place {
        std::uint64_t mesh = 0;
        std::uint32_t cut = kNone;
        std::uint32_t held = kNone;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::vector<dynamics::ColliderHandle> switched_off;
    std::vector<Cut> cuts;
    std::vector<Held> helds;
    // Colliders to insert, in order: `colliders[k]` is the own collider of
    // cut `owners[k]`, or, with kHeldCollider set, held sheet `owners[k]`'s.
    std::vector<dynamics::Collider> colliders;
    std::vector<std::uint64_t> owners;
    // Meshes whose own collider is inserted again, after those.
    std::vector<std::uint64_t> restored;
    // Cuts and held sheets that end, and cuts that go on within a held sheet
    // without their own collider.
    std::vector<std::uint32_t> ended_cuts;
    std::vector<std::uint32_t> ended_helds;
    std::vector<std::uint32_t> unowned_cuts;
    std::vector<Place> places;
    bool empty() const { return switched_off.empty() && colliders.empty() && restored.empty(); }
};

class TerrainJoins {
public:
    // A mesh entered as mesh number `mesh_count()`, with its collider,
    // friction, and whether all of it lies in one plane; `touched` lists
    // the earlier meshes whose triangles its entry changed (sorted, each
    // once). Room for them must have been made (`make_room_for_mesh`).
    void add_mesh(dynamics::ColliderHandle collider, Real friction, bool flat,
                  const std::vector<std::uint64_t>& touched) noexcept;
    void make_room_for_mesh(std::size_t touched);
    bool pending() const { return !touched_.empty(); }
    std::size_t mesh_count() const { return meshes_.size(); }

    // The joins the meshes touched since the last entry make now. Throws
    // std::bad_alloc.
    JoinPlan plan(const TerrainSurfaces& surfaces) const;

    // Enters `plan` once its colliders are built: `inserted` holds the
    // handles of its colliders, then of its restored meshes'. Makes the
    // surfaces room for its cuts and sheets first (may throw
    // std::bad_alloc, with nothing changed), then cannot fail.
    void make_room(TerrainSurfaces& surfaces, const JoinPlan& plan);
    void enter(TerrainSurfaces& surfaces, JoinPlan& plan,
               const std::vector<dynamics::ColliderHandle>& inserted) noexcept;

    // The collider the engine holds a mesh's own triangles in.
    dynamics::ColliderHandle mesh_collider(std::uint64_t mesh) const { return meshes_[mesh].collider; }
    // Whether mesh `mesh` is held in a joined cut.
    bool joined(std::uint64_t mesh) const { return meshes_[mesh].cut != JoinPlan::kNone; }
    // Whether mesh `mesh` is held with others in a held sheet's collider.
    bool held(std::uint64_t mesh) const { return meshes_[mesh].held != JoinPlan::kNone; }
    // The numbers of the cut and of the held sheet that hold mesh `mesh`,
    // or JoinPlan::kNone.
    std::uint32_t cut_of(std::uint64_t mesh) const { return meshes_[mesh].cut; }
    std::uint32_t held_of(std::uint64_t mesh) const { return meshes_[mesh].held; }

private:
    struct Mesh {
        dynamics::ColliderHandle collider;
        Real friction = 0;
        bool flat = false;
        // The cut and the held sheet that hold it, by number.
        std::uint32_t cut = JoinPlan::kNone;
        std::uint32_t held = JoinPlan::kNone;
    };
    // A cut held now or once (then without meshes), by its number among the
    // surfaces' joined cuts; its own collider, switched on while `own`.
    struct Cut {
        std::vector<std::uint64_t> meshes;
        dynamics::ColliderHandle collider;
        bool own = false;
    };
    // A held sheet now or once (then without meshes), by its number.
    struct Held {
        std::vector<std::uint64_t> meshes;
        std::vector<std::uint32_t> cuts;
        dynamics::ColliderHandle collider;
    };
    std::vector<Mesh> meshes_;
    std::vector<Cut> cuts_;
    std::vector<Held> helds_;
    // The meshes touched since the joins were last entered, and a mark on
    // each of them.
    std::vector<std::uint64_t> touched_;
    std::vector<std::uint8_t> marked_;
    // Scratch of `plan`: the pass that last met each mesh, in its sheets
    // and in its flat groups. Written by plan alone, and only read against
    // its own pass.
    mutable std::vector<std::uint32_t> seen_;
    mutable std::uint32_t pass_ = 0;
    mutable std::vector<std::uint32_t> flat_seen_;
    mutable std::uint32_t flat_pass_ = 0;
};

// Whether every point lies within kJoinedOutlineTolerance of one plane,
// each triangle facing the same way within kFlatFoldCosine.
bool lies_flat(const std::vector<Vector3>& points, const std::vector<std::array<std::uint32_t, 3>>& triangles);

}  // namespace corvane::world
