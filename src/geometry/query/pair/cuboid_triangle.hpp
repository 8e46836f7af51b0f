#pragma once
// Intersection and closest points of a cuboid and a triangle (the triangle
// placed by pos12 in the cuboid's frame) by separating axes: the cuboid's
// faces, the triangle's normal and the nine edge-edge axes.
#include "geometry/query/pair/contact.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/triangle.hpp"
#include "math/pose.hpp"

namespace corvane::geometry {

bool intersection_test_cuboid_triangle(const Pose& pos12, const Cuboid& cuboid, const Triangle& triangle);

// The best separating axis names a candidate pair of features; when their
// distance equals the separation it is exact, else the shapes' support maps
// settle it by GJK. NaN input stops the call.
ClosestPoints closest_points_cuboid_triangle(const Pose& pos12, const Cuboid& cuboid, const Triangle& triangle,
                                             Real max_dist);

}  // namespace corvane::geometry
