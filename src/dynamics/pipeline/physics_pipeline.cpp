#include "dynamics/pipeline/physics_pipeline.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/broad_phase.hpp"
#include "dynamics/ccd/ccd_solver.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/joint/multibody_joint_set.hpp"
#include "dynamics/multibody/multibody.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "dynamics/pipeline/ccd_substep.hpp"
#include "dynamics/pipeline/contact_force_events.hpp"
#include "dynamics/pipeline/query_pipeline.hpp"
#include "dynamics/pipeline/user_changes.hpp"
#include "math/guarded_inverse.hpp"
#include "platform/failure.hpp"
#include "platform/flush_to_zero.hpp"

#include <optional>
#include <span>

namespace corvane::dynamics {
namespace {

// The sets one step works on, passed on together to its stages.
struct StepSets {
    IslandManager& islands;
    BroadPhase& broad_phase;
    NarrowPhase& narrow_phase;
    RigidBodySet& bodies;
    ColliderSet& colliders;
    ImpulseJointSet& impulse_joints;
    MultibodyJointSet& multibody_joints;
    CcdSolver& ccd_solver;
    QueryPipeline* query_pipeline;
    UserHooks& hooks;
    EventSink& events;
};

// Bodies that joints asked to wake since the last step, woken strongly;
// handles of bodies that no longer exist are passed over.
void wake_bodies_queued_by_joints(StepSets& sets) {
    for (const RigidBodyHandle handle : sets.impulse_joints.take_to_wake_up()) {
        sets.islands.wake_up(sets.bodies, handle, true);
    }
    for (const RigidBodyHandle handle : sets.multibody_joints.take_to_wake_up()) {
        sets.islands.wake_up(sets.bodies, handle, true);
    }
}

bool same_pose(const Pose& a, const Pose& b) {
    return a.translation == b.translation && a.rotation.coeffs() == b.rotation.coeffs();
}

// Writes a multibody's link poses into its bodies. A link body that this moves
// (its multibody just built, or its coordinates set by hand) takes its
// colliders along, so that collision detection sees them where the link is
// and not where the body was created.
void place_links(const Multibody& multibody, RigidBodySet& bodies, ColliderSet& colliders,
                 std::vector<ColliderHandle>& modified_colliders) {
    std::vector<std::optional<Pose>> before;
    before.reserve(multibody.links.size());
    for (const MultibodyLink& link : multibody.links) {
        const RigidBody* body = bodies.get(link.body);
        before.push_back(body ? std::optional<Pose>(body->position()) : std::nullopt);
    }
    multibody.write_links_to_bodies(bodies, true, false, false);
    for (std::size_t i = 0; i < multibody.links.size(); ++i) {
        if (!before[i]) continue;
        const RigidBody& body = bodies[multibody.links[i].body];
        if (!same_pose(*before[i], body.position())) {
            body.colliders.update_positions(colliders, modified_colliders, body.position());
        }
    }
}

// One collision-detection pass: the broad phase's pair events handed to the
// narrow phase in order, then contacts and intersections of the changed
// colliders. Only the step's first pass hands the narrow phase the user's
// changes.
void detect_collisions(StepSets& sets, Real dt, Real prediction_distance,
                       std::vector<BroadPhasePairEvent>& broad_phase_events,
                       const std::vector<ColliderHandle>& modified_colliders,
                       const std::vector<ColliderHandle>& removed_colliders, bool handle_user_changes) {
    broad_phase_events.clear();
    sets.broad_phase.update(dt, prediction_distance, sets.colliders, sets.bodies, modified_colliders,
                            removed_colliders, broad_phase_events);
    if (handle_user_changes) {
        sets.narrow_phase.handle_user_changes(&sets.islands, modified_colliders, removed_colliders, sets.colliders,
                                              sets.bodies, sets.events);
    }
    for (const BroadPhasePairEvent& event : broad_phase_events) {
        if (event.kind == BroadPhasePairEvent::Kind::DeletePair) {
            sets.narrow_phase.remove_pair(&sets.islands, sets.colliders, sets.bodies, event.pair, sets.events,
                                          PairRemovalMode::Auto);
        } else {
            sets.narrow_phase.add_pair(sets.colliders, event.pair);
        }
    }
    sets.narrow_phase.compute_contacts(prediction_distance, dt, sets.bodies, sets.colliders, sets.impulse_joints,
                                       sets.multibody_joints, modified_colliders, sets.hooks, sets.events);
    sets.narrow_phase.compute_intersections(sets.bodies, sets.colliders, modified_colliders, sets.hooks,
                                            sets.events);
}

// Continuous collision detection's impact search before a substep is
// chosen, and the freeze of CCD-active bodies at their impacts after the
// islands are solved.
std::optional<Real> earliest_ccd_impact(CcdSolver& ccd_solver, Real dt, StepSets& sets) {
    return ccd_solver.earliest_impact(dt, sets.islands, sets.bodies, sets.colliders, sets.narrow_phase);
}

void stop_ccd_bodies_at_impacts(CcdSolver& ccd_solver, Real dt, StepSets& sets) {
    const PredictedImpacts impacts =
        ccd_solver.predict_impacts(dt, sets.islands, sets.bodies, sets.colliders, sets.narrow_phase, sets.events);
    CcdSolver::stop_at_impacts(dt, sets.bodies, impacts);
}

// Runs the fast-motion test on every CCD-enabled awake body over dt (with
// the body's forces when given); whether any body is now CCD-active.
bool mark_ccd_active_bodies(StepSets& sets, Real dt, bool with_forces) {
    bool any = false;
    for (const RigidBodyHandle handle : sets.islands.active_dynamic_set) {
        RigidBody& body = sets.bodies.index_mut_internal(handle);
        if (!body.ccd.ccd_enabled) continue;
        body.ccd.ccd_active = body.ccd.is_moving_fast(dt, body.mean_velocity, with_forces ? &body.forces : nullptr);
        any = any || body.ccd.ccd_active;
    }
    return any;
}

// Kinematic bodies take their motion for a substep of length dt: a
// position-based body the velocity that reaches its target, a velocity-based
// body the pose its velocity reaches.
void move_kinematic_bodies(StepSets& sets, Real dt, Real inv_dt) {
    for (const RigidBodyHandle handle : sets.islands.active_kinematic_set) {
        RigidBody& body = sets.bodies.index_mut_internal(handle);
        const Vector3& local_com = body.mprops.local_mass_properties.local_center_of_mass;
        if (body.body_type == RigidBodyType::KinematicPositionBased) {
            body.velocity = body.pos.velocity_to_next_position(inv_dt, local_com);
        } else if (body.body_type == RigidBodyType::KinematicVelocityBased) {
            const Pose pose = body.velocity.integrate(dt, body.pos.position, local_com);
            body.pos.position = pose;
            body.pos.next_position = pose;
        }
    }
}

// Each awake dynamic body's world mass properties at its pose and the force
// of the substep: per axis, mass times gravity times the gravity scale (none
// along a locked translation, whose inverse mass is 0) plus the user's force.
void apply_mass_and_forces(StepSets& sets, const Vector3& gravity) {
    for (const RigidBodyHandle handle : sets.islands.active_dynamic_set) {
        RigidBody& body = sets.bodies.index_mut_internal(handle);
        body.mprops.update_world_mass_properties(body.pos.position);
        const Vector3& inv_mass = body.mprops.effective_inv_mass;
        const Vector3 mass(guarded_inv(inv_mass.x()), guarded_inv(inv_mass.y()), guarded_inv(inv_mass.z()));
        body.forces.force = mass.cwiseProduct(gravity) * body.forces.gravity_scale + body.forces.user_force;
        body.forces.torque = body.forces.user_torque;
    }
}

template <class T>
void grow_to(std::vector<T>& list, std::size_t size) {
    if (list.size() < size) list.resize(size);
}

}  // namespace

void PhysicsPipeline::step(const Vector3& gravity, const StepParameters& params, IslandManager& islands,
                           BroadPhase& broad_phase, NarrowPhase& narrow_phase, RigidBodySet& bodies,
                           ColliderSet& colliders, ImpulseJointSet& impulse_joints,
                           MultibodyJointSet& multibody_joints, CcdSolver& ccd_solver, QueryPipeline* query_pipeline,
                           UserHooks& hooks, EventSink& events) {
    StepSets sets{islands,           broad_phase, narrow_phase,   bodies, colliders, impulse_joints,
                  multibody_joints, ccd_solver,  query_pipeline, hooks,  events};
    const Real prediction_distance = params.scaled_prediction_distance();
    if (counters_enabled) counters.reset();

    wake_bodies_queued_by_joints(sets);

    UserChanges changes = take_user_changes(&islands, bodies, colliders, impulse_joints, multibody_joints);
    std::vector<ColliderHandle>& modified_colliders = changes.modified_colliders;
    std::vector<ColliderHandle>& removed_colliders = changes.removed_colliders;
    // Multibodies follow their root bodies' types and place their links.
    for (auto [handle, multibody] : multibody_joints.iter_mut()) {
        multibody.update_root_type(bodies, true);
        place_links(multibody, bodies, colliders, modified_colliders);
    }

    detect_collisions(sets, params.dt, prediction_distance, broad_phase_events, modified_colliders, removed_colliders,
                      true);
    if (query_pipeline) query_pipeline->update_incremental(colliders, modified_colliders, removed_colliders, false);

    clear_collider_changes(colliders, modified_colliders);
    clear_body_changes(bodies, changes.modified_bodies);
    removed_colliders.clear();

    StepParameters p = params;
    Real remaining = p.dt;
    std::uint64_t substeps_left = initial_ccd_substeps_left(params.max_ccd_substeps);
    while (substeps_left != 0) {
        CcdSubstep substep = last_ccd_substep(remaining);
        if (searches_ccd_impact(params.max_ccd_substeps, substeps_left)) {
            std::optional<Real> impact;
            if (mark_ccd_active_bodies(sets, remaining, true)) impact = earliest_ccd_impact(ccd_solver, remaining, sets);
            substep = searched_ccd_substep(remaining, substeps_left, impact, params.min_ccd_dt);
        }
        substeps_left = substep.substeps_left;
        const Real h = substep.dt;
        p.dt = h;
        counters.ccd_substeps += 1;

        move_kinematic_bodies(sets, h, p.inv_dt());

        islands.update_active_set(h, p.length_unit, bodies, colliders, narrow_phase, impulse_joints,
                                  multibody_joints, p.min_island_size);
        const std::size_t island_count = islands.num_islands();
        grow_to(island_manifold_indices, island_count);
        grow_to(island_joint_indices, island_count);
        // References to the manifolds the islands solve, valid until the
        // narrow phase next changes its pairs.
        std::vector<ContactManifold*> manifolds;
        narrow_phase.collect_island_contacts(islands, bodies, force_event_pairs, manifolds, island_manifold_indices);
        impulse_joints.collect_island_joints(bodies, island_count, island_joint_indices);

        apply_mass_and_forces(sets, gravity);

        grow_to(island_solvers, island_count);
        {
            // Only the islands' solve runs with denormals flushed; the previous
            // mode comes back however the solve ends.
            const FlushToZeroGuard flush_to_zero;
            for (std::size_t i = 0; i < island_count; ++i) {
                const std::uint64_t k = p.substep_count + islands.active_island_additional_solver_iterations(i);
                StepParameters pk = p;
                pk.dt = p.dt / Real(k);
                IslandSolveData& solver = at(island_solvers, i);
                solver.velocity_solver.init_solver_bodies(pk, i, islands, bodies, multibody_joints);
                solver.init_constraints(i, islands, bodies, multibody_joints, manifolds,
                                        at(island_manifold_indices, i), impulse_joints, at(island_joint_indices, i));
                solver.solve_constraints(pk, k, bodies, multibody_joints);
                solver.joint_constraints.writeback_impulses(impulse_joints);
                solver.joint_constraints.writeback_linear_impulses(impulse_joints, bodies);
                solver.contact_constraints.writeback_impulses(manifolds);
                // The write-back damps over the whole substep h, not h / k.
                solver.velocity_solver.writeback_bodies(p, k, islands, i, bodies, multibody_joints);
            }
        }

        const Real inv_h = guarded_inv(h);
        for (const std::uint32_t edge : force_event_pairs) {
            const ContactPair& pair = narrow_phase.contact_pair_at_edge(edge);
            const Collider& collider1 = colliders[pair.collider1];
            const Collider& collider2 = colliders[pair.collider2];
            if (const std::optional<Real> total = contact_force_to_report(collider1, collider2, pair.manifolds, inv_h)) {
                events.on_contact_force_event(h, bodies, colliders, pair, *total);
            }
        }
        force_event_pairs.clear();
        manifolds = {};

        if (params.max_ccd_substeps != 0 && mark_ccd_active_bodies(sets, h, false)) {
            stop_ccd_bodies_at_impacts(ccd_solver, h, sets);
        }

        for (const std::vector<RigidBodyHandle>* list : {&islands.active_dynamic_set, &islands.active_kinematic_set}) {
            for (const RigidBodyHandle handle : *list) {
                RigidBody& body = bodies.index_mut_internal(handle);
                body.pos.position = body.pos.next_position;
                body.colliders.update_positions(colliders, modified_colliders, body.pos.position);
            }
        }

        detect_collisions(sets, h, prediction_distance, broad_phase_events, modified_colliders, removed_colliders,
                          false);
        // Marked only: the first query after the step refits the tree.
        if (query_pipeline) query_pipeline->update_incremental(colliders, modified_colliders, {}, false);

        clear_collider_changes(colliders, modified_colliders);
        remaining = substep.rest;
    }

    for (const RigidBodyHandle handle : islands.active_dynamic_set) {
        RigidBody& body = bodies.index_mut_internal(handle);
        body.mprops.update_world_mass_properties(body.pos.position);
    }
}

}  // namespace corvane::dynamics
