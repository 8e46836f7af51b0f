#pragma once
// The description of a rigid body. `fixed` and `dynamic` give the defaults
// below (they differ only in the type); set fields directly, then `build`.
#include "dynamics/body/rigid_body.hpp"
#include "dynamics/body/rigid_body_components.hpp"
#include "dynamics/data/axis_bits.hpp"
#include "dynamics/data/user_data.hpp"
#include "geometry/mass_properties/mass_properties.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstddef>
#include <cstdint>

namespace corvane::dynamics {

struct RigidBodyBuilder {
    static RigidBodyBuilder fixed() { return of_type(RigidBodyType::Fixed); }
    static RigidBodyBuilder dynamic() { return of_type(RigidBodyType::Dynamic); }
    static RigidBodyBuilder of_type(RigidBodyType type) {
        RigidBodyBuilder builder;
        builder.body_type = type;
        return builder;
    }

    // A body without colliders: no mass yet, every change bit set. With
    // `can_sleep` false the body never sleeps; otherwise `sleeping` builds it
    // asleep and at rest.
    RigidBody build() const;

    RigidBodyType body_type = RigidBodyType::Dynamic;
    RigidBodyAdditionalMassProps additional_mass_properties = geometry::MassProperties::zero();
    UserData user_data = 0;
    std::size_t additional_solver_iterations = 0;
    Pose pose;
    Vector3 linear_velocity = Vector3::Zero();
    Vector3 angular_velocity = Vector3::Zero();
    Real gravity_scale = 1;
    Real linear_damping = 0;
    Real angular_damping = 0;
    Real sweep_distance = 0;
    bool can_sleep = true;
    bool sleeping = false;
    bool ccd_enabled = false;
    bool enabled = true;
    AxisLocks locked_axes = 0;
    std::int8_t dominance_group = 0;
};

}  // namespace corvane::dynamics
