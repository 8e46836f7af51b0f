#pragma once
// A set of the 128 interaction buckets as two 64-bit words, so that every
// bucket is tested with a few word operations and the first one is found by
// counting trailing zeros.
#include <bit>
#include <cstdint>

namespace corvane::dynamics {

inline constexpr unsigned kBucketCount = 128;

struct BucketMask {
    // Buckets 0 to 63, then 64 to 127.
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;

    static constexpr BucketMask all() { return {~std::uint64_t(0), ~std::uint64_t(0)}; }

    constexpr bool empty() const { return (lo | hi) == 0; }
    constexpr bool full() const { return (lo & hi) == ~std::uint64_t(0); }
    constexpr bool test(unsigned b) const { return ((b < 64 ? lo : hi) >> (b & 63)) & 1; }
    constexpr void set(unsigned b) { (b < 64 ? lo : hi) |= std::uint64_t(1) << (b & 63); }
    constexpr void reset(unsigned b) { (b < 64 ? lo : hi) &= ~(std::uint64_t(1) << (b & 63)); }

    // The lowest bucket in the set; the set must not be empty.
    constexpr unsigned first() const {
        return lo != 0 ? unsigned(std::countr_zero(lo)) : 64 + unsigned(std::countr_zero(hi));
    }

    friend constexpr BucketMask operator|(BucketMask a, BucketMask b) { return {a.lo | b.lo, a.hi | b.hi}; }
    friend constexpr BucketMask operator&(BucketMask a, BucketMask b) { return {a.lo & b.lo, a.hi & b.hi}; }
    friend constexpr BucketMask operator~(BucketMask a) { return {~a.lo, ~a.hi}; }
    BucketMask& operator|=(BucketMask b) { return *this = *this | b; }
    BucketMask& operator&=(BucketMask b) { return *this = *this & b; }
    friend constexpr bool operator==(BucketMask, BucketMask) = default;
};

}  // namespace corvane::dynamics
