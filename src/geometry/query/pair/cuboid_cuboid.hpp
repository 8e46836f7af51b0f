#pragma once
// Intersection and distance of two cuboids by separating axes.
#include "geometry/shape/cuboid.hpp"
#include "math/pose.hpp"

namespace corvane::geometry {

// Both cuboids' face axes, then the nine edge-edge axes.
bool intersection_test_cuboid_cuboid(const Pose& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2);

// 0 when they overlap. The best separating axis names a candidate pair of
// features; when their distance equals the separation, it is exact, else
// the shapes' support maps settle it by GJK. NaN input stops the call.
Real distance_cuboid_cuboid(const Pose& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2);

}  // namespace corvane::geometry
