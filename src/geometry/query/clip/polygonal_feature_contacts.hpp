#pragma once
// Contact points between two support features (vertex, edge or face) that
// face each other across a contact normal, found by clipping one against the
// other in the plane orthogonal to the normal.
#include "geometry/query/clip/clip_segment_segment.hpp"
#include "geometry/shape/polygonal_feature.hpp"
#include "math/approx.hpp"
#include "math/plane_basis.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::geometry {

using Vector2 = Eigen::Matrix<Real, 2, 1>;

namespace detail::clip {

inline Real dot2(const Vector2& a, const Vector2& b) { return a.x() * b.x() + a.y() * b.y(); }
inline Real perp(const Vector2& u, const Vector2& v) { return u.x() * v.y() - u.y() * v.x(); }

// The plane orthogonal to a unit normal, and points projected into it.
struct PlaneBasis : corvane::PlaneBasis {
    using corvane::PlaneBasis::PlaneBasis;
    Vector2 project(const Vector3& p) const { return {dot(p, e1), dot(p, e2)}; }
};

// Inside when no edge sees the point on the other side than the first edge
// that sees it off its line; boundary points count as inside.
inline bool point_in_polygon(const Vector2& u, const std::array<Vector2, 4>& g, std::size_t m) {
    Real sign = perp(g[0] - g[m - 1], u - g[m - 1]);
    for (std::size_t k = 1; k < m; ++k) {
        const Real next = perp(g[k] - g[k - 1], u - g[k - 1]);
        if (sign != 0 && sign * next < 0) return false;
        if (sign == 0) sign = next;
    }
    return true;
}

inline Real clamp_unit(Real x) { return x <= 0 ? Real(0) : (x >= 1 ? Real(1) : x); }

// A projected edge: its start, its direction and that direction's squared
// length, computed once for every edge it is paired with.
struct Edge2 {
    Vector2 start;
    Vector2 dir;
    Real len2;

    Edge2() = default;
    Edge2(const Vector2& a, const Vector2& b) : start(a), dir(b - a), len2(dot2(dir, dir)) {}
};

// The parameters of the closest points of the lines through two edges;
// nothing when they are parallel.
inline std::optional<std::pair<Real, Real>> closest_parameters(const Edge2& a, const Edge2& b) {
    constexpr Real eps = kEpsilon;
    const Vector2 r = a.start - b.start;
    const Real f = dot2(b.dir, r);
    if (a.len2 <= eps) return std::pair{Real(0), b.len2 > eps ? f / b.len2 : Real(0)};
    const Real c = dot2(a.dir, r);
    if (b.len2 <= eps) return std::pair{-c / a.len2, Real(0)};
    const Real bd = dot2(a.dir, b.dir);
    const Real ae = a.len2 * b.len2;
    const Real bb = bd * bd;
    const Real denom = ae - bb;
    if (denom <= eps || ulps_eq(ae, bb)) return std::nullopt;
    const Real s = (bd * f - c * b.len2) / denom;
    return std::pair{s, (bd * s + f) / b.len2};
}

// The same parameters when both lie strictly inside (0, 1), else nothing.
// Most of the sixteen edge pairs of two faces miss, and are told apart
// before any division: a degenerate edge has a parameter of 0, and
// s = num / denom with denom > 0 lies in (0, 1) only when num lies in
// (0, denom).
inline std::optional<std::pair<Real, Real>> interior_crossing(const Edge2& a, const Edge2& b) {
    constexpr Real eps = kEpsilon;
    if (a.len2 <= eps || b.len2 <= eps) return std::nullopt;
    const Vector2 r = a.start - b.start;
    const Real f = dot2(b.dir, r);
    const Real c = dot2(a.dir, r);
    const Real bd = dot2(a.dir, b.dir);
    const Real ae = a.len2 * b.len2;
    const Real bb = bd * bd;
    const Real denom = ae - bb;
    if (denom <= eps || ulps_eq(ae, bb)) return std::nullopt;
    const Real num = bd * f - c * b.len2;
    if (!(num > 0 && num < denom)) return std::nullopt;
    const Real s = num / denom;
    const Real t = (bd * s + f) / b.len2;
    if (!(s > 0 && s < 1 && t > 0 && t < 1)) return std::nullopt;
    return std::pair{s, t};
}

inline PackedFeatureId id_at_code(const PolygonalFeature& f, std::uint64_t code) {
    switch (code) {
    case 0: return f.vids[0];
    case 1: return f.eids[0];
    case 2: return f.vids[1];
    default: fail("internal error: entered unreachable code");
    }
}

template <class Point>
class Emitter {
public:
    Emitter(const Pose& pos12, const Vector3& normal1, std::vector<Point>& points, bool flipped)
        : pos12_(pos12), normal1_(normal1), points_(points), flipped_(flipped) {}

