#pragma once
// A body's velocity and pose over one time step: integrating a pose from a
// velocity, and the velocity that reaches a target pose.
#include "math/pose.hpp"
#include "math/real.hpp"

namespace corvane::dynamics {

// Squared half-angle step below which a rotation step is the identity.
inline constexpr Real kIntegrateRotationFloor = 1.4210855e-14f;

struct RigidBodyVelocity {
    Vector3 linear = Vector3::Zero();
    Vector3 angular = Vector3::Zero();

    static RigidBodyVelocity zero() { return {}; }

    // The pose reached from `start` after dt, turning about the centre of mass
    // (`local_com` in the body frame) while it moves with the linear velocity.
    // The new rotation gets one first-order renormalisation step.
    Pose integrate(Real dt, const Pose& start, const Vector3& local_com) const;

    // The same, for one of many steps in a row: `com_lag` (in and out) is
    // the move of the centre of mass that the rounding of the steps before
    // left undone, which this step makes as well. Far from the origin a
    // substep's move can be under half the spacing of the positions single
    // precision holds there (at 4.6 km, anything under 1.6 m/s in 1/6720 s):
    // rounded away substep after substep, a body stood still while its
    // velocity grew.
    Pose integrate_carrying(Real dt, const Pose& start, const Vector3& local_com, Vector3& com_lag) const;

    friend bool operator==(const RigidBodyVelocity&, const RigidBodyVelocity&) = default;
};

struct RigidBodyPosition {
    Pose position;
    // Where the body goes at the end of the step (position-based kinematic
    // bodies, and the solver's result before it is committed).
    Pose next_position;
    // The move of the centre of mass that the rounding of the position has
    // dropped so far, made with the next substep (carried_move.hpp); zero
    // near the origin.
    Vector3 com_lag = Vector3::Zero();

    // The velocity that carries the body from `position` to `next_position`
    // in 1 / inv_dt, turning about its centre of mass.
    RigidBodyVelocity velocity_to_next_position(Real inv_dt, const Vector3& local_com) const;
};

}  // namespace corvane::dynamics
