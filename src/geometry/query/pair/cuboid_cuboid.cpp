/*
 * Tests and measures two cuboids by separating axes: each cuboid's face normals, then the
 * edge-edge crosses, each group giving its best axis and separation. Distance takes the group with
 * the largest separation and measures the gap between the features that axis picks. It keeps that
 * gap only when it matches the separation; otherwise GJK over both support maps answers.
 */
#include "geometry/query/pair/cuboid_cuboid.hpp"

#include "geometry/query/gjk/voronoi_simplex3.hpp"
#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/query/pair/separation_candidate.hpp"
#include "geometry/query/pair/support_map_support_map.hpp"
#include "geometry/query/point/point_aabb.hpp"
#include "geometry/query/sat/separating_axes.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {

bool intersection_test_cuboid_cuboid(const Pose& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2) {
    const Vector3& h1 = cuboid1.half_extents;
    const Vector3& h2 = cuboid2.half_extents;
    const CuboidPairAxes axes(h1, h2, pos12);
    // Any positive separation proves the boxes apart, so the later groups are skipped.
    if (axes.face_axes1().separation > 0) return false;
    if (axes.face_axes2().separation > 0) return false;
    return axes.edge_axes().separation <= 0;
}

namespace {

// The distance from a cuboid's support point along -axis, in the other
// cuboid's frame, to that other cuboid's box.
Real support_point_to_box(const Cuboid& box, const Cuboid& other, const Pose& other_pose, const Vector3& axis) {
    // The other cuboid's support point along -axis is its corner reaching furthest toward the box.
    // Projecting that corner onto the box measures the gap.
    const Vector3 q = other.support_point(other_pose, -axis);
    return norm(project_point_on_aabb(box.local_aabb(), q, true).projection.point - q);
}

}  // namespace

Real distance_cuboid_cuboid(const Pose& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2) {
    const Vector3& h1 = cuboid1.half_extents;
    const Vector3& h2 = cuboid2.half_extents;
    const Pose pos21 = pos12.inverse();
    const CuboidPairAxes axes(h1, h2, pos12);
    const AxisSeparation s1 = axes.face_axes1();
    // Any separation above kMaxReal ends the query with 0.
    if (s1.separation > kMaxReal) return 0;
    const AxisSeparation s2 = axes.face_axes2();
    if (s2.separation > kMaxReal) return 0;
    const AxisSeparation s3 = axes.edge_axes();
    if (s3.separation > kMaxReal) return 0;
    if (s1.separation <= 0 && s2.separation <= 0 && s3.separation <= 0) return 0;

    Real separation;
    Real candidate;
    // Ties go to cuboid 1's faces, then to cuboid 2's. A NaN separation fails all three tests and
    // reaches fail.
    if (s1.separation >= s2.separation && s1.separation >= s3.separation) {
        separation = s1.separation;
        candidate = support_point_to_box(cuboid1, cuboid2, pos12, s1.axis);
    } else if (s2.separation >= s1.separation && s2.separation >= s3.separation) {
        separation = s2.separation;
        // Cuboid 2's face axis is in its own frame, so the roles swap and pos21 places cuboid 1
        // there.
        candidate = support_point_to_box(cuboid2, cuboid1, pos21, s2.axis);
    } else if (s3.separation >= s1.separation && s3.separation >= s2.separation) {
        separation = s3.separation;
        // The axis is turned into cuboid 2's frame and negated, so each cuboid gives the edge that
        // faces the other.
        candidate = distance_segment_segment(pos12, cuboid1.support_edge(s3.axis),
                                             cuboid2.support_edge(pos12.inverse_transform_vector(-s3.axis)));
    } else {
        fail("internal error: entered unreachable code");
    }
    if (candidate_is_closest(candidate, separation)) return candidate;
    // The closest features are not the ones facing along the best axis (two
    // cuboids offset diagonally, say): no single corner projection finds them.
    VoronoiSimplex3 simplex;
    return distance_support_map_support_map(pos12, cuboid1, cuboid2, simplex, std::nullopt);
}

}  // namespace corvane::geometry
