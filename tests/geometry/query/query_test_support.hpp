#pragma once
// Helpers shared by the query tests: a seeded random source, rotations, loose
// vector comparisons and double-precision reference geometry.
#include "math/pose.hpp"
#include "math/vector_ops.hpp"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <random>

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

// Distance from p to segment [a, b], in double precision.
inline double segment_distance(const Vec3d& a, const Vec3d& b, const Vec3d& p) {
    const Vec3d ab = b - a;
    const double l2 = ab.squaredNorm();
    const double t = l2 > 0 ? std::clamp((p - a).dot(ab) / l2, 0.0, 1.0) : 0.0;
    return (a + ab * t - p).norm();
}

// Distance from p to the filled triangle (a, b, c), in double precision.
inline double triangle_distance(const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& p) {
    const Vec3d n = (b - a).cross(c - a);
    const double n2 = n.squaredNorm();
    if (n2 > 0) {
        const Vec3d q = p - n * ((p - a).dot(n) / n2);
        const double u = (c - b).cross(q - b).dot(n);
        const double v = (a - c).cross(q - c).dot(n);
        const double w = (b - a).cross(q - a).dot(n);
        if (u >= 0 && v >= 0 && w >= 0) return (q - p).norm();
    }
    return std::min({segment_distance(a, b, p), segment_distance(b, c, p), segment_distance(a, c, p)});
}

}  // namespace corvane::geometry::qt
