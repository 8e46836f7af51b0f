#pragma once
// The engine's numeric types and recurring constants. The engine works in
// single precision throughout; Eigen supplies the fixed-size storage, while the
// rounding-sensitive reductions live in vector_ops.hpp.
#include <Eigen/Core>
#include <Eigen/Geometry>

#include <limits>

namespace corvane {

using Real = float;
using Vector3 = Eigen::Matrix<Real, 3, 1>;
using Matrix3 = Eigen::Matrix<Real, 3, 3>;
// Unit quaternion, stored (i, j, k, w).
using Rotation = Eigen::Quaternion<Real>;

// Machine epsilon of f32 (2^-23): the degeneracy floor of the geometry.
inline constexpr Real kEpsilon = std::numeric_limits<Real>::epsilon();
// Its square (2^-46): the squared length under which a vector is not normalised.
inline constexpr Real kEpsilonSquared = kEpsilon * kEpsilon;
// GJK's convergence tolerance.
inline constexpr Real kGjkTolerance = 1.1920929e-6f;
// Largest finite f32: the open bound of searches and the empty box's corner.
inline constexpr Real kMaxReal = std::numeric_limits<Real>::max();
inline constexpr Real kPi = 3.1415927f;
// 2 pi rounded to f32: turns a frequency in Hz into rad/s.
inline constexpr Real kTwoPi = 6.2831855f;
inline constexpr Real kHalfPi = 1.5707964f;
inline constexpr Real kQuarterPi = 0.7853982f;
// 1 / sqrt(3) rounded to f32: the component of a unit cube-corner direction.
inline constexpr Real kInvSqrt3 = 0.57735026f;

}  // namespace corvane
