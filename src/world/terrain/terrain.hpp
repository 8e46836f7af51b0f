#pragma once
// The world's ledges and rock faces, and what keeps the bodies on the air
// side of them. One object owns the parts below, which work only together.
// The rest of the world goes through this file, and rock.hpp, fan.hpp,
// graded_cut.hpp and outline_refusal.hpp: a mesh is planned, its colliders
// built into the engine's sets, then entered (`TerrainMesh`); a step runs
// through a `TerrainStep`, which holds the order of its calls.
//
// The files here, by when they run.
// At add (a mesh or a body added, between steps):
// - terrain.cpp: plans a mesh and enters it; opens a step.
// - fan.hpp: the fan of triangles a polygon makes round its first vertex.
// - graded_cut: a fine polygon, flat or measured, cut graded from its rim inwards.
// - outline_refusal: why a polygon's fan lies on itself, said for its refusal.
// - surfaces: triangles sharing an edge knit into surfaces of rock, front and back.
// - noses, nose_pieces: the rock rounded along free edges, and where along a rim
//   (planned with the mesh, fitted again whole at the step's start).
// - rock: what a body (or mesh) about to be built meets of the meshes as given.
// At a step's start (before its first engine step, or a group of substeps'):
// - joins, joined_cut, ear_cut: welded flat meshes held as one cut of their union.
// - noses (refit_noses): the runs meshes changed since the last step fitted whole,
//   so that the noses are those of the set of meshes, whatever the order.
// - reach: the terrain colliders' boxes followed; whether a group may meet the rock.
// - nose_index: the noses by collider and by place, rebuilt after they changed.
// In every engine step (its start, and the contact hook the engine calls):
// - sides: which side of each surface a body near it is on, forgotten after a while.
// - contacts: the contact hook: contacts with the rock rewritten to keep bodies out.
// - regions: where a body's axis lies against a triangle, and the way back out.
// - bends: a rope link over a convex fold pushed along the rope's bend.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "math/real.hpp"
#include "world/refusal.hpp"
#include "world/step_rollback.hpp"
#include "world/step_write.hpp"
#include "world/terrain/contacts.hpp"
#include "world/terrain/graded_cut.hpp"
#include "world/terrain/joins.hpp"
#include "world/terrain/nose_index.hpp"
#include "world/terrain/noses.hpp"
#include "world/terrain/reach.hpp"
#include "world/terrain/rock.hpp"
#include "world/terrain/sides.hpp"
#include "world/terrain/surfaces.hpp"

#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::world {

class Terrain;

// A mesh on its way into the terrain: what adding it does, worked out
// without changing the terrain (`Terrain::plan_mesh`). Its colliders go
// into the engine's sets (`insert`), then it is entered (`Terrain::add`).
class TerrainMesh {
public:
    // The mesh's collider and the colliders of the noses it adds: what the
    // memory rule weighs.
    const dynamics::Collider& collider() const { return collider_; }
    std::span<const dynamics::Collider> nose_colliders() const { return noses_.colliders; }

    // Inserts the mesh's collider and its new noses' into `sets` and
    // disables the noses it takes away; returns the mesh's collider. Does
    // the same to every copy of the same sets (whole_build.hpp). Throws
    // std::bad_alloc.
    dynamics::ColliderHandle insert(EngineSetsRef sets);

private:
    friend class Terrain;
    TerrainMesh(TerrainSurfaces::Addition surfaces, NosePlan noses, dynamics::Collider collider,
                std::vector<dynamics::ColliderHandle> retired, bool flat, std::vector<std::uint64_t> touched);

    TerrainSurfaces::Addition surfaces_;
    NosePlan noses_;
    dynamics::Collider collider_;
    // The colliders of the noses the mesh takes away, and those `insert`
    // gave its new noses.
    std::vector<dynamics::ColliderHandle> retired_;
    std::vector<dynamics::ColliderHandle> nose_handles_;
    // The handle `insert` gave the mesh's collider, and whether all of the
    // mesh lies in one plane (joins.hpp).
    dynamics::ColliderHandle handle_;
    bool flat_ = false;
    // The earlier meshes whose triangles the mesh's entry changes, which
    // the joins work out again.
    std::vector<std::uint64_t> touched_;
};

