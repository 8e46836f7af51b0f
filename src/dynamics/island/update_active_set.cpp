// The island update: sleep timers, wakefulness spread through contacts,
// joints and multibody links, islands laid out in the active list, and sleep.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::dynamics {

namespace {

// Strict comparisons: a NaN speed is never still, and the negative
// threshold of a body that cannot sleep is never met.
bool is_still(const RigidBody& rb, Real length_unit) {
    const Real lt = rb.activation.linear_threshold * length_unit;
    const Real at = rb.activation.angular_threshold;
    return norm_squared(rb.velocity.linear) < lt * std::fabs(lt) &&
           norm_squared(rb.velocity.angular) < at * std::fabs(at);
}

bool has_velocity(const RigidBody& rb) {
    const auto nonzero = [](const Vector3& v) { return !(v.x() == 0) || !(v.y() == 0) || !(v.z() == 0); };
    return nonzero(rb.velocity.linear) || nonzero(rb.velocity.angular);
}

// Pushes the bodies that touch `rb` through a contact with solver contacts
// (the first such manifold of each pair decides).
void push_contact_neighbours(const RigidBody& rb, const ColliderSet& colliders, const NarrowPhase& narrow_phase,
                             std::vector<RigidBodyHandle>& stack) {
    for (ColliderHandle collider : rb.colliders.handles) {
        narrow_phase.for_each_contact_pair_of(
            collider, [&](ColliderHandle collider1, ColliderHandle collider2, const ContactPair& pair) {
                const bool touching = std::any_of(pair.manifolds.begin(), pair.manifolds.end(), [](const auto& m) {
                    return !m.data.solver_contacts.empty();
                });
                if (!touching) return;
                const ColliderHandle other = collider1 == collider ? collider2 : collider1;
                if (const auto parent = colliders[other].parent_handle()) stack.push_back(*parent);
            });
    }
}

}  // namespace

void IslandManager::update_active_set(Real dt, Real length_unit, RigidBodySet& bodies, const ColliderSet& colliders,
                                      const NarrowPhase& narrow_phase, const ImpulseJointSet& impulse_joints,
                                      const MultibodyJointSet& multibody_joints, std::size_t min_island_size) {
    if (min_island_size == 0) fail("The minimum island size must be at least 1.");
    timestamp += 1;
    stack.clear();
    can_sleep.clear();

    // Sleep timers, last to first: the stack then pops the awake bodies in
    // their previous order.
    for (auto it = active_dynamic_set.rbegin(); it != active_dynamic_set.rend(); ++it) {
        RigidBody& rb = bodies.index_mut_internal(*it);
        RigidBodyActivation& activation = rb.activation;
        activation.time_since_can_sleep = is_still(rb, length_unit) ? activation.time_since_can_sleep + dt : 0;
        if (activation.time_until_sleep <= activation.time_since_can_sleep) {
            activation.sleeping = true;
            can_sleep.push_back(*it);
        } else {
            stack.push_back(*it);
        }
    }

    active_dynamic_set.clear();

    // Moving kinematic bodies wake what they touch.
    for (RigidBodyHandle handle : active_kinematic_set) {
        const RigidBody& rb = bodies[handle];
        if (has_velocity(rb)) push_contact_neighbours(rb, colliders, narrow_phase, stack);
    }

    active_islands.clear();
    active_islands_additional_solver_iterations.clear();
    active_islands.push_back(0);

    // Placing: every popped body joins the current island with what it
    // touches. Once a connected group is exhausted (the stack dropped below
    // the marker) a new island may start: when the current one is big enough
    // or the next body asks for other extra substeps.
    std::size_t extra = 0;
    std::size_t marker = stack.empty() ? 0 : stack.size() - 1;
    while (!stack.empty()) {
        const RigidBodyHandle handle = stack.back();
        stack.pop_back();
        RigidBody& rb = bodies.index_mut_internal(handle);
        // Wakefulness does not travel through non-dynamic bodies.
        if (rb.ids.active_set_timestamp == timestamp || !rb.is_dynamic()) continue;

        if (stack.size() < marker) {
            const std::size_t island_len = active_dynamic_set.size() - active_islands.back();
            if (extra != rb.additional_solver_iterations || island_len >= min_island_size) {
                active_islands_additional_solver_iterations.push_back(extra);
                active_islands.push_back(active_dynamic_set.size());
                extra = 0;
            }
            marker = stack.size();
        }
        extra = std::max(extra, rb.additional_solver_iterations);

        push_contact_neighbours(rb, colliders, narrow_phase, stack);
        impulse_joints.for_each_enabled_joint_of(handle, [&](const ImpulseJoint& joint) {
            stack.push_back(joint.body1 == handle ? joint.body2 : joint.body1);
        });
        multibody_joints.for_each_neighbour_of(handle, [&](RigidBodyHandle other) { stack.push_back(other); });

        rb.activation.sleeping = false;
        rb.ids.active_island_id = active_islands.size() - 1;
        rb.ids.active_set_id = active_dynamic_set.size();
        rb.ids.active_set_offset = rb.ids.active_set_id - active_islands[rb.ids.active_island_id];
        rb.ids.active_set_timestamp = timestamp;
        active_dynamic_set.push_back(handle);
    }

    active_islands_additional_solver_iterations.push_back(extra);
    active_islands.push_back(active_dynamic_set.size());

    // What no awake neighbour reached falls asleep at rest.
    for (RigidBodyHandle handle : can_sleep) {
        RigidBody& rb = bodies.index_mut_internal(handle);
        if (!rb.activation.sleeping) continue;
        rb.velocity = RigidBodyVelocity::zero();
        rb.activation.sleeping = true;
        rb.activation.time_since_can_sleep = rb.activation.time_until_sleep;
    }
}

}  // namespace corvane::dynamics
