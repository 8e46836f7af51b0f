#pragma once
// Comparisons and the one-island setup shared by the engine's tests.
#include "dynamics/island/island_manager.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane::dynamics::test {

inline void expect_near(const Vector3& a, const Vector3& b, Real tol = 2e-6f) {
    EXPECT_NEAR(a.x(), b.x(), tol) << "x";
    EXPECT_NEAR(a.y(), b.y(), tol) << "y";
    EXPECT_NEAR(a.z(), b.z(), tol) << "z";
}

// Rotations equal up to the quaternion's sign.
inline void expect_near(const Rotation& a, const Rotation& b, Real tol = 2e-6f) {
    const Real s = a.coeffs().dot(b.coeffs()) < 0 ? Real(-1) : Real(1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(a.coeffs()[k], s * b.coeffs()[k], tol) << "component " << k;
}

inline void expect_near(const Pose& a, const Pose& b, Real tol = 2e-6f) {
    expect_near(a.rotation, b.rotation, tol);
    expect_near(a.translation, b.translation, tol);
}

inline Rotation about_axis(const Vector3& axis, Real angle) {
    return Rotation(Eigen::AngleAxis<Real>(angle, axis.normalized()));
}

inline bool is_nan(const Vector3& v) { return std::isnan(v.x()) || std::isnan(v.y()) || std::isnan(v.z()); }

// `islands` made to hold `bodies` (each at its offset) as its one awake
// island, without additional solver substeps, for the step's stages to run
// on a hand-built scene.
inline const IslandManager& as_one_awake_island(IslandManager& islands, const std::vector<RigidBodyHandle>& bodies) {
    islands.active_dynamic_set = bodies;
    islands.active_islands = {0, bodies.size()};
    islands.active_islands_additional_solver_iterations = {0};
    return islands;
}

}  // namespace corvane::dynamics::test
