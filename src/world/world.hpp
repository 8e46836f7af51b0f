#pragma once
// The fall-simulation world: one engine scene plus the lists that give it its
// climbing meaning (rope links, protection pieces, edge contacts, the last
// step's failures), its clock and its last anchor force. Both faces wrap the
// same record; nothing is ever removed from a world.
//
// Four numbering spaces meet here and must not be mixed: the registry index
// (position in a `PyCorvaneWorld`'s handle registry, what the faces hand
// out), the rope link index (position in `rope_links`), the gear index
// (position in `gear`) and the engine handles, which never leave the system.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/ccd/ccd_solver.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/pipeline/physics_pipeline.hpp"
#include "dynamics/query/query_pipeline.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/real.hpp"
#include "world/memory_budget.hpp"
#include "world/pendulum_fall.hpp"
#include "world/records.hpp"
#include "world/refusal.hpp"
#include "world/rope_plan.hpp"
#include "world/step_rollback.hpp"
#include "world/terrain/terrain.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::world {

using dynamics::ColliderHandle;
using dynamics::RigidBodyHandle;

// A bolt or a cam.
struct GearPiece {
    // Fixed until the piece fails.
    RigidBodyHandle body;
    // Rated strength, N.
    Real strength_n = 0;
    // Unit direction; nothing reads it.
    Vector3 pull_out_direction = Vector3(0, -1, 0);
    // Factor on the strength in the failure check.
    Real placement_quality = 1;
    // Set once, by the step in which the piece fails.
    bool failed = false;
    // The linear impulse the rope links clipped to the piece gave it over the
    // last step, summed over its engine steps until it failed, N s.
    Vector3 clip_impulse = Vector3::Zero();
    // The same over the failure check's current group of substeps, and
    // whether a rope link was clipped to it in any of them.
    Vector3 group_impulse = Vector3::Zero();
    bool clipped_in_group = false;
};

// Where the rope runs over an edge, and how rough the edge is.
struct EdgeContact {
    Real x = 0;
    Real y = 0;
    Real z = 0;
    Real friction = 0;
};

struct World {
    // An empty world under gravity (0, -g, 0).
    explicit World(double gravity);

    // --- Engine scene, in the order it is built ---
    dynamics::PhysicsPipeline pipeline;
    dynamics::IslandManager islands;
    dynamics::BroadPhaseMultiSap broad_phase;
    dynamics::NarrowPhase narrow_phase;
    dynamics::RigidBodySet bodies;
    dynamics::ColliderSet colliders;
    dynamics::ImpulseJointSet impulse_joints;
    // Always empty: the world never builds a multibody.
    dynamics::MultibodyJointSet multibody_joints;
    dynamics::CcdSolver ccd_solver;
    // The scene's tree of collider boxes. A step only marks the boxes that
    // moved; the first query after it refits the tree.
    dynamics::QueryPipeline query_pipeline;

    // --- Climbing meaning ---
    // Every link of every rope in creation order, each rope from start to end.
    std::vector<RigidBodyHandle> rope_links;
    // Bolts and cams in creation order: the position is the gear index.
    std::vector<GearPiece> gear;
    std::vector<EdgeContact> edge_contacts;
    // The ledges and rock faces, and what keeps the bodies on their air side.
    Terrain terrain;
    std::vector<FailureEvent> last_failures;
    // The solver's settings: the engine's defaults but for 3 Gauss-Seidel
    // passes, joint springs of 3,500 Hz, substeps of about 1/6720 s
    // (`engine_steps`) and the contact settings (contact_settings.hpp); each
    // step stores its own dt and the substep count of its first group.
    dynamics::StepParameters params;
    double total_time_s = 0;
    // The force other than gravity on the climber in the last step, kN.
    double anchor_force_kn = 0;
    // The last `add_climber` wins.
    std::optional<RigidBodyHandle> climber;
    // First link of the newest rope; nothing reads it.
    std::optional<RigidBodyHandle> rope_anchor;
    // Nothing reads it.
    std::optional<RigidBodyHandle> belayer;
    Vector3 gravity;
    // Chosen by `add_belayer`; nothing reads it.
    Real belay_device_friction = 0.35f;

