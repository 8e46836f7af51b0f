// Point queries of the cuboid: its box projection, and the feature the
// projection lands on (faces +x +y +z -x -y -z as 0 to 5).
#include "geometry/query/point/point_aabb.hpp"
#include "geometry/query/point_query/point_query_rules.hpp"
#include "geometry/shape/cuboid.hpp"
#include "math/bounds.hpp"

#include <cmath>
#include <cstdint>

namespace corvane::geometry {

namespace {

// The face of a point lying on the box's boundary, tested +x, -x, +y, -y, +z, -z.
FeatureId boundary_face(const Vector3& q, const Vector3& h) {
    // Axes are checked in order, so a point on an edge or corner gets the face of its lowest axis;
    // unknown when the point is within kEpsilon of no face.
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (q[i] > h[i] - kEpsilon) return FeatureId::face(i);
        if (q[i] <= -h[i] + kEpsilon) return FeatureId::face(i + 3);
    }
    return FeatureId::unknown();
}

}  // namespace

PointProjection Cuboid::local_point_projection(const Vector3& point, bool solid) const {
    return project_point_on_aabb(local_aabb(), point, solid).projection;
}

std::optional<PointProjection> Cuboid::local_point_projection_within(const Vector3& point, bool solid,
                                                                     Real max_dist) const {
    return projection_within(local_point_projection(point, solid), point, max_dist);
}

std::pair<PointProjection, FeatureId> Cuboid::local_point_projection_with_feature(const Vector3& point) const {
    const Aabb box = local_aabb();
    const AabbProjection res = project_point_on_aabb(box, point, false);
    const Vector3& q = res.projection.point;
    const Vector3& s = res.shift;
    const Vector3 c = box.center();
    // Bits 0, 1 and 2 are set when q is below the centre on x, y and z; q at (-hx, +hy, +hz) on a
    // centred box gives 1.
    const std::uint32_t side_bits = std::uint32_t(q.x() < c.x()) | std::uint32_t(q.y() < c.y()) << 1 |
                                    std::uint32_t(q.z() < c.z()) << 2;
    // The count of zero components of `shift` picks the feature: two zeros leave one axis and give
    // the face across it; one zero gives the edge along that axis, numbered j + 4 * side_bits;
    // none gives the corner side_bits; three go to boundary_face.
    const int zeros = int(s.x() == 0) + int(s.y() == 0) + int(s.z() == 0);
    FeatureId feature;
    switch (zeros) {
        case 2: {
            const std::uint32_t i = s.x() != 0 ? 0 : (s.y() != 0 ? 1 : 2);
            feature = FeatureId::face(q[i] >= c[i] ? i : i + 3);
            break;
        }
        case 1: {
            const std::uint32_t j = s.z() == 0 ? 2 : (s.y() == 0 ? 1 : 0);
            feature = FeatureId::edge(j + 4 * side_bits);
            break;
        }
        case 0: feature = FeatureId::vertex(side_bits); break;
        default: feature = boundary_face(q, half_extents); break;
    }
    return {res.projection, feature};
}

Real Cuboid::local_point_distance(const Vector3& point, bool solid) const {
    Vector3 excess;
    for (int i = 0; i < 3; ++i) {
        // Each axis's overshoot past the faces, at least zero: half extents (1,1,1) and point
        // (3,0.5,-2) give (2,0,1) and a distance of √5.
        excess[i] = raised_to(larger_of(point[i] - half_extents[i], -half_extents[i] - point[i]), Real(0));
    }
    // When solid or outside, the overshoot's length is the distance, which is zero for a solid
    // inside point; a hollow inside point gets minus its depth to the boundary projection.
    if (solid || excess != Vector3::Zero()) return norm(excess);
    return -norm(point - local_point_projection(point, false).point);
}

bool Cuboid::local_point_inside(const Vector3& point) const {
    for (int i = 0; i < 3; ++i) {
        // Written negated so that a NaN coordinate fails the test; points on a face count as
        // inside.
        if (!(-half_extents[i] <= point[i] && point[i] <= half_extents[i])) return false;
    }
    return true;
}

}  // namespace corvane::geometry
