/*
 * Clips segment (c, d) to where it overlaps segment (a, b) along a to b, using projections scaled
 * by l2 so that a sits at 0 and b at l2. Each end is either cut at a or b, or kept as an endpoint
 * of (c, d) and projected onto (a, b).
 */
#include "geometry/query/clip/clip_segment_segment.hpp"

#include "math/vector_ops.hpp"

namespace corvane::geometry {

std::optional<std::array<ClippedPair, 2>> clip_segment_segment(const Vector3& a, const Vector3& b, const Vector3& c,
                                                               const Vector3& d) {
    const Vector3 ab = b - a;
    const Real l2 = norm_squared(ab);
    const Real pc = dot(ab, c - a);
    const Real pd = dot(ab, d - a);

    const bool c_high = pc > pd;  // equal projections make d the high point
    const Vector3& high = c_high ? c : d;
    const Vector3& low = c_high ? d : c;
    const Real ph = c_high ? pc : pd;
    const Real pl = c_high ? pd : pc;
    const std::uint64_t high_code = c_high ? 0 : 2;
    const std::uint64_t low_code = c_high ? 2 : 0;

    // A projection landing exactly on 0 or l2 still counts as an overlap.
    if (pl > l2 || ph < 0) return std::nullopt;
    // Every cut below divides by l2 or by ph - pl.
    const bool cut_low = !(pl > 0);
    const bool cut_high = !(ph < l2);
    if (l2 == 0 || ((cut_low || cut_high) && ph == pl)) return std::nullopt;

    const Vector3 span = high - low;
    // For a=(0,0,0), b=(2,0,0), c=(-1,1,0), d=(1,1,0): l2=4 and pl=-2, so the low end is cut at a,
    // paired with (0,1,0) on segment 2 (code 1).
    const ClippedPair lo = cut_low ? ClippedPair{0, a, low + span * ((0 - pl) / (ph - pl)), 1}
                                   : ClippedPair{1, a + ab * (pl / l2), low, low_code};
    const ClippedPair hi = cut_high ? ClippedPair{2, b, low + span * ((l2 - pl) / (ph - pl)), 1}
                                    : ClippedPair{1, a + ab * (ph / l2), high, high_code};
    return std::array<ClippedPair, 2>{lo, hi};
}

}  // namespace corvane::geometry
