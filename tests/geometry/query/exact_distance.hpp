#pragma once
// Exact distances, in double precision, from a ball, capsule or cylinder at
// the origin to a cuboid or triangle placed at pos12, and between two
// capsules: the distance to the
// polyhedron is convex along any line, so it is minimised over the round
// shape's parameters by nested golden-section searches (one for a capsule's
// axis, three for a cylinder's height and disc). Independent of GJK; a
// cylinder costs a few milliseconds, so test tables keep to the others.
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/triangle.hpp"
#include "math/pose.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane::geometry::exact {

using Vec3d = Eigen::Vector3d;

inline Vec3d d(const Vector3& v) { return v.cast<double>(); }

inline double point_segment(const Vec3d& a, const Vec3d& b, const Vec3d& p) {
    const Vec3d ab = b - a;
    const double l2 = ab.squaredNorm();
    const double t = l2 > 0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
    return (a + ab * t - p).norm();
}

inline double point_triangle(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& p) {
    const Vec3d n = (b - a).cross(c - a);
    const double n2 = n.squaredNorm();
    if (n2 > 0) {
        const Vec3d q = p - n * ((p - a).dot(n) / n2);
        if ((c - b).cross(q - b).dot(n) >= 0 && (a - c).cross(q - c).dot(n) >= 0 &&
            (b - a).cross(q - a).dot(n) >= 0) {
            return (q - p).norm();
        }
    }
    return std::min({point_segment(a, b, p), point_segment(b, c, p), point_segment(a, c, p)});
}

// Distance from a point of shape 1's frame to a cuboid or triangle at pos12.
class Polyhedron {
public:
    Polyhedron(const Shape& shape, const Pose& pos12)
        : shape_(shape), rotation_(pos12.rotation.cast<double>()), translation_(d(pos12.translation)) {}

    double operator()(const Vec3d& x) const {
        const Vec3d p = rotation_.conjugate() * (x - translation_);
        if (const Cuboid* c = shape_.downcast<Cuboid>()) {
            const Vec3d h = d(c->half_extents);
            return (p - p.cwiseMax(-h).cwiseMin(h)).norm();
        }
        if (const Triangle* t = shape_.downcast<Triangle>()) return point_triangle(d(t->a), d(t->b), d(t->c), p);
        throw std::logic_error("no exact distance to this kind");
    }

private:
    const Shape& shape_;
    Eigen::Quaterniond rotation_;
    Vec3d translation_;
};

// The minimum of a convex function over [lo, hi].
template <class F>
double golden_minimum(double lo, double hi, F&& f, int steps) {
    const double g = 0.38196601125010515;
    double m1 = lo + (hi - lo) * g, m2 = hi - (hi - lo) * g;
    double f1 = f(m1), f2 = f(m2);
    for (int i = 0; i < steps; ++i) {
        if (f1 < f2) {
            hi = m2, m2 = m1, f2 = f1;
            m1 = lo + (hi - lo) * g, f1 = f(m1);
        } else {
            lo = m1, m1 = m2, f1 = f2;
            m2 = hi - (hi - lo) * g, f2 = f(m2);
        }
    }
    return std::min({f1, f2, f(lo), f(hi)});
}

inline double segment_segment(const Vec3d& a1, const Vec3d& b1, const Vec3d& a2, const Vec3d& b2) {
    return golden_minimum(0, 1, [&](double s) { return point_segment(a2, b2, a1 + (b1 - a1) * s); }, 120);
}

// Two capsules, 0 when they overlap.
inline double capsule_capsule(const Capsule& c1, const Capsule& c2, const Pose& pos12) {
    const Eigen::Quaterniond q = pos12.rotation.cast<double>();
    const Vec3d t = d(pos12.translation);
    const double axes = segment_segment(d(c1.segment.a), d(c1.segment.b), q * d(c2.segment.a) + t, q * d(c2.segment.b) + t);
    return std::max(axes - c1.radius - c2.radius, 0.0);
}

// 0 when the shapes overlap.
inline double distance(const Shape& round, const Shape& polyhedron, const Pose& pos12) {
    const Polyhedron to(polyhedron, pos12);
    if (const Ball* b = round.downcast<Ball>()) return std::max(to(Vec3d::Zero()) - b->radius, 0.0);
    if (const Capsule* c = round.downcast<Capsule>()) {
        const Vec3d a = d(c->segment.a), ab = d(c->segment.b) - a;
        return std::max(golden_minimum(0, 1, [&](double s) { return to(a + ab * s); }, 120) - c->radius, 0.0);
    }
    if (const Cylinder* c = round.downcast<Cylinder>()) {
        const double r = c->radius;
        return golden_minimum(-c->half_height, c->half_height, [&](double y) {
            return golden_minimum(-r, r, [&](double x) {
                const double w = std::sqrt(std::max(r * r - x * x, 0.0));
                return golden_minimum(-w, w, [&](double z) { return to(Vec3d(x, y, z)); }, 48);
            }, 48);
        }, 48);
    }
    throw std::logic_error("no exact distance from this kind");
}

}  // namespace corvane::geometry::exact