    // What the ropes and meshes built since the last step still need for
    // their first step (the ropes' `RopePlan::need`s, and the pairs the rope
    // links already in the world start in with a new mesh and its noses):
    // it counts against the memory of the next rope or mesh.
    MemoryNeed unstepped;
    // What every rope's links will hold with the meshes beneath them once
    // they land (their `RopePlan::beneath`s, and what `add_static_mesh`
    // weighed for the links above a new mesh): what the narrow phase does
    // not hold of it yet counts against the memory of the next rope or
    // mesh (kept_for_ropes, world_memory.hpp).
    MemoryNeed beneath;
    // What a step changes, kept to take back a step that cannot finish.
    // Every field of the world has its entry in world_fields.hpp, which says
    // what a step does to it and so whether it is copied.
    StepRollback rollback;

    // The body's translation; (0, 0, 0) when no such body exists.
    Vector3 translation_of(RigidBodyHandle body) const;

    // --- Builders. Each refuses its input before anything changes, and
    // either finishes or changes nothing: one that runs out of memory part of
    // the way is refused as short of memory with the world as it was
    // (whole_build.hpp). ---

    // A chain of ceil(length_m / link_length_m) links (at least two; a ratio
    // a rounding above a whole number counts as that number) placed
    // evenly from start to end, each a dynamic capsule whose local -y axis
    // points from start to end, joined end to end to the previous one by a
    // spherical joint whose angular motors give the rope its bending
    // stiffness and damping; the first link is fixed. Linked bodies do not
    // collide. The joints start closed when the links lie one link length
    // apart (end = start + (n - 1) link_length_m along the rope); an end
    // beyond that reach gets links one link length apart towards it, the
    // last one short of it, rather than joints that start open; a nearer end
    // gets a rope folded across the line (`RopeFold`), rather than joints
    // that start pressed together. Returns the links from start to end,
    // which are also appended to `rope_links`.
    // Refuses numbers outside their ranges (input_check.hpp), links or the
    // gaps between them that would pass through the rock
    // (rock_crossing.hpp), links that would start bunched and a link count
    // whose memory cannot be had (memory_budget.hpp): `plan_rope`, then
    // `build_rope`.
    Outcome<std::vector<RigidBodyHandle>> add_rope(const Point3& start, const Point3& end, double length_m,
                                                   double mass_per_meter, double link_length_m, double stiffness,
                                                   double damping);

    // Every refusal of `add_rope` but running out of memory while building,
    // decided without changing anything.
    Outcome<RopePlan> plan_rope(const Point3& start, const Point3& end, double length_m, double mass_per_meter,
                                double link_length_m, double stiffness, double damping) const;
    // The rope `plan` describes, whole, or the refusal of a build that ran
    // out of memory with nothing built (`rope_build_refusal`).
    Outcome<std::vector<RigidBodyHandle>> build_rope(const RopePlan& plan);
    // `refused`, the refusal of a build of `plan` that ran out of memory,
    // with the most links that fit in memory now, or, when the memory rule
    // still finds room for the whole rope, word that the memory is held
    // where the rule cannot see.
    Refusal rope_build_refusal(const RopePlan& plan, Refusal refused) const;
    // The two ends of building a rope around `lay_rope`: room in the world's
    // lists for the planned rope (throws std::bad_alloc), and the built rope
    // entered in them, which then cannot fail.
    void make_room_for_rope(const RopePlan& plan);
    void keep_rope(const RopePlan& plan, const LaidRope& rope) noexcept;

    // Joins rope link `rope_link_index` (a position in `rope_links`) to
    // `body` by a spherical joint that holds the link at the point of its
    // axis nearest the body, the offset to the body bridged as by a
    // carabiner; the two do not collide. Refuses, before anything changes, a
    // link index that is not below the number of rope links and a body
    // farther than a carabiner's reach (0.05 m) from the link's axis, naming
    // the distance and the nearest rope link. A link clipped to itself gets
    // a joint that is disabled.
    Outcome<> clip_rope_to_gear(std::uint64_t rope_link_index, RigidBodyHandle body);

    // A fixed bolt of strength mbs_kn (kN) at `position`.
    Outcome<RigidBodyHandle> add_bolt(const Point3& position, double mbs_kn);

