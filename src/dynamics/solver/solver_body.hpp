#pragma once
// A body as one island's velocity solver sees it. The solver keeps its bodies
// and their velocities in contiguous arrays indexed by the body's offset within
// its island, the index every constraint row carries as its solver index.
//
// Angular velocities live in the space scaled by the body's effective world
// inverse-inertia square root M: the world angular velocity is M * angular.
// Constraint rows premultiply their angular terms by M as well, so applying an
// impulse to a solver velocity needs no inertia product.
#include "math/pose.hpp"
#include "math/real.hpp"
#include "math/symmetric_matrix3.hpp"

namespace corvane::dynamics {

struct SolverVelocity {
    Vector3 linear = Vector3::Zero();
    // Scaled angular velocity (or, as an increment, dt M torque).
    Vector3 angular = Vector3::Zero();

    static SolverVelocity zero() { return {}; }

    SolverVelocity& operator+=(const SolverVelocity& other) {
        linear += other.linear;
        angular += other.angular;
        return *this;
    }

    friend bool operator==(const SolverVelocity&, const SolverVelocity&) = default;
};

struct SolverBody {
    // Sums of the damped velocities (world angular) with which the substeps
    // solved so far moved the body; their mean becomes its mean velocity.
    Vector3 linear_sum = Vector3::Zero();
    Vector3 angular_sum = Vector3::Zero();
    // M: the effective world inverse-inertia square root, zero on locked
    // rotations.
    SymmetricMatrix3 sqrt_inv_inertia;
    Real linear_damping = 0;
    Real angular_damping = 0;
    // The body's pose at the current substep.
    Pose pose;
    // Effective inverse mass per world axis, 0 on locked translations.
    Vector3 inv_mass = Vector3::Zero();
    // World centre of mass at `pose`.
    Vector3 world_com = Vector3::Zero();
    // The move of the centre of mass the rounding has left undone, made
    // with the next substep (RigidBodyVelocity::integrate_carrying).
    Vector3 com_lag = Vector3::Zero();
    Real ccd_thickness = 0;
    // Centre of mass in the body frame.
    Vector3 local_com = Vector3::Zero();
};

}  // namespace corvane::dynamics
