/*
 * Tests a cuboid against a triangle by separating axes and finds their closest points within a
 * margin. There are three axis groups: the cuboid's face normals, the triangle's normal, and the
 * crosses of the triangle's edges with the cuboid's axes; each reports its largest separation and
 * axis. Closest points take the group with the largest separation and build witnesses from the
 * features its axis picks. They keep those witnesses only when their distance matches the
 * separation; otherwise the general support-map query answers.
 */
#include "geometry/query/pair/cuboid_triangle.hpp"

#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/query/pair/separation_candidate.hpp"
#include "geometry/query/pair/support_map_support_map.hpp"
#include "geometry/query/point/point_aabb.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "geometry/query/sat/separating_axes.hpp"
#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::geometry {

namespace {

// The triangle's unit normal in its own frame; none when degenerate.
std::optional<Vector3> unit_normal(const Triangle& t) {
    const Vector3 n = cross(t.b - t.a, t.c - t.a);
    const Real n2 = norm_squared(n);
    // This is also false for NaN. E.g. a triangle whose corners lie on one line has a zero cross
    // product and gets no normal.
    if (!(n2 > kEpsilonSquared)) return std::nullopt;
    return Vector3(n / std::sqrt(n2));
}

// The largest separation over the cross products of the triangle's edges
// with the cuboid's axes, in the cuboid's frame: each axis a measures the
// triangle's extent [tmin, tmax] against the cuboid's half width r along it,
// on both of its sides.
AxisSeparation edge_separation(const Pose& pos12, const Cuboid& cuboid, const Triangle& triangle) {
    const Vector3& h = cuboid.half_extents;
    // The triangle is moved into the cuboid's frame, where the cuboid's axes are the unit axes.
    const Vector3 a = pos12.transform_point(triangle.a);
    const Vector3 b = pos12.transform_point(triangle.b);
    const Vector3 c = pos12.transform_point(triangle.c);
    AxisSeparation best = AxisSeparation::nothing_found();
    const Vector3 edges[3] = {b - a, c - b, a - c};
    for (const Vector3& e : edges) {
        for (int i = 0; i < 3; ++i) {
            Vector3 unit_axis = Vector3::Zero();
            unit_axis[i] = 1;
            const Vector3 axis = cross(e, unit_axis);
            const Real len2 = norm_squared(axis);
            // An edge nearly parallel to a cuboid axis gives an almost null cross and is skipped;
            // the squared length is compared with kEpsilon.
            if (!(len2 > kEpsilon)) continue;
            const Real len = std::sqrt(len2);
            // This is the cuboid's half width along the unnormalised axis; dividing by len below
            // turns the separations into lengths.
            const Real r = (std::fabs(axis.x()) * h.x() + std::fabs(axis.y()) * h.y()) + std::fabs(axis.z()) * h.z();
            const Real pa = dot(axis, a), pb = dot(axis, b), pc = dot(axis, c);
            const Real tmin = smaller_of(smaller_of(pa, pb), pc);
            const Real tmax = larger_of(larger_of(pa, pb), pc);
            // along measures the triangle lying beyond the cuboid on the axis' side, and against
            // measures it on the other side. E.g. with len 1, r 1 and corners projecting to 3, 4
            // and 5, along is 2 and against is -6, so the axis is kept with separation 2.
            const Real along = (tmin - r) / len;
            const Real against = (-tmax - r) / len;
            const bool flip = against > along;
            const Real sep = flip ? against : along;
            // The stored axis is unit and points from the cuboid toward the triangle.
            if (sep > best.separation) best = {sep, (flip ? -axis : axis) / len};
        }
    }
    return best;
}

struct Separations {
    AxisSeparation faces;   // the cuboid's faces, cuboid frame
    AxisSeparation normal;  // the triangle's normal, triangle frame
    AxisSeparation edges;   // edge-edge, cuboid frame
};

Separations separations(const Pose& pos12, const Cuboid& cuboid, const Triangle& triangle) {
    const Pose pos21 = pos12.inverse();
    // The normal test works in the triangle's frame, so there the cuboid is placed by pos21.
    return {sat_cuboid_support_map_face_axes(cuboid.half_extents, triangle, pos12),
            sat_support_map_axis_separation(triangle.a, unit_normal(triangle), cuboid, pos21),
            edge_separation(pos12, cuboid, triangle)};
}

}  // namespace

