#include "platform/failure.hpp"
#include "platform/flush_to_zero.hpp"

#include <gtest/gtest.h>

#include <limits>

#if defined(__SSE2__)
#include <xmmintrin.h>

namespace corvane {
namespace {

constexpr unsigned kFlushBits = 0x8040u;
// The MXCSR bits that control arithmetic; the low six only record exceptions.
constexpr unsigned kControlBits = ~0x3Fu;

unsigned control_state() { return _mm_getcsr() & kControlBits; }

// Halves the smallest normal float: a denormal unless results are flushed.
float halved_smallest_normal() {
    volatile float x = std::numeric_limits<float>::min();
    volatile float half = 0.5f;
    return x * half;
}

// The smallest denormal read as an operand: 0 when operands are flushed.
bool denormal_operand_reads_as_zero() {
    volatile float d = std::numeric_limits<float>::denorm_min();
    volatile float zero = 0.0f;
    return d + zero == 0.0f;
}

TEST(FlushToZeroGuard, FlushesInsideAndRestoresOnScopeExit) {
    const unsigned before = control_state();
    ASSERT_EQ(before & kFlushBits, 0u) << "tests start without flushing";
    ASSERT_NE(halved_smallest_normal(), 0.0f);
    {
        FlushToZeroGuard guard;
        EXPECT_EQ(control_state(), before | kFlushBits);
        EXPECT_EQ(halved_smallest_normal(), 0.0f);
        EXPECT_TRUE(denormal_operand_reads_as_zero());
    }
    EXPECT_EQ(control_state(), before);
    EXPECT_NE(halved_smallest_normal(), 0.0f);
    EXPECT_FALSE(denormal_operand_reads_as_zero());
}

TEST(FlushToZeroGuard, RestoresWhenAnInternalFailureLeavesTheScope) {
    const unsigned before = control_state();
    try {
        FlushToZeroGuard guard;
        fail("No element at index");
    } catch (const InternalFailure&) {
    }
    EXPECT_EQ(control_state(), before);
}

TEST(FlushToZeroGuard, NestedGuardsRestoreTheStateTheyFound) {
    const unsigned before = control_state();
    // Rounding mode toward zero outside: the guard keeps every other bit.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x6000u);
    {
        FlushToZeroGuard outer;
        {
            FlushToZeroGuard inner;
            EXPECT_EQ(control_state(), before | 0x6000u | kFlushBits);
        }
        EXPECT_EQ(control_state(), before | 0x6000u | kFlushBits);
    }
    EXPECT_EQ(control_state(), before | 0x6000u);
    _mm_setcsr(saved);
}

}  // namespace
}  // namespace corvane

#endif
