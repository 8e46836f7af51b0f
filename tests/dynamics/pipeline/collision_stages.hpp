#pragma once
// The collision half of a physics step for tests that move bodies by hand:
// the step's own stage that applies the user's changes and runs the first
// collision pass (broad phase, pair events, contacts and intersections, query
// tree, change words cleared). No solver runs and no body moves on its own.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "dynamics/pipeline/step_stages.hpp"
#include "dynamics/query/query_pipeline.hpp"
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
        StepSets sets{islands, broad_phase, narrow_phase, bodies, colliders, impulse_joints, multibody_joints,
                      hooks,   events};
        apply_user_changes_and_detect_collisions(sets, &query_pipeline, params, broad_phase_events);
    }
};

}  // namespace corvane::dynamics::test
