#include "geometry/query/pair/segment_triangle.hpp"

#include "geometry/query/pair/segment_segment.hpp"
#include "geometry/query/point/point_triangle.hpp"
#include "math/vector_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::geometry {
namespace {

using Double3 = std::array<double, 3>;

Double3 widened(const Vector3& v) { return {double(v.x()), double(v.y()), double(v.z())}; }
Double3 minus(const Double3& u, const Double3& v) { return {u[0] - v[0], u[1] - v[1], u[2] - v[2]}; }
double dot3(const Double3& u, const Double3& v) { return (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2]; }
Double3 cross3(const Double3& u, const Double3& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

using Double2 = std::array<double, 2>;

// Twice the signed area of (u, v, w).
double orient(const Double2& u, const Double2& v, const Double2& w) {
    return (v[0] - u[0]) * (w[1] - u[1]) - (v[1] - u[1]) * (w[0] - u[0]);
}

bool same_signs(double x, double y, double z) { return (x >= 0 && y >= 0 && z >= 0) || (x <= 0 && y <= 0 && z <= 0); }

// w on the segment [u, v], given that the three lie on one line.
bool within(const Double2& u, const Double2& v, const Double2& w) {
    return std::min(u[0], v[0]) <= w[0] && w[0] <= std::max(u[0], v[0]) && std::min(u[1], v[1]) <= w[1] &&
           w[1] <= std::max(u[1], v[1]);
}

// Whether the closed segments [p, q] and [r, s] of a plane share a point.
bool segments_meet(const Double2& p, const Double2& q, const Double2& r, const Double2& s) {
    const double o1 = orient(p, q, r), o2 = orient(p, q, s), o3 = orient(r, s, p), o4 = orient(r, s, q);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return true;
    return (o1 == 0 && within(p, q, r)) || (o2 == 0 && within(p, q, s)) || (o3 == 0 && within(r, s, p)) ||
           (o4 == 0 && within(r, s, q));
}

// A segment lying in the triangle's plane, seen along the axis the
// normal `n` leans along most.
bool meets_in_plane(const Double3& n, const Double3& p, const Double3& q, const std::array<Double3, 3>& t) {
    int drop = 0;
    for (int k = 1; k < 3; ++k) {
        if (std::abs(n[k]) > std::abs(n[drop])) drop = k;
    }
    const int i = (drop + 1) % 3, j = (drop + 2) % 3;
    const auto flat = [&](const Double3& v) { return Double2{v[i], v[j]}; };
    const Double2 p2 = flat(p), q2 = flat(q);
    const std::array<Double2, 3> c{flat(t[0]), flat(t[1]), flat(t[2])};
    if (same_signs(orient(c[0], c[1], p2), orient(c[1], c[2], p2), orient(c[2], c[0], p2))) return true;
    for (int k = 0; k < 3; ++k) {
        if (segments_meet(p2, q2, c[k], c[(k + 1) % 3])) return true;
    }
    return false;
}

}  // namespace

bool segment_meets_triangle(const Vector3& p, const Vector3& q, const Vector3& a, const Vector3& b, const Vector3& c) {
    const std::array<Double3, 3> t{widened(a), widened(b), widened(c)};
    const Double3 pd = widened(p), qd = widened(q);
    const Double3 n = cross3(minus(t[1], t[0]), minus(t[2], t[0]));
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) return false;
    const double hp = dot3(n, minus(pd, t[0]));
    const double hq = dot3(n, minus(qd, t[0]));
    if ((hp > 0 && hq > 0) || (hp < 0 && hq < 0)) return false;
    if (hp == 0 && hq == 0) return meets_in_plane(n, pd, qd, t);
    // The segment reaches the plane: it meets the triangle where the line
    // through it passes on one side of every edge, or on an edge.
    const Double3 d = minus(qd, pd);
    const Double3 ra = minus(t[0], pd), rb = minus(t[1], pd), rc = minus(t[2], pd);
    return same_signs(dot3(d, cross3(ra, rb)), dot3(d, cross3(rb, rc)), dot3(d, cross3(rc, ra)));
}

Real segment_triangle_distance(const Vector3& p, const Vector3& q, const Vector3& a, const Vector3& b,
                               const Vector3& c) {
    if (segment_meets_triangle(p, q, a, b, c)) return 0;
    const auto from_triangle = [&](const Vector3& x) {
        return norm(project_point_on_triangle_with_location(a, b, c, x, false).first.point - x);
    };
    Real least = std::min(from_triangle(p), from_triangle(q));
    const std::array<Vector3, 3> corners{a, b, c};
    for (int k = 0; k < 3; ++k) {
        const Vector3& e0 = corners[k];
        const Vector3& e1 = corners[(k + 1) % 3];
        const SegmentParameters at = segment_segment_nearest_parameters(p, q, e0, e1);
        least = std::min(least, norm(segment_point_at(p, q, at.s) - segment_point_at(e0, e1, at.u)));
    }
    return least;
}

}  // namespace corvane::geometry
