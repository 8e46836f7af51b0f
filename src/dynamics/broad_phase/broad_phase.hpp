#pragma once
// What the physics step asks of a broad phase: bring the collider boxes up to
// date and report the pairs whose boxes began or stopped overlapping.
#include "dynamics/broad_phase/broad_phase_pair_event.hpp"
#include "dynamics/data/arena_index.hpp"
#include "math/real.hpp"

#include <span>
#include <vector>

namespace corvane::dynamics {

class ColliderSet;
class RigidBodySet;

class BroadPhase {
public:
    virtual ~BroadPhase() = default;

    // `prediction_distance` widens every box by half its value; `dt` sizes the
    // swept boxes of bodies with a sweep distance. Appends to `events`.
    virtual void update(Real dt, Real prediction_distance, ColliderSet& colliders, const RigidBodySet& bodies,
                        std::span<const ColliderHandle> modified_colliders,
                        std::span<const ColliderHandle> removed_colliders,
                        std::vector<BroadPhasePairEvent>& events) = 0;
};

}  // namespace corvane::dynamics
