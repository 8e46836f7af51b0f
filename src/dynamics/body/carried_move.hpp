#pragma once
// A centre of mass moved by one of many substeps in a row, carrying the part
// of each move that the rounding of the position dropped into the next.
#include "math/lanes.hpp"
#include "math/real.hpp"

namespace corvane::dynamics {

// From this far out along an axis, m, a position's spacing in single
// precision (15 um and up) swallows the moves of slow bodies: a substep of
// 1/6720 s at 0.2 m/s moves 30 um, and at 4.6 km one under 1.6 m/s rounds
// away entirely, so a body there stood still while its velocity grew. Nearer
// the origin the rounding drops at most a few micrometres a step, and a
// substep moves a body as it always has.
inline constexpr Real kCarryMovesFrom = 128.0f;

// `com` moved by `move` (one lane or four, one axis); `lag` (in and out) is
// what the moves before lost to the rounding, made up here. Where the centre
// lies farther out than it moves, as it does wherever the rounding matters,
// the loss is found exactly.
template <class L>
L carried_move(L com, L move, L& lag) {
    const auto far = le(splat<L>(kCarryMovesFrom), lane_abs(com));
    const L with_lag = move + lag;
    const L moved = com + with_lag;
    lag = select(far, with_lag - (moved - com), splat<L>(0));
    return select(far, moved, com + move);
}

}  // namespace corvane::dynamics