    // `x1` on feature 1 and `x2` on feature 2, both in shape 1's frame;
    // `local2` is x2 in shape 2's frame.
    void add(const Vector3& x1, const Vector3& x2, const Vector3& local2, PackedFeatureId f1, PackedFeatureId f2) {
        add_with_dist(x1, local2, dot(normal1_, x2 - x1), f1, f2);
    }

    void add_with_dist(const Vector3& x1, const Vector3& local2, Real dist, PackedFeatureId f1, PackedFeatureId f2) {
        Point p;
        p.dist = dist;
        if (flipped_) {
            p.point1 = local2;
            p.point2 = x1;
            p.feature1 = f2;
            p.feature2 = f1;
        } else {
            p.point1 = x1;
            p.point2 = local2;
            p.feature1 = f1;
            p.feature2 = f2;
        }
        points_.push_back(p);
    }

    Vector3 to_shape2(const Vector3& x) const { return pos12_.inverse_transform_point(x); }

private:
    const Pose& pos12_;
    const Vector3& normal1_;
    std::vector<Point>& points_;
    bool flipped_;
};

template <class Point>
void edge_edge_contacts(const Pose& pos12, const Vector3& normal1, const PolygonalFeature& f1,
                        const PolygonalFeature& f2, Emitter<Point>& out) {
    const Vector3& p0 = f1.vertices[0];
    const Vector3& p1 = f1.vertices[1];
    const Vector3 q0 = pos12.transform_point(f2.vertices[0]);
    const Vector3 q1 = pos12.transform_point(f2.vertices[1]);
    const PlaneBasis basis(normal1);
    const Vector2 pp0 = basis.project(p0), pp1 = basis.project(p1);
    const Vector2 pq0 = basis.project(q0), pq1 = basis.project(q1);
    const Vector2 d1 = pp1 - pp0;
    const Vector2 d2 = pq1 - pq0;
    const Real l1 = std::sqrt(dot2(d1, d1));
    const Real l2 = std::sqrt(dot2(d2, d2));

    // Edges running the same way (within 22.5 degrees), or seen end-on: clip
    // one against the other for two points.
    if (l1 <= kEpsilon || l2 <= kEpsilon || dot2(d1 / l1, d2 / l2) >= 0.9238795f) {
        const auto clipped = clip_segment_segment(p0, p1, q0, q1);
        if (!clipped) return;
        for (const ClippedPair& c : *clipped) {
            out.add(c.point1, c.point2, out.to_shape2(c.point2), id_at_code(f1, c.code1), id_at_code(f2, c.code2));
        }
        return;
    }

    // Otherwise one point: the closest points of the projected segments.
    constexpr Real eps = kEpsilon;
    const Vector2 r = pp0 - pq0;
    const Real a = dot2(d1, d1);
    const Real e = dot2(d2, d2);
    const Real f = dot2(d2, r);
    Real s = 0;
    Real t = 0;
    if (a <= eps && e <= eps) {
        s = t = 0;
    } else if (a <= eps) {
        s = 0;
        t = clamp_unit(f / e);
    } else {
        const Real c = dot2(d1, r);
        if (e <= eps) {
            t = 0;
            s = clamp_unit(-c / a);
        } else {
            const Real b = dot2(d1, d2);
            const Real ae = a * e;
            const Real bb = b * b;
            const Real denom = ae - bb;
            s = (denom <= eps || std::fabs(denom) <= eps || ulps_eq(ae, bb)) ? Real(0)
                                                                                      : clamp_unit((b * f - c * e) / denom);
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = clamp_unit(-c / a);
            } else if (t > 1) {
                t = 1;
                s = clamp_unit((b - c) / a);
            }
        }
    }
    const Vector3 x1 = p0 * (1 - s) + p1 * s;
    const Vector3 x2 = q0 * (1 - t) + q1 * t;
    out.add(x1, x2, out.to_shape2(x2), f1.eids[0], f2.eids[0]);
}

