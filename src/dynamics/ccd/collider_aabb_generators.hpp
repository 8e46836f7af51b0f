#pragma once
// Build sources of the continuous-collision solver's tree: every enabled
// collider in slot order with the box it sweeps over the step, so one walk
// per moving collider finds everything it could reach. A collider without a
// body stays where it is and gets its box at its world pose.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/query/collider_qbvh.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <cstddef>

namespace corvane::dynamics {

namespace detail {

// Calls sink(handle, box) for every enabled collider in slot order: the
// shape's box at the collider's pose when it has no body, else the box swept
// from there to `end_pose_of_body(body)` times its pose relative to the body.
// A parent handle that names no body stops with "No element at index".
template <class EndPose, class Sink>
void for_each_swept_collider_box(const ColliderSet& colliders, const RigidBodySet& bodies, EndPose&& end_pose_of_body,
                                 Sink&& sink) {
    for (const auto [handle, collider] : colliders.iter()) {
        if (!collider.is_enabled()) continue;
        if (!collider.parent) {
            sink(handle, collider.shape->posed_aabb(collider.position));
            continue;
        }
        const RigidBody& body = bodies[collider.parent->handle];
        const Pose end = Pose(end_pose_of_body(body)) * collider.parent->pos_wrt_parent;
        sink(handle, collider.shape->swept_aabb(collider.position, end));
    }
}

}  // namespace detail

// Boxes swept to the pose each body would reach over dt from its velocity
// and the forces accumulated on it: the source of the earliest-impact search.
struct PredictedColliderAabbs {
    const ColliderSet& colliders;
    const RigidBodySet& bodies;
    Real dt;

    std::size_t count() const { return colliders.len(); }

    template <class Sink>
    void for_each(Sink&& sink) const {
        detail::for_each_swept_collider_box(
            colliders, bodies, [this](const RigidBody& body) { return body.predict_position_uncut(dt); }, sink);
    }
};

// Boxes swept to each body's stored next position, which the solver has
// just written: the source of the impact prediction after the solve.
struct NextPositionColliderAabbs {
    const RigidBodySet& bodies;
    const ColliderSet& colliders;

    std::size_t count() const { return colliders.len(); }

    template <class Sink>
    void for_each(Sink&& sink) const {
        detail::for_each_swept_collider_box(
            colliders, bodies, [](const RigidBody& body) -> const Pose& { return body.pos.next_position; }, sink);
    }
};

static_assert(geometry::QbvhLeafGenerator<PredictedColliderAabbs, ColliderHandle>);
static_assert(geometry::QbvhLeafGenerator<NextPositionColliderAabbs, ColliderHandle>);

}  // namespace corvane::dynamics
