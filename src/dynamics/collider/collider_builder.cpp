/*
 * Each shape constructor wraps the matching shared-shape factory and leaves every other field at
 * its default. build copies the fields into a collider that starts with every change bit set, no
 * broad-phase proxy and no parent, so attaching it to a body is left to whoever stores it.
 */
#include "dynamics/collider/collider_builder.hpp"

#include <utility>

namespace corvane::dynamics {

ColliderBuilder ColliderBuilder::ball(Real radius) { return ColliderBuilder(geometry::SharedShape::ball(radius)); }

ColliderBuilder ColliderBuilder::cuboid(Real hx, Real hy, Real hz) {
    return ColliderBuilder(geometry::SharedShape::cuboid(hx, hy, hz));
}

ColliderBuilder ColliderBuilder::cylinder(Real half_height, Real radius) {
    return ColliderBuilder(geometry::SharedShape::cylinder(half_height, radius));
}

ColliderBuilder ColliderBuilder::capsule_along_y(Real half_height, Real radius) {
    return ColliderBuilder(geometry::SharedShape::capsule_along_y(half_height, radius));
}

// The vertex and index arrays are taken by value and moved on to the shape factory.
ColliderBuilder ColliderBuilder::trimesh(std::vector<Vector3> vertices,
                                         std::vector<std::array<std::uint32_t, 3>> indices) {
    return ColliderBuilder(geometry::SharedShape::trimesh(std::move(vertices), std::move(indices)));
}

Collider ColliderBuilder::build() const {
    // The builder's pose is stored as the collider's position unchanged. A false enabled flag maps
    // to Disabled, never DisabledByParent, and a false sensor flag gives a Solid collider.
    return Collider{
        .user_data = user_data,
        .shape = shape,
        .mass_spec = mass_spec,
        .changes = kColliderAllChanges,
        .position = pose,
        .proxy_index = kU32Max,
        .aabb_margin = aabb_margin,
        .contact_force_event_threshold = contact_force_event_threshold,
        .friction = friction,
        .restitution = restitution,
        .friction_combine_rule = friction_combine_rule,
        .restitution_combine_rule = restitution_combine_rule,
        .collision_groups = collision_groups,
        .solver_groups = solver_groups,
        .hook_flags = hook_flags,
        .event_flags = event_flags,
        .active_collision_types = active_collision_types,
        .enabled = enabled ? ColliderEnabled::Enabled : ColliderEnabled::Disabled,
        .parent = std::nullopt,
        .collider_type = sensor ? ColliderType::Sensor : ColliderType::Solid,
        .solve_order = solve_order,
    };
}

}  // namespace corvane::dynamics
