#include "geometry/query/sat/separating_axes.hpp"

#include "math/vector_ops.hpp"

#include <cmath>

namespace corvane::geometry {
namespace {

// The support point of a cuboid toward `dir`: its half extents with the
// direction's signs (a negative zero picks the negative side).
Vector3 cuboid_support(const Vector3& half_extents, const Vector3& dir) { return copysign_each(half_extents, dir); }

// Cuboid 2's support point toward `dir` (frame 1), in frame 1.
Vector3 posed_cuboid_support(const Vector3& half_extents, const Pose& pos, const Vector3& dir) {
    return pos.transform_point(cuboid_support(half_extents, pos.inverse_transform_vector(dir)));
}

void keep_larger(AxisSeparation& best, Real separation, const Vector3& axis) {
    if (separation > best.separation) best = {separation, axis};
}

}  // namespace

AxisSeparation sat_cuboid_cuboid_axis_separation(const Vector3& half_extents1, const Vector3& half_extents2,
                                                 const Pose& pos12, const Vector3& axis) {
    const Vector3 toward2 = axis * std::copysign(Real(1), dot(pos12.translation, axis));
    const Vector3 s1 = cuboid_support(half_extents1, toward2);
    const Vector3 p2 = posed_cuboid_support(half_extents2, pos12, -toward2);
    return {dot(p2 - s1, toward2), toward2};
}

AxisSeparation sat_cuboid_cuboid_face_axes(const Vector3& half_extents1, const Vector3& half_extents2,
                                           const Pose& pos12) {
    AxisSeparation best = AxisSeparation::nothing_found();
    for (int i = 0; i < 3; ++i) {
        Vector3 n = Vector3::Zero();
        n[i] = std::copysign(Real(1), pos12.translation[i]);
        const Vector3 p2 = posed_cuboid_support(half_extents2, pos12, -n);
        keep_larger(best, dot(p2, n) - half_extents1[i], n);
    }
    return best;
}

AxisSeparation sat_cuboid_cuboid_edge_axes(const Vector3& half_extents1, const Vector3& half_extents2,
                                           const Pose& pos12) {
    AxisSeparation best = AxisSeparation::nothing_found();
    for (int j = 0; j < 3; ++j) {
        Vector3 e = Vector3::Zero();
        e[j] = 1;
        const Vector3 v = pos12.transform_vector(e);
        const Vector3 candidates[3] = {{0, -v.z(), v.y()}, {v.z(), 0, -v.x()}, {-v.y(), v.x(), 0}};
        for (const Vector3& c : candidates) {
            const Real len = norm(c);
            if (!(len > kEpsilon)) continue;  // parallel edges
            const AxisSeparation s = sat_cuboid_cuboid_axis_separation(half_extents1, half_extents2, pos12, c / len);
            keep_larger(best, s.separation, s.axis);
        }
    }
    return best;
}

AxisSeparation sat_cuboid_support_map_face_axes(const Vector3& half_extents, const SupportMap& shape2,
                                                const Pose& pos12) {
    AxisSeparation best = AxisSeparation::nothing_found();
    for (int i = 0; i < 3; ++i) {
        for (const Real sign : {Real(-1), Real(1)}) {
            Vector3 n = Vector3::Zero();
            n[i] = sign;
            const Vector3 q = shape2.support_point(pos12, -n);
            keep_larger(best, dot(q, n) - half_extents[i], n);
        }
    }
    return best;
}

AxisSeparation sat_support_map_axis_separation(const Vector3& point, const std::optional<Vector3>& axis,
                                               const SupportMap& shape, const Pose& pos) {
    if (!axis) return AxisSeparation::nothing_found();
    // A NaN side turns the axis too.
    const Vector3 toward = dot(pos.translation - point, *axis) >= 0 ? *axis : Vector3(-*axis);
    const Vector3 q = shape.support_point(pos, -toward);
    const Real separation = dot(q - point, toward);
    if (separation > -kMaxReal) return {separation, toward};
    return AxisSeparation::nothing_found();
}

}  // namespace corvane::geometry
