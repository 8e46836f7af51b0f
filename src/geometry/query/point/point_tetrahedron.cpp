/*
 * Projects a point onto a tetrahedron by testing its Voronoi regions in order: the four vertices,
 * the six edges, the four faces, then the inside. The edge vectors and cross-product signs are
 * computed once up front and shared by the edge and face tests. The first region that holds
 * returns its point with a location whose index follows the order of the tests. A point in no
 * region is returned unchanged and marked solid.
 */
#include "geometry/query/point/point_tetrahedron.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

namespace corvane::geometry {
namespace {

using Loc = TetrahedronProjectionLocation;
using Answer = std::pair<PointProjection, Loc>;

// Edge P -> Q: s is the point's parameter times |PQ|^2; L = s - PQ.(p - Q)
// equals |PQ|^2 without a second product.
bool edge_holds(const Vector3& pq, const Vector3& pp, const Vector3& qp, Real& s, Real& len2) {
    s = dot(pq, pp);
    // pq.(p - P) - pq.(p - Q) = pq.(Q - P) = |PQ|^2; the test needs the point between the edge's
    // two end planes and an edge of nonzero length.
    len2 = s - dot(pq, qp);
    return s <= len2 && s >= 0 && len2 != 0;
}

Answer on_edge(std::uint32_t index, const Vector3& origin, const Vector3& pq, Real s, Real len2) {
    // With pq = (4,0,0) and p - P = (1,3,0): s = 4, len2 = 16, t = 0.25, the point P + (1,0,0).
    const Real t = s / len2;
    return {PointProjection{origin + pq * t, false}, Loc::edge(index, 1 - t, t)};
}

// Barycentric weights from the signed areas of the sub-triangles, measured
// along the unit face normal.
Answer on_face(std::uint32_t index, const Vector3& n, const Vector3& fp, const Vector3& fq, const Vector3& fr,
               const Vector3& p) {
    const Vector3 m = n / norm(n);
    const Vector3 pp = p - fp;
    const Vector3 pq = p - fq;
    const Vector3 pr = p - fr;
    // Each weight is twice the area of the sub-triangle opposite its vertex, projected on the face
    // plane, so the result is p's projection into that plane.
    Real wp = dot(m, cross(pq, pr));
    Real wq = dot(m, cross(pr, pp));
    Real wr = dot(m, cross(pp, pq));
    const Real denom = (wp + wq) + wr;
    if (denom == 0) fail("assertion failed: denom != 0.0");
    const Real inv = 1 / denom;
    wp *= inv;
    wq *= inv;
    wr *= inv;
    return {PointProjection{(fp * wp + fq * wq) + fr * wr, false}, Loc::face(index, wp, wq, wr)};
}

}  // namespace

std::pair<PointProjection, TetrahedronProjectionLocation> project_point_on_tetrahedron_with_location(
    const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector3& p) {
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;
    const Vector3 ad = d - a;
    const Vector3 ap = p - a;
    const Vector3 bc = c - b;
    const Vector3 bd = d - b;
    const Vector3 bp = p - b;
    const Vector3 cd = d - c;
    const Vector3 cp = p - c;
    const Vector3 dp = p - d;

    // Vertices.
    const Real ab_ap = dot(ab, ap);
    const Real ac_ap = dot(ac, ap);
    const Real ad_ap = dot(ad, ap);
    // Vertex a holds when p lies behind a along all three edges leaving it.
    if (ad_ap <= 0 && ac_ap <= 0 && ab_ap <= 0) return {PointProjection{a, false}, Loc::vertex(0)};
    const Real ab_bp = dot(ab, bp);
    const Real bd_bp = dot(bd, bp);
    const Real bc_bp = dot(bc, bp);
    // For b, c and d the signs flip on the edges that point into the vertex rather than away from
    // it.
    if (ab_bp >= 0 && bd_bp <= 0 && bc_bp <= 0) return {PointProjection{b, false}, Loc::vertex(1)};
    const Real ac_cp = dot(ac, cp);
    const Real cd_cp = dot(cd, cp);
    const Real bc_cp = dot(bc, cp);
    if (ac_cp >= 0 && cd_cp <= 0 && bc_cp >= 0) return {PointProjection{c, false}, Loc::vertex(2)};
    if (dot(cd, dp) >= 0 && dot(ad, dp) >= 0 && dot(bd, dp) >= 0) return {PointProjection{d, false}, Loc::vertex(3)};

    // Edges: inside the edge's slab and outside both adjacent faces' planes
    // as seen from the edge.
    const Vector3 n_abc = cross(ab, ac);
    const Vector3 n_abd = cross(ab, ad);
    const Vector3 n_acd = cross(ac, ad);
    const Vector3 n_bcd = cross(bc, bd);
    const Vector3 ap_x_ab = cross(ap, ab);
    const Vector3 ap_x_ac = cross(ap, ac);
    const Vector3 ap_x_ad = cross(ap, ad);
    const Vector3 bp_x_bc = cross(bp, bc);
    const Vector3 bp_x_bd = cross(bp, bd);
    const Vector3 cp_x_cd = cross(cp, cd);

    const Real abd_ab = dot(n_abd, ap_x_ab);
    const Real abc_ab = dot(n_abc, ap_x_ab);
    const Real acd_ac = dot(n_acd, ap_x_ac);
    const Real abc_ac = dot(n_abc, ap_x_ac);
    const Real acd_ad = dot(n_acd, ap_x_ad);
    const Real abd_ad = dot(n_abd, ap_x_ad);
    const Real bcd_bc = dot(n_bcd, bp_x_bc);
    const Real abc_bc = dot(n_abc, bp_x_bc);
    const Real abd_bd = dot(n_abd, bp_x_bd);
    const Real bcd_bd = dot(n_bcd, bp_x_bd);
    const Real bcd_cd = dot(n_bcd, cp_x_cd);
    const Real acd_cd = dot(n_acd, cp_x_cd);

    Real s = 0;
    Real len2 = 0;
    // Edge indices 0 to 5 follow ab, ac, ad, bc, bd, cd; the negations orient each face term so
    // that non-negative means outside that face as seen from the edge.
    if (edge_holds(ab, ap, bp, s, len2) && abd_ab >= 0 && abc_ab >= 0) return on_edge(0, a, ab, s, len2);
    if (edge_holds(ac, ap, cp, s, len2) && acd_ac >= 0 && -abc_ac >= 0) return on_edge(1, a, ac, s, len2);
    if (edge_holds(ad, ap, dp, s, len2) && -acd_ad >= 0 && -abd_ad >= 0) return on_edge(2, a, ad, s, len2);
    if (edge_holds(bc, bp, cp, s, len2) && bcd_bc >= 0 && abc_bc >= 0) return on_edge(3, b, bc, s, len2);
    if (edge_holds(bd, bp, dp, s, len2) && abd_bd >= 0 && -bcd_bd >= 0) return on_edge(4, b, bd, s, len2);
    if (edge_holds(cd, cp, dp, s, len2) && bcd_cd >= 0 && acd_cd >= 0) return on_edge(5, c, cd, s, len2);

    // Faces: within all three edges, strictly on the far side from the
    // opposite vertex, and not degenerate.
    const auto face_holds = [](const Vector3& n, Real e0, Real e1, Real e2, Real opposite) {
        return e0 < 0 && e1 < 0 && e2 < 0 && opposite < 0 && norm(n) > kEpsilon;
    };
    // opposite is negative when p and the fourth vertex lie on different sides of the face's
    // plane; faces with a normal no longer than kEpsilon are skipped. Face indices follow abc,
    // abd, acd, bcd.
    if (face_holds(n_abc, abc_ab, abc_bc, -abc_ac, dot(ap, n_abc) * dot(ad, n_abc)))
        return on_face(0, n_abc, a, b, c, p);
    if (face_holds(n_abd, abd_bd, abd_ab, -abd_ad, dot(ap, n_abd) * dot(ac, n_abd)))
        return on_face(1, n_abd, a, b, d, p);
    if (face_holds(n_acd, -acd_ad, acd_ac, acd_cd, dot(ap, n_acd) * dot(ab, n_acd)))
        return on_face(2, n_acd, a, c, d, p);
    // Face bcd measures its opposite vertex a from b, since its other terms are taken at b.
    const Vector3 ba = a - b;
    if (face_holds(n_bcd, -bcd_bd, bcd_bc, bcd_cd, dot(bp, n_bcd) * dot(ba, n_bcd)))
        return on_face(3, n_bcd, b, c, d, p);

    // No region holds: p is inside and is returned as its own projection.
    return {PointProjection{p, true}, Loc::solid()};
}

}  // namespace corvane::geometry
