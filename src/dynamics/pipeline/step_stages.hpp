#pragma once
// The stages of the physics step, each a function that `PhysicsPipeline::step`
// calls in order (and that tests call to drive part of a step by hand):
//
//   before the substeps   wake_bodies_queued_by_joints, then
//                         apply_user_changes_and_detect_collisions (user
//                         changes, multibody links, first collision pass,
//                         query tree, change words cleared);
//   per CCD substep       earliest_ccd_impact (with CCD substepping),
//                         move_kinematic_bodies, islands and their contacts
//                         and joints, apply_mass_and_forces, solve_islands,
//                         report_contact_forces, stop_fast_bodies_at_impacts,
//                         commit_poses, detect_collisions again;
//   after the substeps    update_world_mass_properties.
#include "dynamics/broad_phase/broad_phase_pair_event.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/solver/island_solve_data.hpp"
#include "dynamics/solver/step_parameters.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::dynamics {

class BroadPhase;
class ColliderSet;
class EventSink;
class ImpulseJointSet;
class MultibodyJointSet;
class NarrowPhase;
class RigidBodySet;
class UserHooks;
struct CcdSolver;
struct IslandManager;
struct QueryPipeline;

// The sets that collision detection works on, passed on together.
struct StepSets {
    IslandManager& islands;
    BroadPhase& broad_phase;
    NarrowPhase& narrow_phase;
    RigidBodySet& bodies;
    ColliderSet& colliders;
    ImpulseJointSet& impulse_joints;
    MultibodyJointSet& multibody_joints;
    UserHooks& hooks;
    EventSink& events;
};

// Whether a collision pass hands the user's changes to the narrow phase: only
// the step's first pass does.
enum class NarrowPhaseUserChanges { Hand, AlreadyHanded };

// Bodies that joints asked to wake since the last step, woken strongly;
// handles of bodies that no longer exist are passed over.
void wake_bodies_queued_by_joints(IslandManager& islands, RigidBodySet& bodies, ImpulseJointSet& impulse_joints,
                                  MultibodyJointSet& multibody_joints);

// Multibodies follow their root bodies' types and write their link poses
// into their bodies; a link body moved so takes its colliders along
// (appended to `modified_colliders`).
void place_multibody_links(MultibodyJointSet& multibody_joints, RigidBodySet& bodies, ColliderSet& colliders,
                           std::vector<ColliderHandle>& modified_colliders);

// The narrow phase's half of a collision pass: contacts, then intersections,
// of the pairs it holds.
void compute_contacts_and_intersections(NarrowPhase& narrow_phase, Real prediction_distance, Real dt,
                                        const RigidBodySet& bodies, const ColliderSet& colliders,
                                        const ImpulseJointSet& impulse_joints,
                                        const MultibodyJointSet& multibody_joints,
                                        const std::vector<ColliderHandle>& modified_colliders, UserHooks& hooks,
                                        EventSink& events);

// One collision-detection pass: the broad phase's pair events handed to the
// narrow phase in order, then contacts and intersections of the changed
// colliders.
void detect_collisions(StepSets& sets, Real dt, Real prediction_distance,
                       std::vector<BroadPhasePairEvent>& broad_phase_events,
                       const std::vector<ColliderHandle>& modified_colliders,
                       const std::vector<ColliderHandle>& removed_colliders, NarrowPhaseUserChanges user_changes);

// Everything before the first substep but the wake-ups: the user's changes
// applied, multibody links placed, the first collision pass, the query tree
// marked (when given) and the change words and lists cleared.
void apply_user_changes_and_detect_collisions(StepSets& sets, QueryPipeline* query_pipeline,
                                              const StepParameters& params,
                                              std::vector<BroadPhasePairEvent>& broad_phase_events);

// Kinematic bodies take their motion for a substep of length dt.
void move_kinematic_bodies(const IslandManager& islands, RigidBodySet& bodies, Real dt, Real inv_dt);

// Each awake dynamic body's world mass properties at its pose and the force
// and torque of the substep under `gravity` (m/s2).
void apply_mass_and_forces(const IslandManager& islands, RigidBodySet& bodies, const Vector3& gravity);

// Solves each island of `islands` over the substep `params.dt` with its
// solver substeps, island i by `island_solvers[i]` (grown to the island
// count), and writes impulses and velocities back. Denormals are flushed
// while the islands are solved.
void solve_islands(const StepParameters& params, const IslandManager& islands, RigidBodySet& bodies,
                   ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                   std::span<ContactManifold* const> manifolds,
                   const std::vector<std::vector<std::size_t>>& island_manifold_indices,
                   const std::vector<std::vector<std::size_t>>& island_joint_indices,
                   std::vector<IslandSolveData>& island_solvers);

// Contact-force events of the pairs in `force_event_pairs` (emptied) whose
// total impulse over the substep h exceeds their threshold.
void report_contact_forces(Real h, const NarrowPhase& narrow_phase, const RigidBodySet& bodies,
                           const ColliderSet& colliders, EventSink& events,
                           std::vector<std::uint32_t>& force_event_pairs);

// Continuous collision detection before a substep is chosen: CCD-enabled
// bodies that move fast over `remaining` under their forces are marked
// active, and the earliest time of impact among them is searched for.
std::optional<Real> earliest_ccd_impact(StepSets& sets, CcdSolver& ccd_solver, Real remaining);

// Continuous collision detection after the solve: CCD-enabled bodies that
// move fast over h are stopped at their first impact.
void stop_fast_bodies_at_impacts(StepSets& sets, CcdSolver& ccd_solver, Real h);

// Awake bodies move to their next poses; their colliders follow and are
// appended to `modified_colliders`.
void commit_poses(const IslandManager& islands, RigidBodySet& bodies, ColliderSet& colliders,
                  std::vector<ColliderHandle>& modified_colliders);

// Each awake dynamic body's world mass properties at its final pose.
void update_world_mass_properties(const IslandManager& islands, RigidBodySet& bodies);

}  // namespace corvane::dynamics
