#pragma once
// The step's first stage: turning the change words and modified lists that
// the user's edits left on bodies and colliders into consistent state.
// Colliders follow their parents, bodies enter or leave the island manager's
// active lists, attached colliders and joints follow a body's enabled state,
// and mass properties are recomputed. Neither pass clears a change word or a
// list: the step does that after collision detection.
#include "dynamics/data/arena_index.hpp"

#include <span>
#include <vector>

namespace corvane::dynamics {

class ColliderSet;
class ImpulseJointSet;
class MultibodyJointSet;
class RigidBodySet;
struct IslandManager;

// Places colliders whose parent changed at their body's pose, and marks the
// parent of every collider that changed its body's mass for a mass
// recompute (putting the body on its set's modified list). Runs before the
// body set's modified list is taken, so the bodies it marks are handled by
// `apply_body_changes` in the same step. Handles that name no live collider
// are skipped.
void apply_collider_changes(RigidBodySet& bodies, ColliderSet& colliders,
                            std::span<const ColliderHandle> modified_colliders);

// Applies each modified body's change word: active-list membership (only
// with an island manager), attached colliders' poses and enabled states,
// joints' enabled states and mass properties. Colliders whose pose or
// filters change are appended to `modified_colliders` (when not already on
// a modified list) so the broad and narrow phases of the same step see
// them. Handles that name no live body are skipped.
void apply_body_changes(IslandManager* islands, RigidBodySet& bodies, ColliderSet& colliders,
                        ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                        std::span<const RigidBodyHandle> modified_bodies,
                        std::vector<ColliderHandle>& modified_colliders);

// What the user-change pass hands on to the collision stages of a step.
struct UserChanges {
    std::vector<ColliderHandle> modified_colliders;
    // Removed colliders, then the modified ones that are disabled: a
    // disabled collider leaves the broad and narrow phases as a removed one
    // does.
    std::vector<ColliderHandle> removed_colliders;
    std::vector<RigidBodyHandle> modified_bodies;
};

// Takes both sets' modified lists and the removed colliders and runs the
// collider pass, then the body pass, on them.
UserChanges take_user_changes(IslandManager* islands, RigidBodySet& bodies, ColliderSet& colliders,
                              ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints);

// Empties `modified_colliders`, clearing the change word of each collider on
// it that still exists.
void clear_collider_changes(ColliderSet& colliders, std::vector<ColliderHandle>& modified_colliders);

// Clears the change word of each listed body that still exists.
void clear_body_changes(RigidBodySet& bodies, std::span<const RigidBodyHandle> modified_bodies);

}  // namespace corvane::dynamics
