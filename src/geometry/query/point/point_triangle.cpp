/*
 * Finds the triangle point nearest p by ruling out the three vertex regions, then letting
 * triangle_voronoi_region pick an edge or the face, reusing the six dot products of the vertex
 * tests. A triangle with no normal ends in a branch of its own: it takes p as it is, or projects p
 * onto its nearest edge.
 */
#include "geometry/query/point/point_triangle.hpp"

#include "math/approx.hpp"
#include "math/vector_ops.hpp"

namespace corvane::geometry {

std::pair<PointProjection, TriangleProjectionLocation> project_point_on_triangle_with_location(
    const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p, bool solid) {
    using Loc = TriangleProjectionLocation;
    // A projection counts as inside only when it lands on p within approx_eq, that is, when p lies
    // on the triangle.
    const auto answer = [&p](const Vector3& proj, Loc loc) {
        return std::pair{PointProjection{proj, approx_eq(proj, p)}, loc};
    };

    const Vector3 ab = b - a;
    const Vector3 ac = c - a;
    const Vector3 ap = p - a;
    const Real d1 = dot(ab, ap);
    const Real d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return answer(a, Loc::vertex(0));

    const Vector3 bp = p - b;
    const Real d3 = dot(ab, bp);
    const Real d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return answer(b, Loc::vertex(1));

    const Vector3 cp = p - c;
    const Real d5 = dot(ab, cp);
    const Real d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return answer(c, Loc::vertex(2));

    const Vector3 bc = c - b;
    const TriangleRegion region = triangle_voronoi_region(ab, ac, bc, ap, bp, cp, d1, d3, d2, d6, d4, d5);
    switch (region.kind) {
    case TriangleRegion::Kind::EdgeAB: {
        // Example: a=(0,0,0), b=(2,0,0), c=(0,2,0), p=(1,-1,0) give d1=2 and |ab|²=4, so t=0.5,
        // the point (1,0,0) and weights (0.5, 0.5) on edge 0.
        const Real t = d1 / norm_squared(ab);
        return answer(a + ab * t, Loc::edge(0, 1 - t, t));
    }
    case TriangleRegion::Kind::EdgeAC: {
        const Real t = d2 / norm_squared(ac);
        return answer(a + ac * t, Loc::edge(2, 1 - t, t));
    }
    case TriangleRegion::Kind::EdgeBC: {
        const Real t = dot(bc, bp) / norm_squared(bc);
        return answer(b + bc * t, Loc::edge(1, 1 - t, t));
    }
    case TriangleRegion::Kind::Face:
        break;
    }

    // For a triangle with area the three weights add up to |n|², so v and w are the true weights
    // of b and c; all three are zero only when the normal vanishes.
    const Real sum = (region.va + region.vb) + region.vc;
    if (sum != 0) {
        const Real k = 1 / sum;
        const Real v = region.vb * k;
        const Real w = region.vc * k;
        return answer((a + ab * v) + ac * w, Loc::face(region.side, (1 - v) - w, v, w));
    }

    // Flat triangle: the normal and all three weights vanish.
    if (solid) return {PointProjection{p, true}, Loc::solid()};
    // d1 - d3 equals |ab|², so v is the parameter of p's foot on the line ab; w and u play the
    // same part on ac and bc.
    const Real v = d1 / (d1 - d3);
    const Real w = d2 / (d2 - d6);
    const Real u = (d4 - d3) / (((d4 - d3) + d5) - d6);
    const Real ap2 = norm_squared(ap);
    // By Pythagoras each e is the squared distance from p to that edge's line; ties go to bc, and
    // between ab and ac to ac.
    const Real e_ab = ap2 - norm_squared(ab) * v * v;
    const Real e_ac = ap2 - norm_squared(ac) * w * w;
    const Real e_bc = norm_squared(bp) - norm_squared(bc) * u * u;
    const auto on_ab = [&] { return std::pair{PointProjection{a + ab * v, true}, Loc::edge(0, 1 - v, v)}; };
    const auto on_ac = [&] { return std::pair{PointProjection{a + ac * w, true}, Loc::edge(2, 1 - w, w)}; };
    const auto on_bc = [&] { return std::pair{PointProjection{b + bc * u, true}, Loc::edge(1, 1 - u, u)}; };
    if (e_ab < e_ac) return e_ab < e_bc ? on_ab() : on_bc();
    return e_ac < e_bc ? on_ac() : on_bc();
}

}  // namespace corvane::geometry
