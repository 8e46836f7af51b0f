#pragma once
// A rigid body: pose, velocity, mass gathered from its colliders, sleep
// bookkeeping, forces and flags, grouped by component.
#include "dynamics/body/rigid_body_colliders.hpp"
#include "dynamics/body/rigid_body_components.hpp"
#include "dynamics/body/rigid_body_mass.hpp"
#include "dynamics/body/rigid_body_motion.hpp"
#include "dynamics/collider/collider_components.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/data/user_data.hpp"
#include "geometry/shape/shape.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>

namespace corvane::dynamics {

struct RigidBody {
    RigidBodyCcd ccd;
    RigidBodyIds ids;
    UserData user_data = 0;
    RigidBodyColliders colliders;
    RigidBodyPosition pos;
    RigidBodyMassProperties mprops;
    // Mean of the solver's substep velocities in the last step; continuous
    // collision detection reads it.
    RigidBodyVelocity mean_velocity;
    RigidBodyVelocity velocity;
    Real linear_damping = 0;
    Real angular_damping = 0;
    std::size_t additional_solver_iterations = 0;
    RigidBodyActivation activation;
    RigidBodyForces forces;
    RigidBodyChanges changes = kBodyAllChanges;
    bool enabled = true;
    RigidBodyType body_type = RigidBodyType::Dynamic;
    std::int8_t dominance_group = 0;

    const Pose& position() const { return pos.position; }
    const Vector3& translation() const { return pos.position.translation; }
    bool is_dynamic() const { return dynamics::is_dynamic(body_type); }
    bool is_fixed() const { return dynamics::is_fixed(body_type); }
    bool is_kinematic() const { return dynamics::is_kinematic(body_type); }
    bool is_sleeping() const { return activation.sleeping; }

    // No effect when the velocity is unchanged (NaN never equals). Fixed and
    // position-based kinematic bodies ignore it; a dynamic body with
    // `wake_up` is woken strongly.
    void set_linear_velocity(const Vector3& linear, bool wake_up);

    // No effect when the type is unchanged. A body made fixed stops; a body
    // made dynamic with `wake_up` is woken strongly.
    void set_body_type(RigidBodyType type, bool wake_up);

    // Wakes the body (marking an explicit sleep change if it slept); strong
    // also restarts its sleep timer.
    void wake_up(bool strong);

    // An emptied collider list and zeroed island ids, as a body being stored.
    void reset_for_insert();

    // Attaches a collider (see `RigidBodyColliders::attach_collider`).
    void add_collider(ColliderHandle handle, const ColliderParent& parent, Pose& collider_position,
                      const geometry::Shape& shape, const MassSpec& mass_spec);

    // `start` after the accumulated force and torque acted for dt, through
    // the effective inverse mass and S.
    RigidBodyVelocity velocity_under_forces(Real dt, const RigidBodyVelocity& start) const;

    // The pose after dt under the current velocity and forces, its linear
    // travel cut at `max_travel`.
    Pose predict_position(Real dt, Real max_travel) const;

    // The pose after dt under the current velocity and forces, turning about
    // the centre of mass.
    Pose predict_position_uncut(Real dt) const;
};

}  // namespace corvane::dynamics