bool intersection_test_cuboid_triangle(const Pose& pos12, const Cuboid& cuboid, const Triangle& triangle) {
    // Any positive separation proves the shapes apart, so the later groups are skipped.
    if (sat_cuboid_support_map_face_axes(cuboid.half_extents, triangle, pos12).separation > 0) return false;
    if (sat_support_map_axis_separation(triangle.a, unit_normal(triangle), cuboid, pos12.inverse()).separation > 0) {
        return false;
    }
    return edge_separation(pos12, cuboid, triangle).separation <= 0;
}

ClosestPoints closest_points_cuboid_triangle(const Pose& pos12, const Cuboid& cuboid, const Triangle& triangle,
                                             Real max_dist) {
    const auto [s1, s2, s3] = separations(pos12, cuboid, triangle);
    // A separation along a unit axis is a lower bound on the distance, so any one beyond the
    // margin proves the pair disjoint. A NaN passes here and reaches fail below.
    if (s1.separation > max_dist || s2.separation > max_dist || s3.separation > max_dist) {
        return ClosestPoints::disjoint();
    }
    if (s1.separation <= 0 && s2.separation <= 0 && s3.separation <= 0) return ClosestPoints::intersecting();

    const Pose pos21 = pos12.inverse();
    Real separation;
    ClosestPoints candidate;
    if (s1.separation >= s2.separation && s1.separation >= s3.separation) {
        separation = s1.separation;
        // For a cuboid face axis, the triangle's corner reaching furthest along -axis, in the
        // cuboid's frame, is projected onto the box. The triangle's witness goes back to its own
        // frame by pos21.
        const Vector3 q = triangle.support_point(pos12, -s1.axis);
        const Vector3 p = project_point_on_aabb(cuboid.local_aabb(), q, true).projection.point;
        candidate = ClosestPoints::within_margin(p, pos21.transform_point(q));
    } else if (s2.separation >= s1.separation && s2.separation >= s3.separation) {
        separation = s2.separation;
        // For the triangle's normal the roles swap: the cuboid's support point, in the triangle's
        // frame, is projected onto the triangle, and the cuboid's witness is mapped back by pos12.
        const Vector3 q = cuboid.support_point(pos21, -s2.axis);
        const Vector3 p =
            project_point_on_triangle_with_location(triangle.a, triangle.b, triangle.c, q, true).first.point;
        candidate = ClosestPoints::within_margin(pos12.transform_point(q), p);
    } else if (s3.separation >= s1.separation && s3.separation >= s2.separation) {
        separation = s3.separation;
        // For an edge axis, each shape gives the support edge that faces the other. The axis is
        // turned into the triangle's frame and negated for the triangle's edge.
        candidate = closest_points_segment_segment(pos12, cuboid.support_edge(s3.axis),
                                                   triangle.support_edge(pos12.inverse_transform_vector(-s3.axis)),
                                                   kMaxReal);
    } else {
        fail("internal error: entered unreachable code");
    }
    // This is the candidate's distance, measured in the cuboid's frame.
    const Real d = norm(pos12.transform_point(candidate.point2) - candidate.point1);
    if (!candidate_is_closest(d, separation)) {
        // The closest features are not the ones facing along the best axis.
        return closest_points_support_map_support_map(pos12, cuboid, triangle, max_dist);
    }
    // Every separation can lie within the margin while the verified distance does not, so that
    // distance is checked again.
    if (d > max_dist) return ClosestPoints::disjoint();
    return candidate;
}

}  // namespace corvane::geometry
