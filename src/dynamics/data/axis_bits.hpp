#pragma once
// One bit per degree of freedom, used for a body's locked axes and for a
// joint's locked, limited, motorised and coupled axes. Axis n is bit 1 << n:
// translations along x, y, z, then rotations about x, y, z.
#include <cstdint>

namespace corvane::dynamics {

using AxisLocks = std::uint8_t;
using JointAxisBits = std::uint8_t;

inline constexpr std::uint8_t kAxisLinX = 0x01;
inline constexpr std::uint8_t kAxisLinY = 0x02;
inline constexpr std::uint8_t kAxisLinZ = 0x04;
inline constexpr std::uint8_t kAxisAngX = 0x08;
inline constexpr std::uint8_t kAxisAngY = 0x10;
inline constexpr std::uint8_t kAxisAngZ = 0x20;
inline constexpr std::uint8_t kAxesLin = kAxisLinX | kAxisLinY | kAxisLinZ;
inline constexpr std::uint8_t kAxesAng = kAxisAngX | kAxisAngY | kAxisAngZ;

}  // namespace corvane::dynamics
