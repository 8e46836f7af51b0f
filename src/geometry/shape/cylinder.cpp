/*
 * Computes a y-axis cylinder's support points and features and its local bounds. The radial part
 * of the direction picks a point on the rim, and the sign of its y part picks a cap. The support
 * feature is either a side edge or a square inscribed in a cap rim, each tagged with fixed codes
 * per cap.
 */
#include "geometry/shape/cylinder.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {

Vector3 Cylinder::local_support_point(const Vector3& dir) const {
    // Only the x and z parts of the direction set the radial point.
    const Real s2 = dir.x() * dir.x() + dir.z() * dir.z();
    Real rx = 0, rz = 0;
    if (s2 != 0) {  // a NaN counts as nonzero and flows through
        const Real s = std::sqrt(s2);
        rx = dir.x() * radius / s;
        rz = dir.z() * radius / s;
    }
    // E.g. dir (3, 1, 4) with radius 2 and half height 1 gives s = 5 and the point (1.2, 1, 1.6).
    return {rx, std::copysign(half_height, dir.y()), rz};
}

PolygonalFeature Cylinder::local_support_feature(const Vector3& dir) const {
    const Real s = std::sqrt(dir.x() * dir.x() + dir.z() * dir.z());
    Real gx = 1, gz = 0;
    // A near-vertical direction uses +x as the radial direction.
    if (s > kEpsilon) {
        gx = dir.x() / s;
        gz = dir.z() / s;
    }
    const Real r = radius;
    PolygonalFeature f;
    if (std::fabs(dir.y()) < Real(0.5)) {
        // The side edge runs up the wall from the bottom rim to the top rim, at the radial
        // direction.
        f.vertices[0] = {r * gx, -half_height, r * gz};
        f.vertices[1] = {r * gx, half_height, r * gz};
        f.vids = PackedFeatureId::vertices({1, 11, 11, 11});
        f.eids = PackedFeatureId::edges({0, 0, 0, 0});
        f.fid = PackedFeatureId::face(0);
        f.num_vertices = 2;
        return f;
    }
    const Real yc = std::copysign(half_height, dir.y());
    // Each corner is the previous one turned a quarter turn about y; e.g. gx = 1, gz = 0, r = 2
    // and yc = 1 give (2, 1, 0), (0, 1, 2), (-2, 1, 0) and (0, 1, -2).
    f.vertices = {Vector3(r * gx, yc, r * gz), Vector3(-r * gz, yc, r * gx), Vector3(-r * gx, yc, -r * gz),
                  Vector3(r * gz, yc, -r * gx)};
    // Only a negative dy reaches the bottom cap codes; a -0.0 cannot get here, since |dy| is at
    // least 0.5.
    if (dir.y() < 0) {
        f.vids = PackedFeatureId::vertices({1, 3, 5, 7});
        f.eids = PackedFeatureId::edges({2, 4, 6, 8});
        f.fid = PackedFeatureId::face(9);
    } else {
        f.vids = PackedFeatureId::vertices({11, 13, 15, 17});
        f.eids = PackedFeatureId::edges({12, 14, 16, 18});
        f.fid = PackedFeatureId::face(19);
    }
    f.num_vertices = 4;
    return f;
}

Aabb Cylinder::local_aabb() const {
    return {Vector3(-radius, -half_height, -radius), Vector3(radius, half_height, radius)};
}

BoundingSphere Cylinder::local_bounding_sphere() const {
    // The sphere reaches the rims of both caps.
    return {Vector3::Zero(), std::sqrt(half_height * half_height + radius * radius)};
}

}  // namespace corvane::geometry
