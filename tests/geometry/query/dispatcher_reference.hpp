#pragma once
// Reference geometry for the dispatcher tests, in double precision and
// independent of the routines under test: each convex kind's support function
// written out from its parameters, and the signed distance of two convex
// shapes as the largest separation over all directions,
//   s(u) = -h2(-u) - h1(u),   signed distance = max over unit u of s(u),
// which is the distance of disjoint shapes and minus the penetration depth of
// overlapping ones. The maximum is found by a dense sweep of the sphere and a
// pattern search around the best direction.
#include "geometry/shape/ball.hpp"
#include "geometry/shape/capsule.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/cylinder.hpp"
#include "geometry/shape/triangle.hpp"
#include "geometry/shape/trimesh.hpp"
#include "math/pose.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane::geometry::ref {

using Vec3d = Eigen::Vector3d;
using Quatd = Eigen::Quaterniond;

struct Posed {
    Quatd rotation = Quatd::Identity();
    Vec3d translation = Vec3d::Zero();

    static Posed from(const Pose& p) { return {p.rotation.cast<double>(), p.translation.cast<double>()}; }
    Vec3d point(const Vec3d& p) const { return rotation * p + translation; }
    Vec3d vector(const Vec3d& v) const { return rotation * v; }
    Vec3d inverse_point(const Vec3d& p) const { return rotation.conjugate() * (p - translation); }
    Vec3d inverse_vector(const Vec3d& v) const { return rotation.conjugate() * v; }
};

inline Vec3d d(const Vector3& v) { return v.cast<double>(); }

// Support function of a convex shape in its own frame, along any direction.
inline double support(const Shape& shape, const Vec3d& u) {
    if (const Ball* b = shape.downcast<Ball>()) return b->radius * u.norm();
    if (const Cuboid* c = shape.downcast<Cuboid>()) return d(c->half_extents).dot(u.cwiseAbs());
    if (const Capsule* c = shape.downcast<Capsule>()) {
        return std::max(d(c->segment.a).dot(u), d(c->segment.b).dot(u)) + c->radius * u.norm();
    }
    if (const Cylinder* c = shape.downcast<Cylinder>()) {
        return c->half_height * std::fabs(u.y()) + c->radius * std::hypot(u.x(), u.z());
    }
    if (const Triangle* t = shape.downcast<Triangle>()) {
        return std::max({d(t->a).dot(u), d(t->b).dot(u), d(t->c).dot(u)});
    }
    throw std::logic_error("no reference support function for this kind");
}

// Shape 1 at the origin, shape 2 at `pos12`: the separation along unit u.
inline double separation(const Shape& s1, const Shape& s2, const Posed& pos12, const Vec3d& u) {
    const double h2 = support(s2, pos12.inverse_vector(-u)) + (-u).dot(pos12.translation);
    return -h2 - support(s1, u);
}

// The largest separation and its direction.
struct SignedDistance {
    double value;
    Vec3d direction;
};

// The separation has local maxima on the sphere (a flat triangle has one
// on each side), so the pattern search starts from the best few directions of
// the sweep that lie apart from each other, and from `hint` (the direction
// found for a nearby pose) when given.
inline SignedDistance signed_distance(const Shape& s1, const Shape& s2, const Posed& pos12,
                                      const std::optional<Vec3d>& hint = std::nullopt) {
    constexpr int kSweep = 1200;
    constexpr int kSeeds = 4;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    std::vector<SignedDistance> sweep;
    sweep.reserve(kSweep + 1);
    if (hint) sweep.push_back({separation(s1, s2, pos12, *hint), *hint});
    for (int i = 0; i < kSweep; ++i) {
        const double y = 1.0 - 2.0 * (i + 0.5) / kSweep;
        const double r = std::sqrt(1.0 - y * y);
        const Vec3d u(r * std::cos(golden * i), y, r * std::sin(golden * i));
        sweep.push_back({separation(s1, s2, pos12, u), u});
    }
    std::sort(sweep.begin(), sweep.end(), [](const SignedDistance& a, const SignedDistance& b) { return a.value > b.value; });
    std::vector<SignedDistance> seeds;
    for (const SignedDistance& c : sweep) {
        if (seeds.size() == kSeeds) break;
        const bool apart = std::all_of(seeds.begin(), seeds.end(),
                                       [&](const SignedDistance& s) { return s.direction.dot(c.direction) < 0.95; });
        if (apart) seeds.push_back(c);
    }
    SignedDistance overall{-1e300, Vec3d::UnitX()};
    for (SignedDistance best : seeds) {
        // 24 directions in the tangent plane; the step halves when none
        // improves, or after a few moves (a ridge is followed in zig-zags).
        for (double step = 0.05; step > 1e-9; step *= 0.5) {
            for (int moves = 0; moves < 8; ++moves) {
                const Vec3d u = best.direction;
                const Vec3d t1 = u.unitOrthogonal();
                const Vec3d t2 = u.cross(t1);
                const SignedDistance before = best;
                for (int k = 0; k < 24; ++k) {
                    const double a = 2 * M_PI * k / 24;
                    const Vec3d v = (u + step * (std::cos(a) * t1 + std::sin(a) * t2)).normalized();
                    const double sv = separation(s1, s2, pos12, v);
                    if (sv > best.value) best = {sv, v};
                }
                if (!(best.value > before.value)) break;
            }
        }
        if (best.value > overall.value) overall = best;
    }
    return overall;
}

// The first times in [t0, t1] at which the largest separation of shape 1
// and the moving shape 2 (placed by `pose_at(t)`) falls to `early` and to
// `late` (early >= late): a scan of `steps` intervals refined by bisection.
struct FirstTimes {
    std::optional<double> early;
    std::optional<double> late;
};

template <class PoseAt>
inline FirstTimes first_times_within(const Shape& s1, const Shape& s2, PoseAt&& pose_at, double t0, double t1,
                                     double early, double late, int steps = 40) {
    std::optional<Vec3d> hint;
    auto gap = [&](double t) {
        const SignedDistance sd = signed_distance(s1, s2, pose_at(t), hint);
        hint = sd.direction;
        return sd.value;
    };
    auto refine = [&](double lo, double hi, double target) {
        for (int k = 0; k < 24; ++k) {
            const double mid = 0.5 * (lo + hi);
            (gap(mid) <= target ? hi : lo) = mid;
        }
        return hi;
    };
    FirstTimes out;
    double prev = t0;
    for (int i = 0; i <= steps && !out.late; ++i) {
        const double t = t0 + (t1 - t0) * i / steps;
        const double g = gap(t);
        if (!out.early && g <= early) out.early = i == 0 ? t0 : refine(prev, t, early);
        if (g <= late) out.late = i == 0 ? t0 : refine(prev, t, late);
        prev = t;
    }
    return out;
}

}  // namespace corvane::geometry::ref
