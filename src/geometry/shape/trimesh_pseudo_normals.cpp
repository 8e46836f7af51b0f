/*
 * Builds pseudo-normals in two passes. The first pass accumulates angle-weighted unit face normals
 * per vertex and summed unit normals per undirected edge. The second pass copies each triangle's
 * three edge sums out in triangle order. constrain_normal uses one triangle's face and edge
 * normals to hold a normal inside a cone around the face normal.
 */
#include "geometry/shape/trimesh_pseudo_normals.hpp"

#include "math/bounds.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>
#include <unordered_map>

namespace corvane::geometry {

namespace {

std::uint64_t undirected_key(std::uint32_t a, std::uint32_t b) {
    // The smaller index goes into the high half, so (3, 7) and (7, 3) share one key.
    return a < b ? std::uint64_t{a} << 32 | b : std::uint64_t{b} << 32 | a;
}

// The angle between two edges leaving a corner; 0 when either has no length.
Real corner_angle(const Vector3& e1, const Vector3& e2) {
    const Real l1 = norm(e1);
    const Real l2 = norm(e2);
    if (l1 == 0 || l2 == 0) return 0;
    // Rounding can push the cosine of a near-flat corner past 1.
    return std::acos(clamped(dot(e1 / l1, e2 / l2), Real(-1), Real(1)));
}

}  // namespace

TrimeshPseudoNormals compute_pseudo_normals(std::span<const Vector3> vertices,
                                            std::span<const TrimeshTriangleIndices> indices) {
    TrimeshPseudoNormals out;
    out.vertex_pseudo_normals.assign(vertices.size(), Vector3::Zero());
    std::unordered_map<std::uint64_t, Vector3> edge_sums;
    edge_sums.reserve(indices.size() * 2);

    for (const TrimeshTriangleIndices& t : indices) {
        const Vector3& a = at(vertices, t[0]);
        const Vector3& b = at(vertices, t[1]);
        const Vector3& c = at(vertices, t[2]);
        const Vector3 n = cross(b - a, c - a);
        const Real n2 = norm_squared(n);
        if (!(n2 > kEpsilonSquared)) continue;
        const Vector3 u = n / std::sqrt(n2);
        // Each corner adds its own angle: a right-angled corner adds the unit normal times pi/2.
        out.vertex_pseudo_normals[t[0]] += u * corner_angle(b - a, c - a);
        out.vertex_pseudo_normals[t[1]] += u * corner_angle(a - b, c - b);
        out.vertex_pseudo_normals[t[2]] += u * corner_angle(a - c, b - c);
        for (int k = 0; k < 3; ++k) {
            auto [it, fresh] = edge_sums.try_emplace(undirected_key(t[k], t[(k + 1) % 3]), Vector3::Zero());
            it->second += u;
        }
    }

    out.edge_pseudo_normals.reserve(indices.size());
    for (const TrimeshTriangleIndices& t : indices) {
        std::array<Vector3, 3> edges;
        for (int k = 0; k < 3; ++k) {
            const auto it = edge_sums.find(undirected_key(t[k], t[(k + 1) % 3]));
            // An edge touched only by degenerate triangles has no entry and gets zero.
            edges[k] = it == edge_sums.end() ? Vector3::Zero() : it->second;
        }
        out.edge_pseudo_normals.push_back(edges);
    }
    return out;
}

bool TrianglePseudoNormals::constrain_normal(Vector3& normal) const {
    // Ties keep the earlier edge, since only a strictly larger dot product replaces it.
    Real best = dot(edges[0], normal);
    Vector3 e = edges[0];
    if (const Real d = dot(edges[1], normal); d > best) {
        best = d;
        e = edges[1];
    }
    if (dot(edges[2], normal) > best) e = edges[2];

    const Real m = dot(face, normal);
    // A flat neighbourhood: only the face normal itself is allowed.
    if (e == face) {
        normal = face;
        return m >= 0;
    }
    const Real c = dot(face, e);
    // 2c² - 1 is the cosine of twice the face-to-edge angle. An edge normal at 45 degrees gives 0,
    // which accepts any normal within 90 degrees of the face normal.
    if (m >= 2 * c * c - 1) return true;

    // Outside the cone: rotate onto its border, in the plane of the face
    // normal and the given normal.
    const Vector3 d = normal - face * m;
    const Real dn = norm(d);
    // A normal parallel or opposite to the face normal has no in-plane part and is left unchanged.
    if (dn > Real(1e-6)) {
        const Real s = norm(e - face * c);
        // y is the unit direction at the edge normal's angle from the face normal, turned toward
        // the given normal. Reflecting the face normal about y then lands on the cone's border at
        // twice that angle.
        Vector3 y = d * (s / dn) + face * c;
        const Real yn = norm(y);
        if (yn > Real(1e-6)) {
            y /= yn;
            normal = y * (2 * dot(face, y)) - face;
        }
    }
    return m >= 0;
}

}  // namespace corvane::geometry
