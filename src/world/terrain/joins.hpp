#pragma once
// Which of the terrain's meshes the engine holds as joined cuts
// (joined_cut.hpp). Flat meshes of one friction welded edge to edge in one
// plane make a group; a group of two or more meshes whose union cuts as one
// polygon is held as that cut, in one collider, in place of its meshes'
// own, which are switched off. Everything else of the terrain (its
// surfaces, sides, noses, and what a body about to be built meets) still
// reads the meshes as given. Groups are worked out again at the start of
// the first step after meshes were added: a group that grew or merged, or
// whose outline another mesh was welded to, is cut again; one that no
// longer cuts has its meshes' own colliders back.
//
// "Join" here is only this holding of meshes as one collider. Triangles
// that share an edge also "join" into surfaces in surfaces.hpp's code; that
// is another thing (called knitting in its opening), which reads every
// mesh as given and which joining leaves as it is.
#include "dynamics/collider/collider.hpp"
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"
#include "world/terrain/surfaces.hpp"

#include <cstdint>
#include <vector>

namespace corvane::world {

// What joining does to the engine's colliders, worked out without changing
// anything: colliders to switch off, joined cuts to insert, meshes whose
// own colliders come back.
struct JoinPlan {
    struct Cut {
        std::vector<std::uint64_t> meshes;
        std::vector<TerrainTriangle> triangles;
        dynamics::Collider collider;
    };
    std::vector<dynamics::ColliderHandle> switched_off;
    std::vector<Cut> cuts;
    // Meshes whose own collider is inserted again.
    std::vector<std::uint64_t> restored;
    // Places in TerrainJoins' cuts that end.
    std::vector<std::size_t> ended;
    bool empty() const { return switched_off.empty() && cuts.empty() && restored.empty(); }
};

class TerrainJoins {
public:
    // A mesh entered as mesh number `meshes().size()`, with its collider,
    // friction, and whether all of it lies in one plane.
    void add_mesh(dynamics::ColliderHandle collider, Real friction, bool flat);
    void make_room_for_mesh();
    bool pending() const { return pending_; }
    std::size_t mesh_count() const { return meshes_.size(); }

    // The joins the terrain's meshes make now. Throws std::bad_alloc.
    JoinPlan plan(const TerrainSurfaces& surfaces) const;

    // Enters `plan` once its colliders are built: `inserted` holds the
    // handles of its cuts' colliders, then of its restored meshes'. Makes
    // the surfaces room for its cuts first (may throw std::bad_alloc, with
    // nothing changed), then cannot fail.
    void make_room(TerrainSurfaces& surfaces, const JoinPlan& plan);
    void enter(TerrainSurfaces& surfaces, JoinPlan& plan,
               const std::vector<dynamics::ColliderHandle>& inserted) noexcept;

    // The collider the engine holds a mesh's own triangles in.
    dynamics::ColliderHandle mesh_collider(std::uint64_t mesh) const { return meshes_[mesh].collider; }
    // Whether mesh `mesh` is held in a joined cut.
    bool joined(std::uint64_t mesh) const { return meshes_[mesh].cut != kNoCut; }

private:
    static constexpr std::size_t kNoCut = ~std::size_t(0);
    struct Mesh {
        dynamics::ColliderHandle collider;
        Real friction = 0;
        bool flat = false;
        // The place in `cuts_` of the cut that holds it.
        std::size_t cut = kNoCut;
    };
    // A cut held now or once (then without meshes): its meshes, its number
    // among the surfaces' joined cuts and its collider.
    struct Cut {
        std::vector<std::uint64_t> meshes;
        std::uint32_t number = 0;
        dynamics::ColliderHandle collider;
    };
    std::vector<Mesh> meshes_;
    std::vector<Cut> cuts_;
    bool pending_ = false;
};

// Whether every point lies within kJoinedOutlineTolerance of the plane of
// the first non-degenerate triangle, each triangle facing the same way.
bool lies_flat(const std::vector<Vector3>& points, const std::vector<std::array<std::uint32_t, 3>>& triangles);

}  // namespace corvane::world
