#pragma once
// The time of impact of one collider pair within a stretch of the step, as
// continuous collision detection weighs it: each side moves rigidly with its
// body's mean velocity (or stays frozen where it was stopped), and the pair
// is cast only when it moves fast enough to pass through its own thickness.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/collider/collider.hpp"
#include "dynamics/data/arena_index.hpp"
#include "geometry/query/dispatcher/query_dispatcher.hpp"
#include "math/real.hpp"

#include <optional>

namespace corvane::dynamics {

struct ToiEntry {
    // Parent bodies of the two colliders, absent for a collider without one.
    std::optional<RigidBodyHandle> b1;
    std::optional<RigidBodyHandle> b2;
    // Time of impact from the start of the step, s.
    Real toi = 0;
    ColliderHandle c1;
    ColliderHandle c2;
    // The pair cannot produce contacts (a sensor, or solver groups that do
    // not interact): its impact only matters for collision events.
    bool is_pseudo_intersection_test = false;

    // The pair's first impact in [start_time, end_time], or none when neither
    // side has a body, the pair cannot tunnel in the interval, or the cast
    // finds nothing. A side with a frozen time stays at its pose of that
    // time. `smallest_dist` is the pair's current deepest contact distance.
    // start_time after end_time (NaN included) stops the step.
    static std::optional<ToiEntry> compute(const geometry::QueryDispatcher& dispatcher, ColliderHandle c1,
                                           ColliderHandle c2, const Collider& collider1, const Collider& collider2,
                                           const RigidBody* body1, const RigidBody* body2,
                                           std::optional<Real> frozen1, std::optional<Real> frozen2,
                                           Real start_time, Real end_time, Real smallest_dist);
};

}  // namespace corvane::dynamics
