// The posed ray casts of every shape: the ray moved into the shape's frame
// (its direction only turned, so times keep their unit), a hit's normal
// turned back.
#include "geometry/shape/shape.hpp"

namespace corvane::geometry {

namespace {

Ray into_frame(const Pose& pose, const Ray& ray) {
    return {pose.inverse_transform_point(ray.origin), pose.inverse_transform_vector(ray.dir)};
}

}  // namespace

std::optional<Real> Shape::ray_hit_time(const Pose& pose, const Ray& ray, Real max_time, bool solid) const {
    return local_ray_hit_time(into_frame(pose, ray), max_time, solid);
}

std::optional<RayHit> Shape::ray_hit(const Pose& pose, const Ray& ray, Real max_time, bool solid) const {
    std::optional<RayHit> hit = local_ray_hit(into_frame(pose, ray), max_time, solid);
    if (hit) hit->normal = pose.transform_vector(hit->normal);
    return hit;
}

bool Shape::ray_test(const Pose& pose, const Ray& ray, Real max_time) const {
    return local_ray_test(into_frame(pose, ray), max_time);
}

}  // namespace corvane::geometry
