#pragma once
// A collider: a shape placed in the world, alone or attached to a body, with
// its material and filters.
#include "dynamics/collider/collider_components.hpp"
#include "dynamics/data/arena_index.hpp"
#include "dynamics/data/user_data.hpp"
#include "geometry/shape/shared_shape.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <optional>

namespace corvane::dynamics {

struct Collider {
    UserData user_data = 0;
    geometry::SharedShape shape;
    MassSpec mass_spec;
    ColliderChanges changes = kColliderAllChanges;
    // World pose.
    Pose position;
    // The broad phase's proxy; U32_MAX while it has none.
    std::uint32_t proxy_index = kU32Max;
    Real aabb_margin = 0;
    Real contact_force_event_threshold = 0;
    Real friction = 0.5f;
    Real restitution = 0;
    CoefficientCombineRule friction_combine_rule = CoefficientCombineRule::Average;
    CoefficientCombineRule restitution_combine_rule = CoefficientCombineRule::Average;
    CollisionGroups collision_groups;
    CollisionGroups solver_groups;
    std::uint32_t hook_flags = 0;
    std::uint32_t event_flags = 0;
    BodyTypePairMask active_collision_types = kDefaultActiveCollisionTypes;
    ColliderEnabled enabled = ColliderEnabled::Enabled;
    std::optional<ColliderParent> parent;
    ColliderType collider_type = ColliderType::Solid;
    // Where the collider's contacts stand in the solver's order: an island's
    // contact pairs are solved by their two colliders' keys, the smaller
    // first, ties in the order the broad phase found the pairs. Colliders
    // keyed by what they are, not by when they were inserted, are solved
    // alike whatever order the scene was built in.
    std::uint64_t solve_order = 0;

    // Fresh change word and no proxy, as a newly stored collider has.
    void reset_for_insert() {
        changes = kColliderAllChanges;
        proxy_index = kU32Max;
    }

    bool is_sensor() const { return collider_type == ColliderType::Sensor; }
    bool is_enabled() const { return enabled == ColliderEnabled::Enabled; }
    std::optional<RigidBodyHandle> parent_handle() const {
        return parent ? std::optional<RigidBodyHandle>(parent->handle) : std::nullopt;
    }
};

}  // namespace corvane::dynamics