// The terrain's part in one world step; `Terrain::begin_step` opens it.
// A world step calls it in this order, which it checks (a call out of it is
// an internal failure):
// 1. `Terrain::begin_step`, once, first: the reach follows the colliders
//    built since the last step, and the noses' index the noses.
// 2. `needs_fresh_contacts` at the start of each group of substeps, from
//    the state then: whether a body may come within contact reach of the
//    terrain during the group. A group that does runs each of its substeps
//    as an engine step of its own, its contacts found afresh; any other
//    may run as one engine step.
// 3. `begin_engine_step` right before each engine step of the group, until
//    its substeps are all run: the sides no triangle spoke for of late are
//    forgotten and every body's pose noted. It returns the step itself, the
//    contact hook to hand that engine step: the engine calls it as it finds
//    the contacts the next engine step solves (at the end of this one, once
//    the bodies have moved, and first thing for colliders built or moved by
//    hand since the last), and the hook reads each body's axis against
//    where it was when this engine step began.
// Meshes are added between steps, never during one: the next group's
// question fails on colliders the reach has not followed.
class TerrainStep final : public dynamics::UserHooks {
public:
    TerrainStep(const TerrainStep&) = delete;
    TerrainStep& operator=(const TerrainStep&) = delete;

    // Starts a group of `substeps` substeps, `h` seconds: whether a collider
    // of a dynamic body may come within contact reach of the terrain in it,
    // from the energy `sources` hold (reach.hpp). Throws std::bad_alloc.
    bool needs_fresh_contacts(const EnergySources& sources, Real h, std::uint64_t substeps);

    // Starts an engine step of `substeps` of the group's substeps, and
    // returns the hook for it. Throws std::bad_alloc.
    dynamics::UserHooks& begin_engine_step(const dynamics::RigidBodySet& bodies, std::uint64_t substeps);

    // The contact hook (contacts.hpp), only within an engine step.
    void adjust_solver_contacts(dynamics::ContactAdjustContext& context) override;

private:
    friend class Terrain;
    TerrainStep(Terrain& terrain, const dynamics::ImpulseJointSet& joints, Real prediction_distance);

    TerrainReach& reach_;
    TerrainContacts contacts_;
    // The current group's substeps not run yet, and whether it needs fresh
    // contacts.
    std::uint64_t substeps_left_ = 0;
    bool fresh_contacts_ = false;
    bool engine_step_begun_ = false;
};

class Terrain {
public:
    // Plans the mesh of `points` (at least three), fanned round the first
    // (fan.hpp) or, where it is flat and fine, cut into graded triangles
    // (graded_cut.hpp), with `friction`: how it joins the surfaces, the
    // noses it takes away and makes, and its collider, which carries its
    // mesh number as user data and asks for the contact hook. Refuses a mesh one of
    // whose triangles lies on another across an edge they share. Makes room
    // for its entry, so that `add` cannot fail; throws std::bad_alloc with
    // nothing changed but that room.
    Outcome<TerrainMesh> plan_mesh(std::vector<Vector3> points, Real friction);

    // Enters `mesh`, planned on the terrain as it is, once `insert` has
    // built its colliders into the world's sets.
    void add(TerrainMesh& mesh) noexcept;

    // Whether meshes were added since the joins were last worked out
    // (joins.hpp), what they are now, and their entry once `plan`'s
    // colliders are built (its cuts' colliders inserted, then its restored
    // meshes', in `inserted`); `make_room_for_joins` may throw
    // std::bad_alloc with nothing changed, `enter_joins` cannot fail.
    bool joins_pending() const { return joins_.pending(); }
    JoinPlan plan_joins() const { return joins_.plan(surfaces_); }
    void make_room_for_joins(const JoinPlan& plan) { joins_.make_room(surfaces_, plan); }
    void enter_joins(JoinPlan& plan, const std::vector<dynamics::ColliderHandle>& inserted) noexcept {
        joins_.enter(surfaces_, plan, inserted);
    }
    const TerrainJoins& joins() const { return joins_; }

    // Whether meshes changed the rims since their noses were last fitted
    // (refit_noses), the fitting, and its entry once its colliders are
    // inserted (in `inserted`, in order) and those it retires switched off;
    // `make_room_for_refit` may throw std::bad_alloc with nothing changed,
    // `enter_refit` cannot fail.
    bool refit_pending() const { return refit_pending_; }
    NosePlan plan_refit(const dynamics::ColliderSet& colliders) const {
        return refit_noses(surfaces_, noses_, nose_ends_, refit_seeds_, colliders);
    }
    void make_room_for_refit(const NosePlan& plan);
    void enter_refit(NosePlan& plan, const std::vector<dynamics::ColliderHandle>& inserted) noexcept;

    // Opens the terrain's part of a world step whose engine steps find
    // contacts within `prediction_distance` and join bodies by `joints`:
    // TerrainStep. Throws std::bad_alloc.
    TerrainStep begin_step(const dynamics::ColliderSet& colliders, const dynamics::ImpulseJointSet& joints,
                           Real prediction_distance);