template <class Point>
void polygon_contacts(const Pose& pos12, const Vector3& normal1, const PolygonalFeature& f1,
                      const PolygonalFeature& f2, Emitter<Point>& out) {
    const std::size_t n1 = f1.num_vertices;
    const std::size_t n2 = f2.num_vertices;
    if (n1 > 4) index_failure(n1, 4);
    if (n2 > 4) index_failure(n2, 4);
    const PlaneBasis basis(normal1);
    std::array<Vector3, 4> q;
    std::array<Vector2, 4> poly1;
    std::array<Vector2, 4> poly2;
    for (std::size_t i = 0; i < n1; ++i) poly1[i] = basis.project(f1.vertices[i]);
    for (std::size_t i = 0; i < n2; ++i) {
        q[i] = pos12.transform_point(f2.vertices[i]);
        poly2[i] = basis.project(q[i]);
    }

    // A face seen nearly edge-on (or degenerate) cannot hold the other
    // feature's vertices.
    const auto usable = [](Real den) { return !(std::fabs(den) <= kEpsilon); };

    if (n2 >= 3) {
        const Vector3 m2 = cross(q[1] - q[0], q[2] - q[0]);
        const Real den = dot(m2, normal1);
        if (usable(den)) {
            for (std::size_t i = 0; i < n1; ++i) {
                if (!point_in_polygon(poly1[i], poly2, n2)) continue;
                const Vector3& p = f1.vertices[i];
                const Real dist = dot(q[0] - p, m2) / den;
                out.add_with_dist(p, out.to_shape2(p + normal1 * dist), dist, f1.vids[i], f2.fid);
            }
        }
    }

    if (n1 >= 3) {
        const Vector3& p0 = f1.vertices[0];
        const Vector3 m1 = cross(f1.vertices[1] - p0, f1.vertices[2] - p0);
        const Real den = dot(m1, normal1);
        if (usable(den)) {
            for (std::size_t i = 0; i < n2; ++i) {
                if (!point_in_polygon(poly2[i], poly1, n1)) continue;
                const Real dist = dot(q[i] - p0, m1) / den;
                out.add_with_dist(q[i] - normal1 * dist, f2.vertices[i], dist, f1.fid, f2.vids[i]);
            }
        }
    }

    if (n1 == 0 || n2 == 0) return;
    std::array<Edge2, 4> edges1;
    std::array<Edge2, 4> edges2;
    for (std::size_t i = 0; i < n1; ++i) edges1[i] = Edge2(poly1[i], poly1[(i + 1) % n1]);
    for (std::size_t j = 0; j < n2; ++j) edges2[j] = Edge2(poly2[j], poly2[(j + 1) % n2]);
    for (std::size_t j = 0; j < n2; ++j) {
        const std::size_t j1 = (j + 1) % n2;
        for (std::size_t i = 0; i < n1; ++i) {
            const auto st = interior_crossing(edges1[i], edges2[j]);
            if (!st) continue;
            const auto [s, t] = *st;
            const std::size_t i1 = (i + 1) % n1;
            const Vector3 x1 = f1.vertices[i] * (1 - s) + f1.vertices[i1] * s;
            const Vector3 x2 = q[j] * (1 - t) + q[j1] * t;
            out.add(x1, x2, out.to_shape2(x2), f1.eids[i], f2.eids[j]);
        }
    }
}

}  // namespace detail::clip

// Parameters (s, t) of the closest points a1 + s (a2 - a1) and b1 + t (b2 - b1)
// of the lines through two 2-D segments, not clamped; none when the lines are
// parallel.
inline std::optional<std::pair<Real, Real>> segment_segment_closest_parameters_2d(const Vector2& a1,
                                                                                  const Vector2& a2,
                                                                                  const Vector2& b1,
                                                                                  const Vector2& b2) {
    return detail::clip::closest_parameters(detail::clip::Edge2(a1, a2), detail::clip::Edge2(b1, b2));
}

// Appends to `points` the contacts between feature 1 (shape 1's frame) and
// feature 2 (shape 2's frame, placed by `pos12`). `normal1` is the unit
// normal in shape 1's frame from shape 1 toward shape 2. No distance limit is
// applied. With `flipped`, each point's two sides (points and feature ids)
// are exchanged for a caller that swapped the shapes. `pos21` and `normal2`
// complete the pair's description but are not needed here.
template <class Point>
void polygonal_feature_contacts(const Pose& pos12, const Pose& /*pos21*/, const Vector3& normal1,
                                const Vector3& /*normal2*/, const PolygonalFeature& feature1,
                                const PolygonalFeature& feature2, std::vector<Point>& points, bool flipped) {
    detail::clip::Emitter<Point> out(pos12, normal1, points, flipped);
    if (feature1.num_vertices == 2 && feature2.num_vertices == 2) {
        detail::clip::edge_edge_contacts(pos12, normal1, feature1, feature2, out);
    } else {
        detail::clip::polygon_contacts(pos12, normal1, feature1, feature2, out);
    }
}

}  // namespace corvane::geometry
