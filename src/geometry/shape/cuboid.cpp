/*
 * Computes a box's support points, faces and edges, the normals of its feature codes, and its
 * bounds. A support face is the side of the axis most aligned with the direction. Its corners take
 * their in-face signs and feature codes from the table for that axis, picked by that side.
 */
#include "geometry/shape/cuboid.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace corvane::geometry {

namespace {

using Codes = std::array<std::uint32_t, 4>;

// Support-face tables per face axis (x, y, z). The corners go around the face;
// their in-face signs are those of the two other axes (the face axis itself
// takes sigma). Edge k joins corner k and corner (k + 1) mod 4, and its code is
// 192 + 4 max(p, q) + min(p, q) / 2 for the corner codes p and q.
struct FaceTable {
    // In-face signs per corner; the face axis's entry is 0 and is replaced by sigma.
    std::array<std::array<Real, 3>, 4> signs;
    Codes vertex_codes[2];  // by side s: 0 negative, 1 positive
    Codes edge_codes[2];
};

// Indexed by face axis; the codes are copied into the feature unchanged.
constexpr FaceTable kFaceTables[3] = {
    {{{{0, 1, 1}, {0, -1, 1}, {0, -1, -1}, {0, 1, -1}}},
     {{0, 4, 6, 2}, {8, 12, 14, 10}},
     {{208, 218, 217, 200}, {244, 254, 253, 236}}},
    {{{{1, 0, 1}, {-1, 0, 1}, {-1, 0, -1}, {1, 0, -1}}},
     {{0, 8, 10, 2}, {4, 12, 14, 6}},
     {{224, 236, 233, 200}, {242, 254, 251, 218}}},
    {{{{1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}}},
     {{0, 4, 12, 8}, {2, 6, 14, 10}},
     {{208, 242, 244, 224}, {217, 251, 253, 233}}},
};

}  // namespace

Vector3 Cuboid::local_support_point(const Vector3& dir) const { return copysign_each(half_extents, dir); }

PolygonalFeature Cuboid::support_face(const Vector3& dir) const {
    const Real ax = std::fabs(dir.x()), ay = std::fabs(dir.y()), az = std::fabs(dir.z());
    // z needs a strictly greater magnitude to win, and y needs one strictly above x; e.g. (0.2,
    // -0.9, 0.5) picks axis 1 (y).
    const Real m = ay > ax ? ay : ax;
    const int axis = az > m ? 2 : (ay > ax ? 1 : 0);
    // A -0.0 or negative component selects the negative side; the example above gives the -y face
    // (s = 0, sigma -1).
    const int s = std::signbit(dir[axis]) ? 0 : 1;
    const Real sigma = s == 1 ? Real(1) : Real(-1);

    const FaceTable& table = kFaceTables[axis];
    PolygonalFeature f;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 3; ++i) {
            // Each corner is half extents scaled by the signs for this axis.
            f.vertices[k][i] = half_extents[i] * (i == axis ? sigma : table.signs[k][i]);
        }
    }
    f.vids = PackedFeatureId::vertices(table.vertex_codes[s]);
    f.eids = PackedFeatureId::edges(table.edge_codes[s]);
    // Face ids run from 10 to 15; e.g. the -y face gives 10 + 1 + 0 = 11 and the +z face 10 + 2 +
    // 3 = 15.
    f.fid = PackedFeatureId::face(static_cast<std::uint32_t>(10 + axis + 3 * s));
    f.num_vertices = 4;
    return f;
}

Segment Cuboid::support_edge(const Vector3& dir) const {
    const Real ax = std::fabs(dir.x()), ay = std::fabs(dir.y()), az = std::fabs(dir.z());
    const Real n = ax > ay ? ay : ax;
    // The edge runs along the axis whose component is smallest; e.g. (3, -2, 1) gives n = 2 > 1,
    // so a = 2 (z), at the corner (+x, -y).
    const int a = n > az ? 2 : (ax > ay ? 1 : 0);
    const int i = (a + 1) % 3, j = (a + 2) % 3;
    Vector3 p;
    // The edge spans the full extent along a, from the positive end p to the negative end q.
    p[a] = half_extents[a];
    p[i] = std::copysign(half_extents[i], dir[i]);
    p[j] = std::copysign(half_extents[j], dir[j]);
    Vector3 q = p;
    q[a] = -p[a];
    return Segment(p, q);
}

std::optional<Vector3> Cuboid::feature_normal(FeatureId feature) const {
    switch (feature.kind) {
        case FeatureId::Kind::Vertex: {
            Vector3 n;
            // Bits set mark negative sides; mask 0 gives (1, 1, 1) / sqrt(3).
            for (int i = 0; i < 3; ++i) n[i] = (feature.code >> i) & 1u ? -kInvSqrt3 : kInvSqrt3;
            return n;
        }
        case FeatureId::Kind::Edge: {
            // Low two bits pick the edge axis, with the remaining bits as the sign mask.
            const std::uint32_t k = feature.code & 3u;
            const std::uint32_t mask = feature.code >> 2;
            Vector3 n = Vector3::Zero();
            // Only the two axes other than k mod 3 get a component; e.g. code 22 gives k = 2 and
            // mask 5, so n = (-1, 1, 0) / sqrt(2).
            for (std::uint32_t axis : {(k + 1) % 3, (k + 2) % 3}) n[axis] = (mask >> axis) & 1u ? Real(-1) : Real(1);
            return Vector3(n / norm(n));
        }
        case FeatureId::Kind::Face: {
            const std::uint32_t f = feature.code;
            // Codes 3 to 5 map to axes 0 to 2 on the negative side; any code above 5 leaves axis
            // at 3 or more.
            const std::uint32_t axis = f < 3 ? f : f - 3;
            if (axis >= 3) fail("Matrix index out of bounds.");
            Vector3 n = Vector3::Zero();
            n[axis] = f < 3 ? Real(1) : Real(-1);
            return n;
        }
        case FeatureId::Kind::Unknown: break;
    }
    return std::nullopt;
}

// Its radius is the distance from the centre to a corner.
BoundingSphere Cuboid::local_bounding_sphere() const { return {Vector3::Zero(), norm(half_extents)}; }

Aabb Cuboid::posed_aabb(const Pose& pose) const {
    // The absolute rotation matrix times the half extents gives the world-axis half widths of the
    // turned box.
    return Aabb::from_half_extents(pose.translation, abs_mat_mul(pose.rotation_matrix(), half_extents));
}

Real Cuboid::ccd_thickness() const {
    // The smallest half extent; negative values pass through unchanged.
    return smaller_of(smaller_of(half_extents.x(), half_extents.y()), half_extents.z());
}

}  // namespace corvane::geometry
