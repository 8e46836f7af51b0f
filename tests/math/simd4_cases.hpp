/*
 * Defining the tests inside a macro lets each including file compile them under its own build of
 * `Simd4f` and with its own suite name. Mask bit k reflects lane k, and lane 0 is the first
 * argument to `set`. The tests pin down cases where builds commonly diverge. These are the operand
 * returned when an input is NaN or both are equal, ordered comparisons being false on NaN while
 * `ne` is true, and sign-bit handling of zeros and NaN under negation, `abs` and `copysign`.
 */
#pragma once
// The four-lane register's contract, run against whichever build of Simd4f the
// including file selected (SSE or the scalar fallback): both must give the same
// answers lane by lane, NaN rules included.
#include "math/simd4.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// The anonymous namespace gives `kNaN` and the tests internal linkage. Worked masks:
// `lt(set(0,9,0,9), splat(5))` is 0b0101, true in lanes 0 and 2. In the comparison test only lane
// 0 compares equal, so `ne` gives 0b1110: 2 ≠ 1, and the two NaN lanes also count as unequal.
// `select` with mask 0b0101 takes 1 in lanes 0 and 2, so the NaNs placed in those lanes of the
// else operand never appear. Negation flips the sign bit even of 0.0 and NaN.
#define CORVANE_SIMD4_CONTRACT_TESTS(Suite)                                              \
    namespace {                                                                          \
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();                      \
    using corvane::Simd4f;                                                               \
    using corvane::Simd4Mask;                                                            \
                                                                                         \
    TEST(Suite, LanesKeepTheirOrder) {                                                   \
        const auto l = Simd4f::set(1, 2, 3, 4).lanes();                                  \
        EXPECT_EQ(l[0], 1);                                                              \
        EXPECT_EQ(l[3], 4);                                                              \
        EXPECT_EQ(Simd4f::load({5, 6, 7, 8}).lanes()[2], 7);                             \
        EXPECT_EQ(lt(Simd4f::set(0, 9, 0, 9), Simd4f::splat(5)).bits(), 0b0101u);        \
    }                                                                                    \
                                                                                         \
    TEST(Suite, PickMinMaxReturnTheSecondOperandOnNaN) {                                 \
        const Simd4f a = Simd4f::set(1, kNaN, 5, kNaN);                                  \
        const Simd4f b = Simd4f::set(2, 3, kNaN, kNaN);                                  \
        const auto mn = pick_min(a, b).lanes();                                          \
        const auto mx = pick_max(a, b).lanes();                                          \
        EXPECT_EQ(mn[0], 1);                                                             \
        EXPECT_EQ(mx[0], 2);                                                             \
        EXPECT_EQ(mn[1], 3);                                                             \
        EXPECT_EQ(mx[1], 3);                                                             \
        EXPECT_TRUE(std::isnan(mn[2]));                                                  \
        EXPECT_TRUE(std::isnan(mx[2]));                                                  \
        EXPECT_TRUE(std::isnan(mn[3]));                                                  \
        /* Equal operands: the second one, which shows on signed zeros. */               \
        EXPECT_TRUE(std::signbit(pick_min(Simd4f::splat(0.0f), Simd4f::splat(-0.0f)).lanes()[0])); \
        EXPECT_FALSE(std::signbit(pick_max(Simd4f::splat(-0.0f), Simd4f::splat(0.0f)).lanes()[0])); \
    }                                                                                    \
                                                                                         \
    TEST(Suite, ComparisonsAreOrderedExceptNotEqual) {                                   \
        const Simd4f a = Simd4f::set(1, 2, kNaN, 3);                                     \
        const Simd4f b = Simd4f::set(1, 1, 1, kNaN);                                     \
        EXPECT_EQ(lt(a, b).bits(), 0b0000u);                                             \
        EXPECT_EQ(le(a, b).bits(), 0b0001u);                                             \
        EXPECT_EQ(eq(a, b).bits(), 0b0001u);                                             \
        EXPECT_EQ(ne(a, b).bits(), 0b1110u);                                             \
        EXPECT_EQ(eq(Simd4f::splat(-0.0f), Simd4f::splat(0.0f)).bits(), 0b1111u);        \
    }                                                                                    \
                                                                                         \
    TEST(Suite, MasksCombineAndSelect) {                                                 \
        const Simd4Mask m = lt(Simd4f::set(0, 9, 0, 9), Simd4f::splat(5));               \
        const Simd4Mask n = lt(Simd4f::set(0, 0, 9, 9), Simd4f::splat(5));               \
        EXPECT_EQ((m & n).bits(), 0b0001u);                                              \
        EXPECT_EQ((m | n).bits(), 0b0111u);                                              \
        EXPECT_EQ((~m).bits(), 0b1010u);                                                 \
        EXPECT_TRUE(Simd4Mask::splat(true).all());                                       \
        EXPECT_FALSE(Simd4Mask::splat(false).any());                                     \
        EXPECT_TRUE(m.lane(2));                                                          \
        const auto s = select(m, Simd4f::splat(1), Simd4f::set(kNaN, 2, kNaN, 4)).lanes(); \
        EXPECT_EQ(s[0], 1);                                                              \
        EXPECT_EQ(s[1], 2);                                                              \
        EXPECT_EQ(s[2], 1);                                                              \
        EXPECT_EQ(s[3], 4);                                                              \
    }                                                                                    \
                                                                                         \
    TEST(Suite, ArithmeticIsLaneWiseIeee) {                                              \
        const Simd4f a = Simd4f::set(1, -2, 0.0f, 9);                                    \
        const Simd4f b = Simd4f::set(4, 4, 0.0f, 3);                                     \
        const auto sum = (a + b).lanes(), dif = (a - b).lanes();                         \
        const auto pro = (a * b).lanes(), quo = (a / b).lanes();                         \
        EXPECT_EQ(sum[1], 2);                                                            \
        EXPECT_EQ(dif[0], -3);                                                           \
        EXPECT_EQ(pro[3], 27);                                                           \
        EXPECT_EQ(quo[0], 0.25f);                                                        \
        EXPECT_TRUE(std::isnan(quo[2]));                                                 \
        EXPECT_EQ((Simd4f::splat(1) / Simd4f::splat(0.0f)).lanes()[0],                   \
                  std::numeric_limits<float>::infinity());                               \
        EXPECT_EQ(sqrt(Simd4f::splat(16)).lanes()[1], 4);                                \
        const auto neg = (-Simd4f::set(1, 0.0f, -0.0f, kNaN)).lanes();                   \
        EXPECT_EQ(neg[0], -1);                                                           \
        EXPECT_TRUE(std::signbit(neg[1]));                                               \
        EXPECT_FALSE(std::signbit(neg[2]));                                              \
        EXPECT_TRUE(std::signbit(neg[3]) && std::isnan(neg[3]));                         \
    }                                                                                    \
                                                                                         \
    TEST(Suite, AbsAndCopysignWorkOnTheSignBit) {                                        \
        const Simd4f a = Simd4f::set(-2, 0.0f, -0.0f, -kNaN);                            \
        const auto ab = abs(a).lanes();                                                  \
        EXPECT_EQ(ab[0], 2);                                                             \
        EXPECT_FALSE(std::signbit(ab[2]));                                               \
        EXPECT_TRUE(std::isnan(ab[3]) && !std::signbit(ab[3]));                          \
        const auto cs = copysign(Simd4f::splat(1), a).lanes();                           \
        EXPECT_EQ(cs[0], -1);                                                            \
        EXPECT_EQ(cs[1], 1);                                                             \
        EXPECT_EQ(cs[2], -1);                                                            \
        EXPECT_EQ(cs[3], -1);                                                            \
    }                                                                                    \
    }  // namespace