    // A fixed cam of strength mbs_kn (kN) at `position`, its failure threshold
    // scaled by `placement_quality`.
    Outcome<RigidBodyHandle> add_cam(const Point3& position, double mbs_kn, double placement_quality,
                                     const Point3& pull_out_direction);

    // A dynamic climber of mass_kg hung from `anchor`; he becomes the
    // world's climber (climber.hpp): facing the nearest rock face within
    // reach, or else level and across the vertical plane through the
    // anchor's axis, or along its -z axis made level where that axis is
    // plumb, and starting clear of the rock where leaning less towards it
    // keeps him so. An anchor that does not exist hangs him from the origin.
    // Refuses, before anything changes, a climber whose axis or rope to his
    // tie-in would pass through the rock (rock_crossing.hpp).
    Outcome<RigidBodyHandle> add_climber(RigidBodyHandle anchor, double mass_kg);

    // A belayer of mass_kg at `position`, free to move only up and down when
    // `dynamic`, fixed otherwise; `device` sets the belay device friction.
    // Refuses a belayer whose axis would pass through the rock.
    Outcome<RigidBodyHandle> add_belayer(const Point3& position, double mass_kg, std::string_view device,
                                         bool dynamic);

    // A ledge or rock face: a static triangle mesh of the polygon
    // `vertices`, flat or not, fanned round its first vertex (terrain/fan.hpp)
    // or, flat and fine, cut into graded triangles over the fan's region
    // (terrain/graded_cut.hpp), entered in the terrain with the noses it makes
    // and takes away (terrain/terrain.hpp); flat meshes welded in one plane
    // are joined at the next step's start. Refuses, before anything changes,
    // fewer than three vertices, numbers outside their ranges, a polygon whose
    // own triangles lie on each other (terrain/outline_refusal.hpp), a mesh
    // that lays rock over rock already there, one through which a body's axis
    // or the rope between two bodies would pass (rock_crossing.hpp) and one
    // whose contacts with the rope links above it would not fit in memory
    // (world_memory.hpp).
    Outcome<ColliderHandle> add_static_mesh(std::vector<Point3> vertices, double friction);

    // Where the rope runs over rock edges: (x, y, z, friction) each. Replaces
    // `edge_contacts`, and every rope link within 0.3 m of a contact gets
    // extra linear damping, growing linearly from 0 at 0.3 m to 3 x friction
    // at the contact, on top of what it has (a second call adds it again).
    // Refuses non-finite numbers.
    Outcome<> set_rope_edge_contacts(const std::vector<std::array<double, 4>>& contacts);

    // --- Stepping ---

    // Advances the world by dt seconds: its groups of substeps under the
    // world's gravity (`engine_steps`), each followed by the failure check,
    // then the clock and the anchor force; the last step's failures are
    // forgotten first. Refuses, before anything changes, a dt outside its
    // range, and a step whose meshes cannot be joined or whose rims cannot be
    // rounded for want of memory (join_terrain_meshes, fit_terrain_noses). A step that runs out of memory is taken back (step_rollback.hpp)
    // and refused; one that meets a broken invariant is taken back before the
    // internal failure goes on. When not even the refusal can be built,
    // std::bad_alloc escapes, the step taken back all the same.
    Outcome<> step(double dt);

    // Holds the flat meshes added since the last step that weld into larger
    // polygons joined (terrain/joins.hpp), as a step does first; a join once
    // made stays, whatever becomes of the step. Refused, the world
    // unchanged, when it cannot have its memory.
    Outcome<> join_terrain_meshes();

    // Fits the noses along the rims that meshes added since the last step
    // changed, each run whole (terrain/noses.hpp), as a step does next, so
    // that the rock is that of the set of meshes, whatever the order of
    // adding. Refused, the world unchanged, when it cannot have its memory.
    Outcome<> fit_terrain_noses();

    // The rock a body about to be built meets: the meshes as given and the
    // noses the next step's fitting leaves (fit_terrain_noses), so that a
    // body built before that fitting meets the same rock as after it. Changes
    // nothing; throws std::bad_alloc.
    TerrainRock rock_as_fitted() const;

    // The step itself, dt in double and single precision; no way back.
    void advance(double dt, Real dt32);

    // The step's stages after each engine step:

    // Adds what each piece not failed yet had from its clips in the engine
    // step to its `clip_impulse` and `group_impulse`.
    void add_clip_impulses();

