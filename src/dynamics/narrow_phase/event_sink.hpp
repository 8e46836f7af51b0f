#pragma once
// Where the engine reports what a user may want to hear about: pairs that
// start or stop touching, and contacts that push harder than a collider's
// threshold. This interface ignores both; a user overrides what it needs.
#include "dynamics/narrow_phase/collision_event.hpp"
#include "math/real.hpp"

namespace corvane::dynamics {

class ColliderSet;
class RigidBodySet;
struct ContactPair;

class EventSink {
public:
    virtual ~EventSink() = default;

    // `pair` is the contact pair concerned; null for sensor pairs.
    virtual void on_collision_event(const RigidBodySet& /*bodies*/, const ColliderSet& /*colliders*/,
                                    const CollisionEvent& /*event*/, const ContactPair* /*pair*/) {}
    // `total_force_magnitude`: the pair's normal impulses of the step over dt.
    virtual void on_contact_force_event(Real /*dt*/, const RigidBodySet& /*bodies*/, const ColliderSet& /*colliders*/,
                                        const ContactPair& /*pair*/, Real /*total_force_magnitude*/) {}
};

}  // namespace corvane::dynamics
