// The posed point queries of every shape: the point moved into the shape's
// frame, the local query run there, a projected point moved back.
#include "geometry/query/point/transform_point_projection.hpp"
#include "geometry/shape/shape.hpp"

namespace corvane::geometry {

// The point is moved into the shape's frame, where the bound is compared; a kept projection is
// moved back out.
std::optional<PointProjection> Shape::point_projection_within(const Pose& pose, const Vector3& point, bool solid,
                                                              Real max_dist) const {
    const std::optional<PointProjection> proj =
        local_point_projection_within(pose.inverse_transform_point(point), solid, max_dist);
    if (!proj) return std::nullopt;
    return transform_point_projection(*proj, pose);
}

PointProjection Shape::point_projection(const Pose& pose, const Vector3& point, bool solid) const {
    return transform_point_projection(local_point_projection(pose.inverse_transform_point(point), solid), pose);
}

// The distance is returned as the local query measures it, in the shape's frame, with no transform
// back.
Real Shape::point_distance(const Pose& pose, const Vector3& point, bool solid) const {
    return local_point_distance(pose.inverse_transform_point(point), solid);
}

// Only the projected point is moved back; the feature id names a feature of the shape itself and
// stays as it is.
std::pair<PointProjection, FeatureId> Shape::point_projection_with_feature(const Pose& pose,
                                                                           const Vector3& point) const {
    const auto [proj, feature] = local_point_projection_with_feature(pose.inverse_transform_point(point));
    return {transform_point_projection(proj, pose), feature};
}

// Only the point needs moving into the shape's frame; the answer is a flag.
bool Shape::point_inside(const Pose& pose, const Vector3& point) const {
    return local_point_inside(pose.inverse_transform_point(point));
}

}  // namespace corvane::geometry
