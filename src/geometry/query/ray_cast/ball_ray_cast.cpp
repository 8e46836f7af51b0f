// Ray casts of the ball, in closed form.
#include "geometry/query/ray_cast/ray_sphere.hpp"
#include "geometry/shape/ball.hpp"
#include "math/vector_ops.hpp"

namespace corvane::geometry {

namespace {

struct BallRayTime {
    Real time;
    bool started_inside;
};

std::optional<BallRayTime> ball_ray_time(Real radius, const Ray& ray, Real max_time, bool solid) {
    const std::optional<SphereCrossing> crossing = ray_sphere_crossing(ray.origin, ray.dir, radius);
    if (!crossing) return std::nullopt;
    BallRayTime out{0, true};
    if (crossing->entry <= 0) {
        if (!solid) out.time = crossing->exit;
    } else {
        out = {crossing->entry, false};
    }
    if (max_time < out.time) return std::nullopt;
    return out;
}

}  // namespace

std::optional<Real> Ball::local_ray_hit_time(const Ray& ray, Real max_time, bool solid) const {
    const std::optional<BallRayTime> t = ball_ray_time(radius, ray, max_time, solid);
    if (!t) return std::nullopt;
    return t->time;
}

std::optional<RayHit> Ball::local_ray_hit(const Ray& ray, Real max_time, bool solid) const {
    const std::optional<BallRayTime> t = ball_ray_time(radius, ray, max_time, solid);
    if (!t) return std::nullopt;
    const Vector3 p = ray.origin + ray.dir * t->time;
    const Real len = norm(p);
    Vector3 normal;
    if (len > 0) {
        normal = t->started_inside ? Vector3(-p / len) : Vector3(p / len);
    } else {
        // Only a ray resting at the exact centre lands here: no surface point
        // names a direction, so the normal faces back along the ray.
        const Real dir_len = norm(ray.dir);
        normal = dir_len > 0 ? Vector3(-ray.dir / dir_len) : Vector3(0, 1, 0);
    }
    return RayHit{t->time, normal, FeatureId::face(0)};
}

bool Ball::local_ray_test(const Ray& ray, Real max_time) const {
    return ball_ray_time(radius, ray, max_time, true).has_value();
}

}  // namespace corvane::geometry
