/*
 * Closed-form linear casts of ball against ball and half-space against a support-mapped shape,
 * with the reversed pair answered by flipping. Each works in shape 1's frame from pos12 and the
 * relative velocity. Shape 2's witness and normal are turned back into its own frame.
 */
#include "geometry/query/shape_cast/shape_cast_closed_forms.hpp"

#include "geometry/query/ray_cast/ray_sphere.hpp"
#include "math/vector_ops.hpp"

namespace corvane::geometry {

std::optional<ShapeCastResult> shape_cast_ball_ball(const Pose& pos12, const Vector3& local_vel12, const Ball& ball1,
                                                    const Ball& ball2, const ShapeCastSettings& settings) {
    // A ray from ball 2's centre along the velocity against the sphere of
    // radius rho around ball 1's centre.
    const Vector3& t = pos12.translation;
    const Vector3& v = local_vel12;
    // Growing the sphere by both radii and the target distance reduces the pair to a point ray.
    // For example, radii 1 and 2 with distance 0.5 give a rho of 3.5.
    const Real rho = ball1.radius + ball2.radius + settings.target_distance;
    const std::optional<SphereCrossing> crossing = ray_sphere_crossing(t, v, rho);
    if (!crossing) return std::nullopt;
    Real time = 0;
    bool started_inside = true;
    // An entry at or before 0 means the centres start within rho, so the impact is at time 0.
    if (crossing->entry > 0) {
        time = crossing->entry;
        started_inside = false;
    }
    if (time > settings.max_time) return std::nullopt;

    // The centres' direction at the impact. When the cast starts with the
    // balls overlapping, the centres are nearer than rho, so the direction is
    // normalised rather than divided by rho.
    const Vector3 centres = t + v * time;
    const Real len = norm(centres);
    const Vector3 normal1 = len > 0 ? Vector3(centres / len) : Vector3(1, 0, 0);
    // An early contact whose velocity does not close the centres is separating motion. It is
    // dropped unless stop_if_penetrating asks for it.
    if (time < kEarlyContactTime && !settings.stop_if_penetrating && dot(v, normal1) >= 0) return std::nullopt;

    const Vector3 normal2 = pos12.inverse_transform_vector(-normal1);
    // A start exactly at rho also sets started_inside. The strict test keeps such a touching start
    // Converged.
    const bool penetrating = started_inside && norm_squared(t) < rho * rho;
    return ShapeCastResult{time,    normal1 * ball1.radius, normal2 * ball2.radius, normal1, normal2,
                           penetrating ? ShapeCastOutcome::Penetrating : ShapeCastOutcome::Converged};
}

std::optional<ShapeCastResult> shape_cast_halfspace_support_map(const Pose& pos12, const Vector3& local_vel12,
                                                                const Halfspace& halfspace, const SupportMap& shape2,
                                                                const ShapeCastSettings& settings) {
    const Vector3& n = halfspace.normal;
    const Vector3& v = local_vel12;
    const Real nv = dot(n, v);
    // A positive nv moves the shape away from the plane.
    if (!settings.stop_if_penetrating && nv > 0) return std::nullopt;

    const Vector3 support = shape2.support_point_unit(pos12, -n);
    // The shape grown by the target distance reaches that much farther down.
    const Vector3 p = settings.target_distance > 0 ? Vector3(support - n * settings.target_distance) : support;
    const Real d = dot(n, p);
    Real time = 0;
    // d is the lowest point's height above the plane. Below zero the shape already overlaps and
    // time stays 0. Example: d = 2 and nv = -4 give time 0.5. With d = 0 and nv = 0 the time is
    // NaN, which the negated check rejects.
    if (d >= 0) {
        time = -d / nv;
        if (!(time >= 0 && time <= settings.max_time)) return std::nullopt;
    }
    if (time > settings.max_time) return std::nullopt;

    // witness1 is the moved point projected onto the plane. witness2 is the support point before
    // the move and before the target offset, in shape 2's frame.
    const Vector3 q = p + v * time;
    return ShapeCastResult{time,
                           q - n * dot(n, q),
                           pos12.inverse_transform_point(support),
                           n,
                           pos12.inverse_transform_vector(-n),
                           d < 0 ? ShapeCastOutcome::Penetrating : ShapeCastOutcome::Converged};
}

std::optional<ShapeCastResult> shape_cast_support_map_halfspace(const Pose& pos12, const Vector3& local_vel12,
                                                                const SupportMap& shape1, const Halfspace& halfspace,
                                                                const ShapeCastSettings& settings) {
    // Viewed from shape 2's frame, the half-space becomes shape 1. Shape 1 then moves at minus the
    // velocity, turned into that frame.
    const std::optional<ShapeCastResult> res = shape_cast_halfspace_support_map(
        pos12.inverse(), -pos12.inverse_transform_vector(local_vel12), halfspace, shape1, settings);
    if (!res) return std::nullopt;
    return res->flipped();
}

}  // namespace corvane::geometry
