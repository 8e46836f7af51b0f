#pragma once
// Which dynamic bodies are awake, grouped into islands: the units the solver
// handles one after another. Once per CCD substep the manager runs every
// awake body's sleep timer, spreads wakefulness through contacts and joints,
// lays the awake bodies out island by island in one list and puts to sleep
// what stayed still long enough with no awake neighbour.
//
// Island i holds `active_dynamic_set[active_islands[i] .. active_islands[i + 1])`.
// The bodies' own records carry their place: `RigidBodyIds` (island id,
// position in the active list, offset within the island, timestamp of the
// update that placed them).
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::dynamics {

class ColliderSet;
class ImpulseJointSet;
class MultibodyJointSet;
class NarrowPhase;
class RigidBodySet;

// Whether `list` holds `handle` at `id`: the position a body records for
// itself in the active dynamic or kinematic list.
inline bool active_list_holds(const std::vector<RigidBodyHandle>& list, RigidBodyHandle handle, std::size_t id) {
    return id < list.size() && list[id] == handle;
}

struct IslandManager {
    // Awake dynamic bodies, island after island.
    std::vector<RigidBodyHandle> active_dynamic_set;
    // Kinematic bodies (kept by the user-change pass; only read here).
    std::vector<RigidBodyHandle> active_kinematic_set;
    // Island boundaries in the active dynamic list: first 0, last its length.
    std::vector<std::size_t> active_islands;
    // Per island, the solver substeps added to the step's count.
    std::vector<std::size_t> active_islands_additional_solver_iterations;
    // Work lists of one update: bodies whose timer ran out, and the bodies
    // still to place.
    std::vector<RigidBodyHandle> can_sleep;
    std::vector<RigidBodyHandle> stack;
    // Advanced (wrapping) by every update; a body placed in the current
    // update carries the same value.
    std::uint32_t timestamp = 0;

    std::size_t num_islands() const { return active_islands.empty() ? 0 : active_islands.size() - 1; }
    // The bodies of island i.
    std::span<const RigidBodyHandle> active_island(std::size_t i) const;
    std::size_t active_island_additional_solver_iterations(std::size_t i) const;

    // One island update over a (sub)step of `dt`: sleep timers, waking
    // through contacts with solver contacts, enabled joints and the enabled
    // joints of multibody links, islands of at least `min_island_size` bodies
    // (unless the connected groups run out or ask for other extra substeps),
    // then sleep for the still bodies that no awake neighbour reached.
    // `length_unit` scales the linear thresholds.
    void update_active_set(Real dt, Real length_unit, RigidBodySet& bodies, const ColliderSet& colliders,
                           const NarrowPhase& narrow_phase, const ImpulseJointSet& impulse_joints,
                           const MultibodyJointSet& multibody_joints, std::size_t min_island_size);

    // Wakes one dynamic body unless its sleep state was set explicitly:
    // strong also restarts its sleep timer. An enabled body that is not yet
    // in the active dynamic list is appended to it.
    void wake_up(RigidBodySet& bodies, RigidBodyHandle handle, bool strong);
};

}  // namespace corvane::dynamics
