#include "dynamics/ccd/toi_entry.hpp"

#include "geometry/query/shape_motion.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::dynamics {

namespace {

// A body's motion over the step as the cast sees it: a CCD-active body moves
// with its mean velocity from its position, any other body rests where the
// solver put it, and a collider without a body rests at the origin (its
// world pose is prepended afterwards).
geometry::ShapeMotion body_motion(const RigidBody* body) {
    if (!body) return geometry::ShapeMotion::identity();
    if (!body->ccd.ccd_active) return geometry::ShapeMotion::constant(body->pos.next_position);
    geometry::ShapeMotion motion;
    motion.start = body->pos.position;
    motion.local_center = body->mprops.local_mass_properties.local_center_of_mass;
    motion.linear_velocity = body->mean_velocity.linear;
    motion.angular_velocity = body->mean_velocity.angular;
    return motion;
}

geometry::ShapeMotion collider_motion(const Collider& collider, const RigidBody* body, std::optional<Real> frozen) {
    geometry::ShapeMotion motion = body_motion(body);
    if (frozen) motion.freeze(*frozen);
    return motion.prepend(collider.parent ? collider.parent->pos_wrt_parent : collider.position);
}

}  // namespace

std::optional<ToiEntry> ToiEntry::compute(const geometry::QueryDispatcher& dispatcher, ColliderHandle c1,
                                          ColliderHandle c2, const Collider& collider1, const Collider& collider2,
                                          const RigidBody* body1, const RigidBody* body2,
                                          std::optional<Real> frozen1, std::optional<Real> frozen2,
                                          Real start_time, Real end_time, Real smallest_dist) {
    if (!(start_time <= end_time)) fail("assertion failed: start_time <= end_time");
    if (!body1 && !body2) return std::nullopt;

    // A frozen side no longer moves; the product keeps a NaN velocity NaN.
    const auto velocity_of = [](const RigidBody* body, std::optional<Real> frozen) {
        if (!body) return RigidBodyVelocity::zero();
        const Real scale = frozen ? Real(0) : Real(1);
        return RigidBodyVelocity{body->mean_velocity.linear * scale, body->mean_velocity.angular * scale};
    };
    const RigidBodyVelocity vel1 = velocity_of(body1, frozen1);
    const RigidBodyVelocity vel2 = velocity_of(body2, frozen2);
    const Real max_dist1 = body1 ? body1->ccd.ccd_max_dist : Real(0);
    const Real max_dist2 = body2 ? body2->ccd.ccd_max_dist : Real(0);
    const Real max_velocity =
        norm(Vector3(vel2.linear - vel1.linear)) + norm(vel1.angular) * max_dist1 + norm(vel2.angular) * max_dist2;

    const bool is_pseudo_intersection_test = collider1.is_sensor() || collider2.is_sensor() ||
                                             !collider1.solver_groups.test(collider2.solver_groups);

    // Closer than their thicknesses allow for the distance they can cover:
    // the pair cannot pass through each other within the interval.
    const Real thickness = collider2.shape->ccd_thickness() + collider1.shape->ccd_thickness();
    if (floored_at(smallest_dist, Real(0)) + thickness > (end_time - start_time) * max_velocity) return std::nullopt;

    const geometry::ShapeMotion motion1 = collider_motion(collider1, body1, frozen1);
    const geometry::ShapeMotion motion2 = collider_motion(collider2, body2, frozen2);
    const auto hit = dispatcher.nonlinear_shape_cast(motion1, *collider1.shape, motion2, *collider2.shape,
                                                     start_time, end_time, is_pseudo_intersection_test);
    if (hit.is_unsupported() || !hit.value()) return std::nullopt;

    return ToiEntry{collider1.parent_handle(), collider2.parent_handle(), hit.value()->time_of_impact,
                    c1,
                    c2,
                    is_pseudo_intersection_test};
}

}  // namespace corvane::dynamics
