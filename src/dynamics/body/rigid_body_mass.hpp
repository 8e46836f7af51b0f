#pragma once
// A body's mass: the local distribution gathered from its colliders and the
// world-frame quantities the solver reads every step.
#include "dynamics/body/rigid_body_components.hpp"
#include "dynamics/data/axis_bits.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "math/symmetric_matrix3.hpp"

#include <optional>

namespace corvane::dynamics {

class ColliderSet;
struct RigidBodyColliders;

struct RigidBodyMassProperties {
    // Mass the user adds to the colliders' own.
    std::optional<RigidBodyAdditionalMassProps> additional_mass_properties;
    // S: the world inverse-inertia square root with locked rotations removed.
    SymmetricMatrix3 effective_world_inv_inertia_sqrt;
    geometry::MassProperties local_mass_properties = geometry::MassProperties::zero();
    Vector3 world_com = Vector3::Zero();
    // The inverse mass per world axis, 0 along locked translations.
    Vector3 effective_inv_mass = Vector3::Zero();
    AxisLocks locked_axes = 0;

    // Recomputes the world centre of mass, the effective inverse mass and S
    // for a body at `position`, then removes the locked axes.
    void update_world_mass_properties(const Pose& position);
    // The last part of that: the locked axes taken out of the effective
    // inverse mass and S.
    void remove_locked_axes();

    // Rebuilds the local distribution from the enabled attached colliders and
    // the additional mass, then the world quantities. Colliders that no
    // longer exist are skipped.
    void recompute_from_colliders(const ColliderSet& colliders, const RigidBodyColliders& attached,
                                  const Pose& position);

    // N, the pseudo-inverse of S that keeps locked rotations out: the inverse
    // of S with a 1 on the diagonal of each locked rotation, that diagonal
    // then cleared again; 0 when that matrix is singular. It turns a world
    // angular velocity into the solver's scaled one.
    Matrix3 effective_world_inertia_sqrt() const;

    // The world inertia tensor N N.
    SymmetricMatrix3 world_angular_inertia() const;
};

}  // namespace corvane::dynamics
