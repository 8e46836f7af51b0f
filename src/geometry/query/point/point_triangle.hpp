#pragma once
#include "geometry/query/point/projection_location.hpp"
#include "geometry/query/point_projection.hpp"
#include "math/real.hpp"
#include "math/vector_ops.hpp"

#include <utility>

namespace corvane::geometry {

// Result of the region test: an edge, or the face with the unnormalised
// barycentric weights of a, b and c.
struct TriangleRegion {
    enum class Kind : std::uint8_t { EdgeAB, EdgeAC, EdgeBC, Face };
    Kind kind = Kind::Face;
    std::uint32_t side = 0;
    Real va = 0;
    Real vb = 0;
    Real vc = 0;
};

// The Voronoi region of a point that lies beyond none of the three vertices.
// Takes the edge vectors, the point minus each vertex, and the dot products
// ab.ap, ab.bp, ac.ap, ac.cp, ac.bp, ab.cp that the vertex tests computed.
inline TriangleRegion triangle_voronoi_region(const Vector3& ab, const Vector3& ac, const Vector3& bc,
                                              const Vector3& ap, const Vector3& bp, const Vector3& cp, Real ab_ap,
                                              Real ab_bp, Real ac_ap, Real ac_cp, Real ac_bp, Real ab_cp) {
    const Vector3 n = cross(ab, ac);
    const Real vc = dot(n, cross(ab, ap));
    if (ab_bp <= 0 && ab_ap >= 0 && vc < 0) return {TriangleRegion::Kind::EdgeAB};
    const Real n_ac_cp = dot(n, cross(ac, cp));
    const Real vb = -n_ac_cp;
    if (ac_cp <= 0 && ac_ap >= 0 && n_ac_cp > 0) return {TriangleRegion::Kind::EdgeAC};
    const Real va = dot(n, cross(bc, bp));
    if (ab_cp - ac_cp >= 0 && ac_bp - ab_bp >= 0 && va < 0) return {TriangleRegion::Kind::EdgeBC};
    // A NaN height counts as below the plane.
    const std::uint32_t side = dot(n, ap) >= 0 ? 0u : 1u;
    return {TriangleRegion::Kind::Face, side, va, vb, vc};
}

// The point of triangle (a, b, c) nearest p. A flat triangle (collinear or
// coincident points) contains every point when `solid`, and otherwise sends
// the point to its nearest edge.
std::pair<PointProjection, TriangleProjectionLocation> project_point_on_triangle_with_location(
    const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p, bool solid);

}  // namespace corvane::geometry
