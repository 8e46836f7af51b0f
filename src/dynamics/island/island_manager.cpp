/*
 * Reads island spans out of the boundary list and wakes single dynamic bodies, appending any that
 * are not yet on the active dynamic list.
 */
#include "dynamics/island/island_manager.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

std::span<const RigidBodyHandle> IslandManager::active_island(std::size_t i) const {
    const std::size_t start = at(active_islands, i);
    const std::size_t end = at(active_islands, i + 1);
    // Both bounds are checked before subspan: for example, boundaries 2 and 5 over a list of four
    // fail here.
    if (end > active_dynamic_set.size()) index_failure(end, active_dynamic_set.size());
    if (start > end) index_failure(start, end);
    return std::span<const RigidBodyHandle>(active_dynamic_set).subspan(start, end - start);
}

std::size_t IslandManager::active_island_additional_solver_iterations(std::size_t i) const {
    return at(active_islands_additional_solver_iterations, i);
}

void IslandManager::wake_up(RigidBodySet& bodies, RigidBodyHandle handle, bool strong) {
    RigidBody* rb = bodies.get_mut_internal(handle);
    // A body whose sleep change bit is set keeps the state it was given.
    if (!rb || !rb->is_dynamic() || (rb->changes & kBodySleep)) return;
    rb->activation.sleeping = false;
    if (strong) rb->activation.time_since_can_sleep = 0;
    // The recorded id is trusted only if the list holds this handle there; otherwise the body
    // takes the list's current length, the index of its new entry.
    if (rb->enabled && !active_list_holds(active_dynamic_set, handle, rb->ids.active_set_id)) {
        rb->ids.active_set_id = active_dynamic_set.size();
        active_dynamic_set.push_back(handle);
    }
}

}  // namespace corvane::dynamics
