#pragma once
// The collision half of a physics step for tests that move bodies by hand:
// the user-change pass, the broad phase with its pair events fed to the
// narrow phase, contacts and intersections, and the query-tree update, in the
// step's order, with the step's clean-up after them. No solver runs and no
// body moves on its own.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/joint/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "dynamics/pipeline/query_pipeline.hpp"
#include "dynamics/pipeline/user_changes.hpp"
#include "dynamics/solver/step_parameters.hpp"

#include <vector>

namespace corvane::dynamics::test {

struct CollisionStages {
    IslandManager islands;
    BroadPhaseMultiSap broad_phase;
    NarrowPhase narrow_phase;
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet impulse_joints;
    MultibodyJointSet multibody_joints;
    QueryPipeline query_pipeline;
    StepParameters params;
    UserHooks hooks;
    EventSink events;
    std::vector<BroadPhasePairEvent> broad_phase_events;

    // Moves a body as a user would: pose and target pose, marked as a
    // position change so its colliders follow in the next run.
    void place(RigidBodyHandle body, const Pose& pose) {
        RigidBody& moved = *bodies.get_mut(body);
        moved.pos.position = pose;
        moved.pos.next_position = pose;
        moved.changes |= kBodyPosition;
    }

    void run() {
        const Real prediction = params.scaled_prediction_distance();

        UserChanges changes = take_user_changes(&islands, bodies, colliders, impulse_joints, multibody_joints);
        std::vector<ColliderHandle>& modified_colliders = changes.modified_colliders;
        const std::vector<ColliderHandle>& removed_colliders = changes.removed_colliders;

        broad_phase_events.clear();
        broad_phase.update(params.dt, prediction, colliders, bodies, modified_colliders, removed_colliders,
                           broad_phase_events);
        narrow_phase.handle_user_changes(&islands, modified_colliders, removed_colliders, colliders, bodies, events);
        for (const BroadPhasePairEvent& event : broad_phase_events) {
            if (event.kind == BroadPhasePairEvent::Kind::DeletePair) {
                narrow_phase.remove_pair(&islands, colliders, bodies, event.pair, events, PairRemovalMode::Auto);
            } else {
                narrow_phase.add_pair(colliders, event.pair);
            }
        }
        narrow_phase.compute_contacts(prediction, params.dt, bodies, colliders, impulse_joints, multibody_joints,
                                      modified_colliders, hooks, events);
        narrow_phase.compute_intersections(bodies, colliders, modified_colliders, hooks, events);
        query_pipeline.update_incremental(colliders, modified_colliders, removed_colliders, false);

        clear_collider_changes(colliders, modified_colliders);
        clear_body_changes(bodies, changes.modified_bodies);
    }
};

}  // namespace corvane::dynamics::test