    // The parts, for reading.
    const TerrainSurfaces& surfaces() const { return surfaces_; }
    const TerrainSides& sides() const { return sides_; }
    // Those a later mesh or a fitting took away are gone; the last nose
    // takes a gone one's place.
    const std::vector<TerrainNose>& noses() const { return noses_; }
    // Current from the first step after the noses last changed.
    const NoseIndex& nose_index() const { return nose_index_; }
    // The ends of the noses' edges, kept with them.
    const NoseEnds& nose_ends() const { return nose_ends_; }

private:
    friend class TerrainStep;
    friend struct StepParts<Terrain>;

    // The ledges and rock faces, mesh by mesh in creation order (a mesh's
    // collider carries its number as user data), joined into surfaces.
    TerrainSurfaces surfaces_;
    // Which side of each surface the bodies near it are on.
    TerrainSides sides_;
    // The noses under the terrain's free edges.
    std::vector<TerrainNose> noses_;
    // The noses by collider and by place, for the contact hook.
    NoseIndex nose_index_;
    // The terrain colliders' boxes, by which a step tells the groups of
    // substeps in which a body may meet the terrain.
    TerrainReach reach_;
    // Which meshes the engine holds joined.
    TerrainJoins joins_;
    // Whether a mesh made or took away noses since the last fitting, and
    // the ends of the edges of those it took away.
    bool refit_pending_ = false;
    std::vector<Vector3> refit_seeds_;
    // Which nose rounds each edge of the meshes' triangles (edge k of
    // triangle t at 3 t + k): its place among `noses_`, or kNoPlace. A mesh
    // then finds the noses along the edges it joins without looking at
    // every nose, and a nose taken away takes the last one's place.
    std::vector<std::uint32_t> nose_on_edge_;
    // The ends of every nose's edges, by point.
    NoseEnds nose_ends_;
    static constexpr std::uint32_t kNoPlace = ~std::uint32_t(0);
    // The polygon `points` cut (graded_cut.hpp) and knit into the surfaces
    // as planned; its fan where the cut lies on rock and the fan may tell
    // why. Makes room in the surfaces for its entry; throws std::bad_alloc.
    std::pair<PolygonCut, TerrainSurfaces::Addition> plan_cut(std::vector<Vector3> points);
    static std::size_t edge_slot(const TerrainEdge& e);
    void drop_nose(std::size_t place) noexcept;
    // Room for it must have been made (nose_room).
    void keep_nose(TerrainNose nose) noexcept;
    // Room for `fresh` to be kept. Throws std::bad_alloc.
    void nose_room(const std::vector<TerrainNose>& fresh);
    // The ends of the edge `e`.
    std::array<Vector3, 2> ends_of(const TerrainEdge& e) const;
};

// What a step does to each part of the terrain (world_fields.hpp): the
// sides it learns and forgets are copied and put back by a step that
// fails; the reach's tree and the noses' index are caches such a step
// drops, rebuilt by the next; surfaces, noses, joins and the noses' fitting
// change only as meshes are added, and between steps.
template <>
struct StepParts<Terrain> {
    static constexpr std::tuple entries{
        FieldEntry<&Terrain::surfaces_, StepWrite::Unwritten>{"surfaces"},
        FieldEntry<&Terrain::sides_, StepWrite::Copied>{"sides"},
        FieldEntry<&Terrain::noses_, StepWrite::Unwritten>{"noses"},
        FieldEntry<&Terrain::nose_index_, StepWrite::Cache>{"nose_index"},
        FieldEntry<&Terrain::reach_, StepWrite::Cache>{"reach"},
        FieldEntry<&Terrain::joins_, StepWrite::Unwritten>{"joins"},
        FieldEntry<&Terrain::refit_pending_, StepWrite::Unwritten>{"refit_pending"},
        FieldEntry<&Terrain::refit_seeds_, StepWrite::Unwritten>{"refit_seeds"},
        FieldEntry<&Terrain::nose_on_edge_, StepWrite::Unwritten>{"nose_on_edge"},
        FieldEntry<&Terrain::nose_ends_, StepWrite::Unwritten>{"nose_ends"},
    };

    // Every member of Terrain; binding them compiles only while it has
    // exactly as many as `entries` names.
    static auto members(Terrain& t) {
        auto& [surfaces, sides, noses, nose_index, reach, joins, refit_pending, refit_seeds, nose_on_edge, nose_ends] = t;
        return std::tie(surfaces, sides, noses, nose_index, reach, joins, refit_pending, refit_seeds, nose_on_edge,
                        nose_ends);
    }
};

}  // namespace corvane::world