    // After each group of substeps of h seconds (`EngineSteps`):

    // Fails every piece not failed yet whose force over the group,
    // |group_impulse| / h, exceeds placement_quality x strength_n: it is
    // recorded in `last_failures` (gear order, stamped `t_ms`) and its body
    // made dynamic, so that it hangs on the rope from the next engine step
    // on; then starts the next group. Every piece is tested against the same
    // engine state.
    void check_gear_failures(Real h, double t_ms);

    // The step's stages after its last engine step:

    // The force other than gravity that acted on the climber over the last
    // step of dt32, from its velocity before (`v_before`) and now:
    // |m (a - gravity)| / 1000, kN; a sleeping climber is at rest (a = 0).
    // Without a climber 0; a climber whose body is gone leaves the last value.
    void update_anchor_force(const Vector3& v_before, Real dt32);

    // --- Read-outs ---

    // The position of every rope link whose body exists, in `rope_links` order.
    std::vector<Point3> get_rope_positions() const;
    // The climber's translation and linear velocity; zeros without a climber.
    Point3 climber_position() const;
    Point3 climber_velocity() const;

    // The force on the protection piece whose body is `piece` from the rope
    // links clipped to it, N: the magnitude of the linear impulse its joints
    // with rope links gave it over the last step, divided by the step's dt. A
    // joint the step did not solve (its links asleep) counts with what it
    // carried in the last step that did. -0.0 when no rope link is clipped to
    // it; +0.0 once it has failed, and for a body that is no piece but has a
    // rope link clipped to it.
    Real get_force_at_gear(RigidBodyHandle piece) const;
    // The same for `piece` itself.
    Real force_on(const GearPiece& piece) const;
    // What the joints between `piece` and rope links gave it in the last
    // engine step, summed; none when no rope link is clipped to it.
    std::optional<Vector3> clip_impulse_on(RigidBodyHandle piece) const;
    // The force on every piece in gear order (0 for a failed one), kN.
    std::vector<double> per_gear_forces() const;

    // --- The pendulum fall ---

    // A new rope from the piece towards the climber's position, of
    // ceil(distance / 0.08 m) links laid one link length apart (its end within
    // a link of that position), and an 80 kg climber hung from its last link
    // (`hang_climber_body`, not the world's climber), both set swinging along
    // x at `swing_start_speed`. Returns the hung climber. Refuses
    // numbers outside their ranges, and a rope that cannot be built, before
    // anything changes.
    Outcome<RigidBodyHandle> hang_pendulum_rope(const Point3& climber_pos, const Point3& last_piece_pos,
                                                double lateral_offset_m);

    // A climber who falls sideways beside the last piece and swings on the
    // rope: `hang_pendulum_rope`, and the swing of the climber it hung, with
    // the wall plane through the piece, left for the caller to run and pace
    // (`PendulumSwing::run`). The rope stays in the world; its links get no
    // registry index. A step refused for memory ends the swing there with
    // its refusal; the steps before it stay done.
    Outcome<PendulumSwing> start_pendulum_fall(const Point3& climber_pos, const Point3& last_piece_pos,
                                               double lateral_offset_m);
};

// How a world step of dt32 seconds runs on the engine: `substeps` solver
// substeps of dt32 / substeps each, the whole number nearest dt32 x 6720 (at
// least one), grouped in order into `count` groups of at most 14 substeps
// (1/480 s), the first `substeps % count` of them one substep longer than
// the rest. The failure check weighs the pieces after each group. A group is
// one engine step, its contacts found before it and held through its
// substeps; but a group in which a body may come within contact reach of a
// ledge or rock face (`TerrainStep`, decided from the state at the
// group's start) runs each of its substeps as an engine step of its own, so
// that the contacts with the rock are found afresh at every substep
// (world_step.cpp).
struct EngineSteps {
    std::uint64_t count = 1;
    std::uint64_t substeps = 1;
    Real dt = 0;

    // The substeps of group k, and its length in seconds. Groups of equal
    // length take dt32 / count, so that a step of k/480 s is k steps of
    // 1/480 s, bit for bit.
    std::uint64_t substeps_of(std::uint64_t k) const;
    Real dt_of(std::uint64_t k) const;
};
EngineSteps engine_steps(Real dt32);

}  // namespace corvane::world
