#pragma once
#include "math/real.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace corvane::geometry {

// One end of a clipped overlap: where it lies on each segment. A position
// code is 0 at the segment's first point, 2 at its second, 1 in between.
struct ClippedPair {
    std::uint64_t code1 = 0;
    Vector3 point1 = Vector3::Zero();
    Vector3 point2 = Vector3::Zero();
    std::uint64_t code2 = 0;
};

// Segment 2 (c, d) clipped to the extent of segment 1 (a, b) along segment
// 1's direction: the low end, then the high end; none when their projections
// do not overlap, when segment 1 has no length, or when an end would have to
// be cut from a segment 2 that projects to a single value.
std::optional<std::array<ClippedPair, 2>> clip_segment_segment(const Vector3& a, const Vector3& b, const Vector3& c,
                                                               const Vector3& d);

}  // namespace corvane::geometry
