#pragma once
// The description of a collider. Every shape constructor gives the defaults
// below; set fields directly, then `build`.
#include "dynamics/collider/collider.hpp"
#include "dynamics/collider/collider_components.hpp"
#include "dynamics/data/user_data.hpp"
#include "geometry/shape/shared_shape.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace corvane::dynamics {

struct ColliderBuilder {
    explicit ColliderBuilder(geometry::SharedShape shape) : shape(std::move(shape)) {}

    static ColliderBuilder ball(Real radius);
    static ColliderBuilder cuboid(Real hx, Real hy, Real hz);
    // About the y axis.
    static ColliderBuilder cylinder(Real half_height, Real radius);
    // Segment from (0, -half_height, 0) to (0, half_height, 0).
    static ColliderBuilder capsule_along_y(Real half_height, Real radius);
    static ColliderBuilder trimesh(std::vector<Vector3> vertices,
                                   std::vector<std::array<std::uint32_t, 3>> indices);

    // The collider's total mass, its inertia scaled from the shape's.
    ColliderBuilder& mass(Real m) {
        mass_spec = MassSpec::mass(m);
        return *this;
    }

    // A collider with one more reference to the shape, a full change word and
    // no parent: a sensor only when `sensor` is set.
    Collider build() const;

    MassSpec mass_spec = MassSpec::density(1);
    geometry::SharedShape shape;
    UserData user_data = 0;
    CollisionGroups collision_groups;
    CollisionGroups solver_groups;
    Real friction = 0.5f;
    Real restitution = 0;
    // Relative to the parent body when the collider gets one.
    Pose pose;
    std::uint32_t hook_flags = 0;
    std::uint32_t event_flags = 0;
    Real contact_force_event_threshold = 0;
    Real aabb_margin = 0;
    BodyTypePairMask active_collision_types = kDefaultActiveCollisionTypes;
    bool sensor = false;
    std::uint64_t solve_order = 0;
    bool enabled = true;
    CoefficientCombineRule friction_combine_rule = CoefficientCombineRule::Average;
    CoefficientCombineRule restitution_combine_rule = CoefficientCombineRule::Average;
};

}  // namespace corvane::dynamics
