/*
 * Drives one step in order. Bodies queued by joints are woken, and the user's changes are applied
 * with a first collision pass. The loop then repeats CCD substeps until none is left. Each substep
 * chooses its length, moves kinematic bodies, solves the islands, reports forces, stops fast
 * bodies, commits poses and detects collisions again for the moved colliders. The per-island index
 * lists and solvers only grow between steps. The loop's remaining time shrinks by each substep's
 * length.
 */
#include "dynamics/pipeline/physics_pipeline.hpp"

#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/pipeline/ccd_substep.hpp"
#include "dynamics/pipeline/step_stages.hpp"
#include "dynamics/pipeline/user_changes.hpp"
#include "dynamics/query/query_pipeline.hpp"

#include <optional>

namespace corvane::dynamics {
namespace {

template <class T>
void grow_to(std::vector<T>& list, std::size_t size) {
    // Only grows, so lists sized for a larger island count in an earlier step are reused as they
    // are.
    if (list.size() < size) list.resize(size);
}

}  // namespace

void PhysicsPipeline::step(const Vector3& gravity, const StepParameters& params, IslandManager& islands,
                           BroadPhase& broad_phase, NarrowPhase& narrow_phase, RigidBodySet& bodies,
                           ColliderSet& colliders, ImpulseJointSet& impulse_joints,
                           MultibodyJointSet& multibody_joints, CcdSolver& ccd_solver, QueryPipeline* query_pipeline,
                           UserHooks& hooks, EventSink& events) {
    StepSets sets{islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints, multibody_joints,
                  hooks,   events};
    if (counters_enabled) counters.reset();

    wake_bodies_queued_by_joints(islands, bodies, impulse_joints, multibody_joints);
    apply_user_changes_and_detect_collisions(sets, query_pipeline, params, broad_phase_events);

    std::vector<ColliderHandle> modified_colliders;
    StepParameters p = params;
    Real remaining = p.dt;
    // With CCD off, max_ccd_substeps is 0, so this is 1. No impact is searched and the loop runs
    // once over the whole dt.
    std::uint64_t substeps_left = initial_ccd_substeps_left(params.max_ccd_substeps);
    while (substeps_left != 0) {
        // Used when no search runs: all the remaining time, with no substeps left, which ends the
        // loop.
        CcdSubstep substep = last_ccd_substep(remaining);
        if (searches_ccd_impact(params.max_ccd_substeps, substeps_left)) {
            const std::optional<Real> impact = earliest_ccd_impact(sets, ccd_solver, remaining);
            substep = searched_ccd_substep(remaining, substeps_left, impact, params.min_ccd_dt);
        }
        substeps_left = substep.substeps_left;
        const Real h = substep.dt;
        // Every stage below sees the substep's length, while p keeps the rest of the caller's
        // parameters.
        p.dt = h;
        counters.ccd_substeps += 1;

        move_kinematic_bodies(islands, bodies, h, p.inv_dt());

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

        apply_mass_and_forces(islands, bodies, gravity);
        solve_islands(p, islands, bodies, impulse_joints, multibody_joints, manifolds, island_manifold_indices,
                      island_joint_indices, island_solvers);
        report_contact_forces(h, narrow_phase, bodies, colliders, events, force_event_pairs);
        // Emptied before the collision pass changes the narrow phase's pairs, after which these
        // pointers may no longer be valid.
        manifolds = {};

        if (params.max_ccd_substeps != 0) stop_fast_bodies_at_impacts(sets, ccd_solver, h);

        commit_poses(islands, bodies, colliders, modified_colliders);
        // The user's changes were handed to the narrow phase before the loop. This pass therefore
        // sees only the colliders that commit_poses moved, and it removes none.
        detect_collisions(sets, h, params.scaled_prediction_distance(), broad_phase_events, modified_colliders, {},
                          NarrowPhaseUserChanges::AlreadyHanded);
        // Marked only: the first query after the step refits the tree.
        constexpr bool kRefit = false;
        if (query_pipeline) query_pipeline->update_incremental(colliders, modified_colliders, {}, kRefit);

        clear_collider_changes(colliders, modified_colliders);
        // The next iteration starts from the time this substep left. A substep that leaves 0
        // substeps ends the loop.
        remaining = substep.rest;
    }

    update_world_mass_properties(islands, bodies);
}

}  // namespace corvane::dynamics
