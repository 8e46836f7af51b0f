/*
 * Turns the change words left on colliders and bodies into consistent simulation state, colliders
 * first and then bodies. The collider pass sets pose and mass flags that the body pass then acts
 * on, and the body pass may append more colliders to the same modified list. The body pass keeps
 * each body's active_set_id matching its slot in the island manager's dynamic or kinematic list. A
 * swap-removal moves another body's entry, so the pass records a ListRepair and fixes that entry's
 * index once the body is done. Change words are only read here; the clear functions reset them.
 */
#include "dynamics/pipeline/user_changes.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"

#include <cstddef>

namespace corvane::dynamics {

void apply_collider_changes(RigidBodySet& bodies, ColliderSet& colliders,
                            std::span<const ColliderHandle> modified_colliders) {
    for (const ColliderHandle handle : modified_colliders) {
        Collider* collider = colliders.get_mut_internal(handle);
        if (!collider) continue;

        // When the parent changed, the collider's world pose becomes the parent body's pose
        // composed with its offset in the body, and it is flagged as moved so later stages see the
        // new pose.
        if ((collider->changes & kColliderParent) && collider->parent) {
            const RigidBody& body = bodies[collider->parent->handle];
            collider->position = body.position() * collider->parent->pos_wrt_parent;
            collider->changes |= kColliderPosition;
        }

        // The parent body is flagged so the body pass recomputes its local mass properties from
        // its colliders.
        if ((collider->changes & kColliderChangesParentMass) && collider->parent) {
            // A body that is gone has no mass left to fix.
            if (RigidBody* body = bodies.get_mut(collider->parent->handle)) {
                body->changes |= kBodyLocalMassProperties;
            }
        }
    }
}

namespace {

// What must be mended in the active lists once a body's pass is done.
enum class ListRepair {
    // No list lost an entry, so only the body's own index needs writing.
    None,
    // The body was disabled: it leaves both lists.
    RemoveFromBoth,
    // An entry of the list was swap-removed at the noted id: the entry that
    // moved there must learn its new position.
    Dynamic,
    // As Dynamic, for the kinematic list.
    Kinematic,
};

// Constant-time removal that gives up list order: the last entry fills slot id, and when id is the
// last slot it simply pops. The list must hold slot id.
void swap_remove(std::vector<RigidBodyHandle>& list, std::size_t id) {
    list[id] = list.back();
    list.pop_back();
}

// The body at `list[id]`, if any, records that position. It must exist.
void repair_moved_entry(std::vector<RigidBodyHandle>& list, RigidBodySet& bodies, std::size_t id) {
    // When the removed entry was the last one, id now equals the size and no entry moved.
    if (id < list.size()) bodies.index_mut_internal(list[id]).ids.active_set_id = id;
}

void remove_from_list(std::vector<RigidBodyHandle>& list, RigidBodySet& bodies, RigidBodyHandle handle,
                      std::size_t id) {
    // Does nothing unless active_list_holds confirms the handle at id, so it can be called on both
    // lists.
    if (!active_list_holds(list, handle, id)) return;
    swap_remove(list, id);
    if (id < list.size()) {
        // The entry swapped into id gets its new index; unlike repair_moved_entry, this skips a
        // handle with no live body.
        if (RigidBody* moved = bodies.get_mut_internal(list[id])) moved->ids.active_set_id = id;
    }
}

// Appends `handle` to `list` unless it is already there; `id` follows it.
void ensure_in_list(std::vector<RigidBodyHandle>& list, RigidBodyHandle handle, std::size_t& id) {
    if (active_list_holds(list, handle, id)) return;
    // id becomes the new slot, the list's old length.
    id = list.size();
    list.push_back(handle);
}

// Active-list membership after a type, position, collider or sleep change.
// Answers the repair that the swap-removals leave.
ListRepair update_active_lists(IslandManager& islands, const RigidBody& body, RigidBodyHandle handle,
                               RigidBodyChanges c, std::size_t& id) {
    auto& dynamic_set = islands.active_dynamic_set;
    auto& kinematic_set = islands.active_kinematic_set;
    ListRepair repair = ListRepair::None;

    if (c & kBodyType) {
        if (body.is_kinematic()) {
            // Example: dynamic list [A, B, C], B at 1 turning kinematic. B is swap-removed,
            // leaving [A, C] with C still recording 2, so Dynamic is returned and the caller later
            // sets C's index to 1. B then joins the kinematic list and id becomes its slot there.
            if (active_list_holds(dynamic_set, handle, id)) {
                swap_remove(dynamic_set, id);
                repair = ListRepair::Dynamic;
            }
            ensure_in_list(kinematic_set, handle, id);
        } else if (body.is_dynamic()) {
            // A body turning dynamic leaves the kinematic list here, but joins the dynamic list
            // only through the sleep check below.
            if (active_list_holds(kinematic_set, handle, id)) {
                swap_remove(kinematic_set, id);
                repair = ListRepair::Kinematic;
            }
        }
        // A fixed body left in the dynamic list is dropped by the next
        // island update.
    }
    // A kinematic body that moved or whose colliders changed must be in the kinematic list.
    if ((c & (kBodyPosition | kBodyColliders)) && body.is_kinematic()) ensure_in_list(kinematic_set, handle, id);
    // Only an awake, enabled dynamic body joins the dynamic list after waking or changing type.
    if ((c & (kBodySleep | kBodyType)) && body.is_dynamic() && body.enabled && !body.is_sleeping()) {
        ensure_in_list(dynamic_set, handle, id);
    }
    return repair;
}

// Puts an attached collider on the modified list (once) with `bits`.
void mark_attached_collider(ColliderSet& colliders, ColliderHandle handle, ColliderChanges bits,
                            std::vector<ColliderHandle>& modified_colliders) {
    Collider& collider = colliders.index_mut_internal(handle);
    // The modified flag keeps a collider from being listed twice when several changes mark it.
    if (!(collider.changes & kColliderModified)) modified_colliders.push_back(handle);
    collider.changes |= kColliderModified | bits;
}

}  // namespace

void apply_body_changes(IslandManager* islands, RigidBodySet& bodies, ColliderSet& colliders,
                        ImpulseJointSet& impulse_joints, MultibodyJointSet& /*multibody_joints*/,
                        std::span<const RigidBodyHandle> modified_bodies,
                        std::vector<ColliderHandle>& modified_colliders) {
    for (const RigidBodyHandle handle : modified_bodies) {
        RigidBody* found = bodies.get_mut_internal(handle);
        if (!found) continue;
        RigidBody& body = *found;
        // A copy of the change word; nothing in this pass clears it.
        const RigidBodyChanges c = body.changes;
        // The position before any list changed: a swap-removal repairs there.
        const std::size_t id_before = body.ids.active_set_id;
        // id follows the body's slot through the list updates and is written back below.
        std::size_t id = id_before;
        ListRepair repair = ListRepair::None;

        // Disabled bodies skip the list updates; their leaving is handled by the enabled branch.
        if (islands && body.enabled) repair = update_active_lists(*islands, body, handle, c, id);

        if (c & (kBodyPosition | kBodyColliders)) {
            // Attached colliders move to the body's pose and are appended to modified_colliders.
            body.colliders.update_positions(colliders, modified_colliders, body.position());
        }

        if (c & (kBodyType | kBodyDominance)) {
            for (const ColliderHandle attached : body.colliders.handles) {
                mark_attached_collider(colliders, attached, kColliderParentTypeOrDominance, modified_colliders);
            }
        }

        if (c & kBodyEnabled) {
            for (const ColliderHandle attached : body.colliders.handles) {
                mark_attached_collider(colliders, attached, kColliderEnabled, modified_colliders);
                // A collider disabled on its own stays disabled.
                Collider& collider = colliders.index_mut_internal(attached);
                if (body.enabled && collider.enabled == ColliderEnabled::DisabledByParent) {
                    collider.enabled = ColliderEnabled::Enabled;
                } else if (!body.enabled && collider.enabled == ColliderEnabled::Enabled) {
                    collider.enabled = ColliderEnabled::DisabledByParent;
                }
            }
            // Joints attached to the body follow its enabled state.
            impulse_joints.set_attached_joints_enabled(handle, body.enabled);
            // A disabled body skipped update_active_lists, so no other repair is pending; it
            // leaves whichever list records it at id.
            if (!body.enabled) repair = ListRepair::RemoveFromBoth;
        }

        // Runs after the collider poses were updated above, with the body's current pose.
        if (c & (kBodyColliders | kBodyLocalMassProperties)) {
            body.mprops.recompute_from_colliders(colliders, body.colliders, body.position());
        }

        // Written before the repairs, which touch only other bodies' indices or look this body up
        // at id.
        body.ids.active_set_id = id;

        // Without an island manager there are no lists to repair.
        if (!islands) continue;
        switch (repair) {
            case ListRepair::None:
                break;
            case ListRepair::RemoveFromBoth:
                remove_from_list(islands->active_kinematic_set, bodies, handle, id);
                remove_from_list(islands->active_dynamic_set, bodies, handle, id);
                break;
            case ListRepair::Dynamic:
                // The swap-removal filled id_before, the body's slot before this pass, so the
                // entry that moved there gets that index.
                repair_moved_entry(islands->active_dynamic_set, bodies, id_before);
                break;
            case ListRepair::Kinematic:
                repair_moved_entry(islands->active_kinematic_set, bodies, id_before);
                break;
        }
    }
}

UserChanges take_user_changes(IslandManager* islands, RigidBodySet& bodies, ColliderSet& colliders,
                              ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints) {
    UserChanges changes;
    changes.modified_colliders = colliders.take_modified();
    changes.removed_colliders = colliders.take_removed();
    // The bodies' modified list is taken only after the collider pass, so bodies flagged there for
    // a mass recompute are handled in this call.
    apply_collider_changes(bodies, colliders, changes.modified_colliders);
    changes.modified_bodies = bodies.take_modified();
    apply_body_changes(islands, bodies, colliders, impulse_joints, multibody_joints, changes.modified_bodies,
                       changes.modified_colliders);
    // This includes colliders disabled by their body in the body pass; such a collider is then on
    // both lists.
    for (const ColliderHandle handle : changes.modified_colliders) {
        const Collider* collider = colliders.get(handle);
        if (collider && !collider->is_enabled()) changes.removed_colliders.push_back(handle);
    }
    return changes;
}

void clear_collider_changes(ColliderSet& colliders, std::vector<ColliderHandle>& modified_colliders) {
    for (const ColliderHandle handle : modified_colliders) {
        if (Collider* collider = colliders.get_mut_internal(handle)) collider->changes = 0;
    }
    // Unlike clear_body_changes, this also empties the list itself.
    modified_colliders.clear();
}

void clear_body_changes(RigidBodySet& bodies, std::span<const RigidBodyHandle> modified_bodies) {
    for (const RigidBodyHandle handle : modified_bodies) {
        if (RigidBody* body = bodies.get_mut_internal(handle)) body->changes = 0;
    }
}

}  // namespace corvane::dynamics
