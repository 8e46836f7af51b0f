/*
 * Implements the physics step's stages as free functions over the shared sets. The stages pass
 * work along through body and collider state, and through the modified-collider lists. Pose
 * changes append to those lists, and the collision passes and the query tree read them. World mass
 * properties are refreshed before each substep's forces are built and again after the last
 * substep. With CCD on, fast bodies may be marked twice per substep: once counting forces to
 * choose the substep, and once without them to stop bodies at impacts.
 */
#include "dynamics/pipeline/step_stages.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/solver/world_mass_lanes.hpp"
#include "dynamics/broad_phase/broad_phase.hpp"
#include "dynamics/ccd/ccd_solver.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "dynamics/pipeline/contact_force_events.hpp"
#include "dynamics/pipeline/user_changes.hpp"
#include "dynamics/query/query_pipeline.hpp"
#include "math/guarded_inverse.hpp"
#include "platform/failure.hpp"
#include "platform/flush_to_zero.hpp"

namespace corvane::dynamics {
namespace {

// Compares exact values, so any numeric change counts as a move, even to the negated quaternion of
// the same rotation.
bool same_pose(const Pose& a, const Pose& b) {
    return a.translation == b.translation && a.rotation.coeffs() == b.rotation.coeffs();
}

// Writes a multibody's link poses into its bodies. A link body that this moves
// (its multibody just built, or its coordinates set by hand) takes its
// colliders along, so that collision detection sees them where the link is
// and not where the body was created.
void place_links(const Multibody& multibody, RigidBodySet& bodies, ColliderSet& colliders,
                 std::vector<ColliderHandle>& modified_colliders) {
    // Poses are recorded before the write, so that only links whose body really moved update their
    // colliders. A link whose body is not found gets nullopt and is skipped below.
    std::vector<std::optional<Pose>> before;
    before.reserve(multibody.links.size());
    for (const MultibodyLink& link : multibody.links) {
        const RigidBody* body = bodies.get(link.body);
        before.push_back(body ? std::optional<Pose>(body->position()) : std::nullopt);
    }
    multibody.write_links_to_bodies(bodies, LinkPoseTarget::PositionAndNext, LinkBodyMass::Update,
                                    LinkBodyChanges::Untracked);
    for (std::size_t i = 0; i < multibody.links.size(); ++i) {
        if (!before[i]) continue;
        const RigidBody& body = bodies[multibody.links[i].body];
        if (!same_pose(*before[i], body.position())) {
            // Only moved bodies append their colliders, which keeps unchanged links out of the
            // next collision pass.
            body.colliders.update_positions(colliders, modified_colliders, body.position());
        }
    }
}

// Whether the fast-motion test over dt also counts the bodies' forces.
enum class CcdForces { Counted, Ignored };

// Runs the fast-motion test on every CCD-enabled awake body over dt; whether
// any body is now CCD-active.
bool mark_ccd_active_bodies(const IslandManager& islands, RigidBodySet& bodies, Real dt, CcdForces forces) {
    bool any = false;
    // Only awake dynamic bodies are tested; kinematic and sleeping bodies keep whatever ccd_active
    // flag they had.
    for (const RigidBodyHandle handle : islands.active_dynamic_set) {
        RigidBody& body = bodies.index_mut_internal(handle);
        if (!body.ccd.ccd_enabled) continue;
        // Every enabled body's flag is rewritten, so a body that slowed down is cleared. When
        // forces are ignored, is_moving_fast gets a null forces pointer.
        body.ccd.ccd_active =
            body.ccd.is_moving_fast(dt, body.mean_velocity, forces == CcdForces::Counted ? &body.forces : nullptr);
        // The flag is assigned before it is or-ed in, so every body is still tested after a fast
        // one is found.
        any = any || body.ccd.ccd_active;
    }
    return any;
}

}  // namespace

void wake_bodies_queued_by_joints(IslandManager& islands, RigidBodySet& bodies, ImpulseJointSet& impulse_joints,
                                  MultibodyJointSet& multibody_joints) {
    constexpr bool kStrong = true;
    for (const RigidBodyHandle handle : impulse_joints.take_to_wake_up()) islands.wake_up(bodies, handle, kStrong);
    for (const RigidBodyHandle handle : multibody_joints.take_to_wake_up()) islands.wake_up(bodies, handle, kStrong);
}

void place_multibody_links(MultibodyJointSet& multibody_joints, RigidBodySet& bodies, ColliderSet& colliders,
                           std::vector<ColliderHandle>& modified_colliders) {
    for (auto [handle, multibody] : multibody_joints.iter_mut()) {
        // The root's type is updated first, with its pose taken from its body, before the links
        // are written from it.
        multibody.update_root_type(bodies, RootPose::TakeFromBody);
        place_links(multibody, bodies, colliders, modified_colliders);
    }
}

void compute_contacts_and_intersections(NarrowPhase& narrow_phase, Real prediction_distance, Real dt,
                                        const RigidBodySet& bodies, const ColliderSet& colliders,
                                        const ImpulseJointSet& impulse_joints,
                                        const MultibodyJointSet& multibody_joints,
                                        const std::vector<ColliderHandle>& modified_colliders, UserHooks& hooks,
                                        EventSink& events) {
    // Contacts come before intersections; both are given modified_colliders and report through
    // hooks and events.
    narrow_phase.compute_contacts(prediction_distance, dt, bodies, colliders, impulse_joints, multibody_joints,
                                  modified_colliders, hooks, events);
    narrow_phase.compute_intersections(bodies, colliders, modified_colliders, hooks, events);
}

void detect_collisions(StepSets& sets, Real dt, Real prediction_distance,
                       std::vector<BroadPhasePairEvent>& broad_phase_events,
                       const std::vector<ColliderHandle>& modified_colliders,
                       const std::vector<ColliderHandle>& removed_colliders, NarrowPhaseUserChanges user_changes) {
    // The events vector is reused across passes, and clearing it first keeps a pass from replaying
    // the previous pass's pairs.
    broad_phase_events.clear();
    sets.broad_phase.update(dt, prediction_distance, sets.colliders, sets.bodies, modified_colliders,
                            removed_colliders, broad_phase_events);
    // Only the step's first pass hands over the user's changes: after the broad-phase update and
    // before its pair events are applied.
    if (user_changes == NarrowPhaseUserChanges::Hand) {
        sets.narrow_phase.handle_user_changes(&sets.islands, modified_colliders, removed_colliders, sets.colliders,
                                              sets.bodies, sets.events);
    }
    // Events are applied in the order the broad phase produced them. A deletion removes a contact
    // pair and tells the islands; any other kind adds a pair.
    for (const BroadPhasePairEvent& event : broad_phase_events) {
        if (event.kind == BroadPhasePairEvent::Kind::DeletePair) {
            sets.narrow_phase.remove_pair(&sets.islands, sets.colliders, sets.bodies, event.pair, sets.events,
                                          PairRemovalMode::Auto);
        } else {
            sets.narrow_phase.add_pair(sets.colliders, event.pair);
        }
    }
    compute_contacts_and_intersections(sets.narrow_phase, prediction_distance, dt, sets.bodies, sets.colliders,
                                       sets.impulse_joints, sets.multibody_joints, modified_colliders, sets.hooks,
                                       sets.events);
}

void apply_user_changes_and_detect_collisions(StepSets& sets, QueryPipeline* query_pipeline,
                                              const StepParameters& params,
                                              std::vector<BroadPhasePairEvent>& broad_phase_events) {
    // Gathers the user's changed bodies and removed and changed colliders. These lists drive link
    // placement, the collision pass, the query-tree update and the clearing below.
    UserChanges changes =
        take_user_changes(&sets.islands, sets.bodies, sets.colliders, sets.impulse_joints, sets.multibody_joints);
    // Link placement appends to changes.modified_colliders before the collision pass, so the moved
    // link colliders are detected in that same pass.
    place_multibody_links(sets.multibody_joints, sets.bodies, sets.colliders, changes.modified_colliders);
    detect_collisions(sets, params.dt, params.scaled_prediction_distance(), broad_phase_events,
                      changes.modified_colliders, changes.removed_colliders, NarrowPhaseUserChanges::Hand);
    // The same unrefitted update as after each substep.
    constexpr bool kRefit = false;
    if (query_pipeline) {
        query_pipeline->update_incremental(sets.colliders, changes.modified_colliders, changes.removed_colliders,
                                           kRefit);
    }
    // Cleared only after the collision pass and the tree update have read the lists.
    clear_collider_changes(sets.colliders, changes.modified_colliders);
    clear_body_changes(sets.bodies, changes.modified_bodies);
}

std::optional<Real> earliest_ccd_impact(StepSets& sets, CcdSolver& ccd_solver, Real remaining) {
    // When no body moves fast over remaining, nothing is searched and nullopt is returned.
    if (!mark_ccd_active_bodies(sets.islands, sets.bodies, remaining, CcdForces::Counted)) return std::nullopt;
    return ccd_solver.earliest_impact(remaining, sets.islands, sets.bodies, sets.colliders, sets.narrow_phase);
}

// A position-based body takes the velocity that reaches its target, a
// velocity-based body the pose its velocity reaches.
void move_kinematic_bodies(const IslandManager& islands, RigidBodySet& bodies, Real dt, Real inv_dt) {
    // Bodies of any other type in this set are left as they are.
    for (const RigidBodyHandle handle : islands.active_kinematic_set) {
        RigidBody& body = bodies.index_mut_internal(handle);
        const Vector3& local_com = body.mprops.local_mass_properties.local_center_of_mass;
        if (body.body_type == RigidBodyType::KinematicPositionBased) {
            // The velocity is derived from position to next_position at inv_dt about the centre of
            // mass, so the solver sees the motion the user set.
            body.velocity = body.pos.velocity_to_next_position(inv_dt, local_com);
        } else if (body.body_type == RigidBodyType::KinematicVelocityBased) {
            // Integrates the velocity over dt from the current pose and sets both position and
            // next_position, so commit_poses keeps this pose.
            const Pose pose = body.velocity.integrate(dt, body.pos.position, local_com);
            body.pos.position = pose;
            body.pos.next_position = pose;
        }
    }
}

// The force per axis: mass times gravity times the gravity scale (none along
// a locked translation, whose inverse mass is 0) plus the user's force.
void apply_mass_and_forces(const IslandManager& islands, RigidBodySet& bodies, const Vector3& gravity) {
    // Each body's mass properties first, four side by side: no body's force
    // reads another's.
    update_world_mass_properties(islands, bodies);
    for (const RigidBodyHandle handle : islands.active_dynamic_set) {
        RigidBody& body = bodies.index_mut_internal(handle);
        const Vector3& inv_mass = body.mprops.effective_inv_mass;
        // Mass per axis comes from the inverse mass, and a 0 inverse stays 0. For example, an
        // inverse of (0.5, 0, 0.5) gives a mass of (2, 0, 2).
        const Vector3 mass(guarded_inv(inv_mass.x()), guarded_inv(inv_mass.y()), guarded_inv(inv_mass.z()));
        // The force is overwritten each substep, not accumulated. For example, mass 2, gravity
        // -9.81 on y and a scale of 1 give -19.62 N plus the user force.
        body.forces.force = mass.cwiseProduct(gravity) * body.forces.gravity_scale + body.forces.user_force;
        body.forces.torque = body.forces.user_torque;
    }
}

void solve_islands(const StepParameters& params, const IslandManager& islands, RigidBodySet& bodies,
                   ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                   std::span<ContactManifold* const> manifolds,
                   const std::vector<std::vector<std::size_t>>& island_manifold_indices,
                   const std::vector<std::vector<std::size_t>>& island_joint_indices,
                   std::vector<IslandSolveData>& island_solvers) {
    const std::size_t island_count = islands.num_islands();
    // Grows only; solvers left from larger steps stay allocated.
    if (island_solvers.size() < island_count) island_solvers.resize(island_count);
    // Only the islands' solve runs with denormals flushed; the previous mode
    // comes back however the solve ends.
    const FlushToZeroGuard flush_to_zero;
    for (std::size_t i = 0; i < island_count; ++i) {
        // Each island solves in k solver substeps: the step's count plus the island's extra
        // iterations. For example, 4 + 2 gives 6 substeps of dt / 6.
        const std::uint64_t k = params.substep_count + islands.active_island_additional_solver_iterations(i);
        StepParameters pk = params;
        pk.dt = params.dt / Real(k);
        IslandSolveData& solver = at(island_solvers, i);
        // Solver bodies are set up before the island's constraints are built. Each constraint kind
        // writes its impulses back before the bodies' velocities are written.
        solver.velocity_solver.init_solver_bodies(pk, i, islands, bodies, multibody_joints);
        solver.init_constraints(i, islands, bodies, multibody_joints, manifolds, at(island_manifold_indices, i),
                                impulse_joints, at(island_joint_indices, i));
        solver.solve_constraints(pk, k, bodies, multibody_joints);
        solver.joint_constraints.writeback_impulses(impulse_joints);
        solver.joint_constraints.writeback_linear_impulses(impulse_joints, bodies);
        // These manifold impulses are what report_contact_forces sums afterwards.
        solver.contact_constraints.writeback_impulses(manifolds);
        // The write-back damps over the whole substep, not over dt / k.
        solver.velocity_solver.writeback_bodies(params, k, islands, i, bodies, multibody_joints);
    }
}

void report_contact_forces(Real h, const NarrowPhase& narrow_phase, const RigidBodySet& bodies,
                           const ColliderSet& colliders, EventSink& events,
                           std::vector<std::uint32_t>& force_event_pairs) {
    // A zero h gives 0 here instead of a division by zero.
    const Real inv_h = guarded_inv(h);
    for (const std::uint32_t edge : force_event_pairs) {
        // Each edge names a pair collected with the islands' manifolds this substep, so its
        // manifolds hold the impulses just written back.
        const ContactPair& pair = narrow_phase.contact_pair_at_edge(edge);
        const Collider& collider1 = colliders[pair.collider1];
        const Collider& collider2 = colliders[pair.collider2];
        if (const std::optional<Real> total = contact_force_to_report(collider1, collider2, pair.manifolds, inv_h)) {
            events.on_contact_force_event(h, bodies, colliders, pair, *total);
        }
    }
    // Emptied so the next substep's collection starts fresh.
    force_event_pairs.clear();
}

void stop_fast_bodies_at_impacts(StepSets& sets, CcdSolver& ccd_solver, Real h) {
    // Bodies are marked again over h, this time without forces. With no fast body, no impacts are
    // predicted.
    if (!mark_ccd_active_bodies(sets.islands, sets.bodies, h, CcdForces::Ignored)) return;
    const PredictedImpacts impacts =
        ccd_solver.predict_impacts(h, sets.islands, sets.bodies, sets.colliders, sets.narrow_phase, sets.events);
    CcdSolver::stop_at_impacts(h, sets.bodies, impacts);
}

void commit_poses(const IslandManager& islands, RigidBodySet& bodies, ColliderSet& colliders,
                  std::vector<ColliderHandle>& modified_colliders) {
    // Dynamic bodies first, then kinematic ones: next_position becomes position, and each body's
    // colliders follow and are appended for the next collision pass.
    for (const std::vector<RigidBodyHandle>* list : {&islands.active_dynamic_set, &islands.active_kinematic_set}) {
        for (const RigidBodyHandle handle : *list) {
            RigidBody& body = bodies.index_mut_internal(handle);
            body.pos.position = body.pos.next_position;
            body.colliders.update_positions(colliders, modified_colliders, body.pos.position);
        }
    }
}

void update_world_mass_properties(const IslandManager& islands, RigidBodySet& bodies) {
    const std::vector<RigidBodyHandle>& awake = islands.active_dynamic_set;
    std::size_t i = 0;
    // Full groups of four go to the four-body update. For example, 10 awake bodies give groups 0–3
    // and 4–7, and then 8 and 9 are updated one by one.
    for (; i + 4 <= awake.size(); i += 4) {
        update_world_mass_properties_four({&bodies.index_mut_internal(awake[i]), &bodies.index_mut_internal(awake[i + 1]),
                                           &bodies.index_mut_internal(awake[i + 2]),
                                           &bodies.index_mut_internal(awake[i + 3])});
    }
    for (; i < awake.size(); ++i) {
        RigidBody& body = bodies.index_mut_internal(awake[i]);
        // The remaining bodies use the single-body update at each body's current position.
        body.mprops.update_world_mass_properties(body.pos.position);
    }
}

}  // namespace corvane::dynamics
