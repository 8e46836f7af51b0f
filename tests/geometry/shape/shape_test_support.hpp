#pragma once
// Helpers shared by the shape tests: directions with signed zeros, sample
// points of each kind's surface, and loose vector comparisons.
#include "math/pose.hpp"
#include "math/vector_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::geometry::testing {

inline Rotation about(const Vector3& axis, Real angle) {
    return Rotation(Eigen::AngleAxis<Real>(angle, axis.normalized()));
}

// Every direction whose components are -1, -0.0, +0.0 or +1 (64, among them
// the 26 axis directions in each signed-zero variant and the 8 zero vectors).
inline std::vector<Vector3> signed_axis_directions() {
    const Real values[] = {-1.0f, -0.0f, 0.0f, 1.0f};
    std::vector<Vector3> out;
    for (Real x : values)
        for (Real y : values)
            for (Real z : values) out.emplace_back(x, y, z);
    return out;
}

// Directions in general position for the extremality checks.
inline std::vector<Vector3> sample_directions() {
    std::vector<Vector3> out;
    for (Vector3 d : signed_axis_directions())
        if (d != Vector3::Zero()) out.push_back(d);
    for (int i = 0; i < 40; ++i) {
        const Real t = static_cast<Real>(i);
        out.emplace_back(std::sin(t * 1.3f + 0.2f), std::cos(t * 0.7f), std::sin(t * 2.9f + 1.0f) * 0.8f);
    }
    return out;
}

// Positive direction sign, counting +0.0 as positive and -0.0 as negative.
inline Real side(Real d) { return std::signbit(d) ? Real(-1) : Real(1); }

inline void expect_near(const Vector3& a, const Vector3& b, Real tol = 2e-6f) {
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

inline const Pose kTurnedPoses[] = {
    Pose::identity(),
    Pose{about({0, 0, 1}, kHalfPi), Vector3(1, 2, 3)},
    Pose{about({1, 0, 0}, kHalfPi), Vector3(-4, 0, 0.5f)},
    Pose{about({1, 2, 3}, 0.8f), Vector3(0.25f, -1, 7)},
    Pose{about({-1, 1, 0}, 2.5f), Vector3(0, 0, 0)},
};

}  // namespace corvane::geometry::testing
