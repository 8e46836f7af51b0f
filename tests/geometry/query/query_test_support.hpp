#pragma once
// Helpers shared by the query tests: a seeded random source, rotations, loose
// vector comparisons and double-precision reference geometry.
#include "geometry/query/exact_distance.hpp"
#include "math/pose.hpp"
#include "math/vector_ops.hpp"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace corvane::geometry::qt {

using Vec3d = Eigen::Vector3d;

inline Vec3d to_d(const Vector3& v) { return v.cast<double>(); }

inline Rotation about(const Vector3& axis, Real angle) {
    return Rotation(Eigen::AngleAxis<Real>(angle, axis.normalized()));
}

inline void expect_near(const Vector3& a, const Vector3& b, Real tol = 2e-6f) {
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

class Random {
public:
    explicit Random(unsigned seed) : gen_(seed) {}
    Real uniform(Real lo, Real hi) { return std::uniform_real_distribution<Real>(lo, hi)(gen_); }
    Vector3 vector(Real lo, Real hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
    Rotation rotation() {
        Vector3 axis = vector(-1, 1);
        while (axis.squaredNorm() < 1e-3f) axis = vector(-1, 1);
        return about(axis, uniform(-3.1f, 3.1f));
    }
    Pose pose(Real extent) { return {rotation(), vector(-extent, extent)}; }

private:
    std::mt19937 gen_;
};

// Distance from p to segment [a, b] and to the filled triangle (a, b, c),
// in double precision.
inline double segment_distance(const Vec3d& a, const Vec3d& b, const Vec3d& p) {
    return exact::point_segment(a, b, p);
}
inline double triangle_distance(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& p) {
    return exact::point_triangle(a, b, c, p);
}

// Distance between segments [p0, p1] and [q0, q1], in double precision: a
// ternary search over the first segment's parameter of the distance to the
// second segment, which is convex in it.
inline double segment_segment_distance(const Vec3d& p0, const Vec3d& p1, const Vec3d& q0, const Vec3d& q1) {
    const auto dist_at = [&](double s) {
        const Vec3d x = p0 + (p1 - p0) * s;
        return segment_distance(q0, q1, x);
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (dist_at(m1) < dist_at(m2)) hi = m2;
        else lo = m1;
    }
    return std::min({dist_at(0), dist_at(1), dist_at((lo + hi) / 2)});
}

// A box in double precision: half extents at a pose.
struct BoxD {
    Vec3d half;
    Eigen::Matrix3d rot;
    Vec3d center;

    BoxD(const Vector3& h, const Pose& pose)
        : half(to_d(h)), rot(pose.rotation.cast<double>().toRotationMatrix()), center(to_d(pose.translation)) {}

    Vec3d project(const Vec3d& p) const {
        Vec3d local = rot.transpose() * (p - center);
        for (int i = 0; i < 3; ++i) local[i] = std::clamp(local[i], -half[i], half[i]);
        return rot * local + center;
    }
    // Half the box's extent along a unit axis.
    double radius(const Vec3d& n) const {
        const Vec3d m = rot.transpose() * n;
        return std::abs(m.x()) * half.x() + std::abs(m.y()) * half.y() + std::abs(m.z()) * half.z();
    }
};

// Distance between two disjoint boxes by alternating projections.
inline double box_box_distance(const BoxD& a, const BoxD& b) {
    Vec3d x = a.center;
    Vec3d y = b.center;
    for (int i = 0; i < 20000; ++i) {
        y = b.project(x);
        x = a.project(y);
    }
    return (x - y).norm();
}

// Penetration depth of two overlapping boxes (least overlap over the fifteen
// separating axes) and the axis, oriented from box a toward box b.
inline double box_box_depth(const BoxD& a, const BoxD& b, Vec3d* axis) {
    std::vector<Vec3d> axes;
    for (int i = 0; i < 3; ++i) {
        axes.push_back(a.rot.col(i));
        axes.push_back(b.rot.col(i));
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const Vec3d c = a.rot.col(i).cross(b.rot.col(j));
            if (c.norm() > 1e-6) axes.push_back(c.normalized());
        }
    const Vec3d t = b.center - a.center;
    double best = 1e300;
    for (const Vec3d& n : axes) {
        const double overlap = a.radius(n) + b.radius(n) - std::abs(n.dot(t));
        if (overlap < best) {
            best = overlap;
            *axis = n.dot(t) >= 0 ? n : Vec3d(-n);
        }
    }
    return best;
}

}  // namespace corvane::geometry::qt
