#pragma once
// Whether points lie within a tolerance of one plane. A plane fitted to the
// points by least squares is not the plane they lie nearest to at worst:
// the four corners of a cell measured 0.09 mm up and down about a level
// top lie within 0.09 mm of it, and up to 0.12 mm from the plane fitted
// to them by area. The test here finds a plane within the tolerance of
// every point wherever the least-squares plane comes near enough to
// start from, and its answer does not depend on the order of the points.
#include "math/real.hpp"

#include <array>
#include <span>

namespace corvane::world {

// The plane nearest a set of points by least squares.
struct FittedPlane {
    // A point on it (the points' centre) and its unit normal, in double.
    std::array<double, 3> point{};
    std::array<double, 3> normal{};
    double distance(const Vector3& p) const;
};

// The least-squares plane of `points` (at least one), the same whatever
// their order. Throws std::bad_alloc.
FittedPlane least_squares_plane(std::span<const Vector3> points);

// Whether every point of `points` lies within `tolerance` (m) of one plane,
// as given before they were rounded to single precision (up to that
// rounding). True for fewer than four points, and for points on one line.
// Throws std::bad_alloc.
bool within_one_plane(std::span<const Vector3> points, double tolerance);

}  // namespace corvane::world
