// Point queries of the cylinder about y.
#include "geometry/query/point_query/point_query_rules.hpp"
#include "geometry/shape/cylinder.hpp"

#include <cmath>

namespace corvane::geometry {

PointProjection Cylinder::local_point_projection(const Vector3& point, bool solid) const {
    const Real x = point.x(), y = point.y(), z = point.z();
    const Real hh = half_height;
    // Distance from the y axis; at or below kEpsilon the direction is taken as +x, so side_point
    // gives (radius, y, 0).
    const Real planar = std::sqrt(z * z + x * x);
    Real dir_x = 1, dir_z = 0;
    if (!(planar <= kEpsilon)) {
        dir_x = x / planar;
        dir_z = z / planar;
    }
    const auto side_point = [&](Real at_y) { return Vector3(radius * dir_x, at_y, radius * dir_z); };

    if (-hh <= y && y <= hh && planar <= radius) {
        if (solid) return {point, true};
        // A hollow inside point goes to the nearest of the top, the bottom and the side; a tie
        // between the caps (y = 0) or a tie with the side goes to the side. With half_height 2 and
        // radius 1, the point (0.5, 1.8, 0) is 0.2 from the top and 0.5 from the side, so it goes
        // to (0.5, 2, 0).
        const Real to_top = hh - y, to_bottom = y + hh, to_side = radius - planar;
        if (to_bottom > to_top && to_top < to_side) return {Vector3(x, hh, z), true};
        if (to_bottom < to_top && to_bottom < to_side) return {Vector3(x, -hh, z), true};
        return {side_point(y), true};
    }
    // Beyond a cap, the point goes straight onto the cap when within the radius, and otherwise
    // onto the rim at that cap's height.
    if (y > hh) return {planar <= radius ? Vector3(x, hh, z) : side_point(hh), false};
    if (y < -hh) return {planar <= radius ? Vector3(x, -hh, z) : side_point(-hh), false};
    // Between the caps but outside the radius, the point goes onto the side at the same height.
    return {side_point(y), false};
}

std::optional<PointProjection> Cylinder::local_point_projection_within(const Vector3& point, bool solid,
                                                                       Real max_dist) const {
    return projection_within(local_point_projection(point, solid), point, max_dist);
}

std::pair<PointProjection, FeatureId> Cylinder::local_point_projection_with_feature(const Vector3& point) const {
    return {local_point_projection(point, false), FeatureId::unknown()};
}

Real Cylinder::local_point_distance(const Vector3& point, bool solid) const {
    return signed_distance(local_point_projection(point, solid), point, solid);
}

bool Cylinder::local_point_inside(const Vector3& point) const {
    const Real planar = std::sqrt(point.z() * point.z() + point.x() * point.x());
    return -half_height <= point.y() && point.y() <= half_height && planar <= radius;
}

}  // namespace corvane::geometry
