#pragma once
// Bounds with a fixed NaN reading, so every formula says which one it means.
//
//   floored_at(x, b)    "floored at b", "raised to at least b", "the larger of x and b":
//                       a NaN x becomes b.
//   capped_at(x, b)     "cut at b" (an upper bound): a NaN x passes through.
//   clamped(x, lo, hi)  "clamped to [lo, hi]": a NaN x passes through.
//   larger_of(a, b)     the larger; if one is NaN, the other.
//   smaller_of(a, b)    the smaller; if one is NaN, the other.
//
// std::min/std::max are not used for these: their NaN result depends on
// argument order.
namespace corvane {

template <class T>
constexpr T floored_at(T x, T b) noexcept { return x > b ? x : b; }

template <class T>
constexpr T capped_at(T x, T b) noexcept { return x > b ? b : x; }

// Lower bound that lets NaN pass ("negatives to 0 (NaN passes)").
template <class T>
constexpr T raised_to(T x, T b) noexcept { return x < b ? b : x; }

template <class T>
constexpr T clamped(T x, T lo, T hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }

template <class T>
constexpr T larger_of(T a, T b) noexcept {
    if (a != a) return b;
    if (b != b) return a;
    return a > b ? a : b;
}

template <class T>
constexpr T smaller_of(T a, T b) noexcept {
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? a : b;
}

}  // namespace corvane
