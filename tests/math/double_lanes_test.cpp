// The double lanes against the scalar operations they stand for: every lane
// must give the bits that the same operation on plain doubles gives, NaN and
// signed zeros included, whatever its neighbours hold.
#include "math/double_lanes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using corvane::DoubleLanes;
using L = DoubleLanes<8>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();

// Values whose pairs cover NaN, infinities, signed zeros, denormals and
// ordinary numbers; lane i of a takes kValues[i], of b kValues[(i + shift) % n].
constexpr double kValues[] = {1.5, -2.25, 0.0, -0.0, kNaN, kInf, -kInf, kDenormal, 3e300, -7.0, 0.1, 1e-310};
// Twelve values spread over eight lanes, so lanes_from wraps around the table.
constexpr std::size_t kCount = std::size(kValues);

// Lane i takes kValues[(offset + i) % 12]. For example, offset 10 starts with 0.1, 1e-310, 1.5.
L lanes_from(std::size_t offset) {
    L l;
    for (std::size_t i = 0; i < L::size; ++i) l.set(i, kValues[(offset + i) % kCount]);
    return l;
}

// Comparing bits tells 0.0 from -0.0, which == treats as equal.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// All 12 * 12 offset and shift pairs are tried, so every value meets every other value in some
// lane. Any NaN matches any NaN, since their bit patterns may differ.
template <class LaneOp, class ScalarOp>
void expect_lanewise(LaneOp lane_op, ScalarOp scalar_op, const char* what) {
    for (std::size_t offset = 0; offset < kCount; ++offset) {
        for (std::size_t shift = 0; shift < kCount; ++shift) {
            const L a = lanes_from(offset), b = lanes_from(offset + shift);
            const L r = lane_op(a, b);
            for (std::size_t i = 0; i < L::size; ++i) {
                const double expected = scalar_op(a[i], b[i]);
                EXPECT_TRUE(same_bits(r[i], expected) || (std::isnan(r[i]) && std::isnan(expected)))
                    << what << " lane " << i << ": " << a[i] << ", " << b[i] << " gave " << r[i];
            }
        }
    }
}

TEST(DoubleLanes, ArithmeticIsTheScalarArithmeticPerLane) {
    expect_lanewise([](L a, L b) { return a + b; }, [](double a, double b) { return a + b; }, "+");
    expect_lanewise([](L a, L b) { return a - b; }, [](double a, double b) { return a - b; }, "-");
    expect_lanewise([](L a, L b) { return a * b; }, [](double a, double b) { return a * b; }, "*");
    expect_lanewise([](L a, L b) { return a / b; }, [](double a, double b) { return a / b; }, "/");
    expect_lanewise([](L a, L) { return sqrt(a); }, [](double a, double) { return std::sqrt(a); }, "sqrt");
    // Scalars mix in as every lane.
    expect_lanewise([](L a, L) { return 2.0 * a - 0.5; }, [](double a, double) { return 2.0 * a - 0.5; }, "mixed");
}

// With NaN every ordered comparison and == is false, so select must take b, while != is true and
// takes a, exactly as the ternary does.
TEST(DoubleLanes, ComparisonsAndSelectFollowScalarRules) {
    expect_lanewise([](L a, L b) { return select(a < b, a, b); },
                    [](double a, double b) { return a < b ? a : b; }, "<");
    expect_lanewise([](L a, L b) { return select(a <= b, a, b); },
                    [](double a, double b) { return a <= b ? a : b; }, "<=");
    expect_lanewise([](L a, L b) { return select(a > b, a, b); },
                    [](double a, double b) { return a > b ? a : b; }, ">");
    expect_lanewise([](L a, L b) { return select(a == b, a, b); },
                    [](double a, double b) { return a == b ? a : b; }, "==");
    expect_lanewise([](L a, L b) { return select(a != b, a, b); },
                    [](double a, double b) { return a != b ? a : b; }, "!=");
    // Masks combine lane by lane, matching && and || on the scalar conditions.
    expect_lanewise([](L a, L b) { return select((a < 0.0) & (b <= 0.0), a, b); },
                    [](double a, double b) { return a < 0.0 && b <= 0.0 ? a : b; }, "&");
    expect_lanewise([](L a, L b) { return select((a < 0.0) | (b <= 0.0), a, b); },
                    [](double a, double b) { return a < 0.0 || b <= 0.0 ? a : b; }, "|");
}

// The lane forms must give the same NaN answers that bounds_test checks for the scalar forms. The
// -1.0 lower bound of clamped is broadcast.
TEST(DoubleLanes, BoundsReadNaNAsTheirScalarForms) {
    expect_lanewise([](L a, L b) { return floored_at(a, b); },
                    [](double a, double b) { return corvane::floored_at(a, b); }, "floored_at");
    expect_lanewise([](L a, L b) { return raised_to(a, b); },
                    [](double a, double b) { return corvane::raised_to(a, b); }, "raised_to");
    expect_lanewise([](L a, L b) { return smaller_of(a, b); },
                    [](double a, double b) { return corvane::smaller_of(a, b); }, "smaller_of");
    expect_lanewise([](L a, L b) { return clamped(a, L(-1.0), b); },
                    [](double a, double b) { return corvane::clamped(a, -1.0, b); }, "clamped");
}

// Bit i of a mask is lane i: lanes 0 to 2 hold values below 3, giving 0b111, and lanes 6 and 7
// hold values above 5, giving 0b11000000.
TEST(DoubleLanes, MaskBitsLoadAndStoreKeepLaneOrder) {
    L a;
    for (std::size_t i = 0; i < L::size; ++i) a.set(i, static_cast<double>(i));
    EXPECT_EQ((a < L(3.0)).bits(), 0b00000111u);
    EXPECT_EQ((a > L(5.0)).bits(), 0b11000000u);
    EXPECT_FALSE((a > L(7.0)).any());

    const double src[L::size] = {9, 8, 7, 6, 5, 4, 3, 2};
    // Loading a count of 3 fills the first three lanes and zeroes the rest. Storing a count of 2
    // writes only two slots.
    const L full = L::load(src, L::size);
    const L part = L::load(src, 3);
    double dst[L::size] = {};
    full.store(dst, L::size);
    for (std::size_t i = 0; i < L::size; ++i) EXPECT_EQ(dst[i], src[i]) << i;
    for (std::size_t i = 0; i < L::size; ++i) EXPECT_EQ(part[i], i < 3 ? src[i] : 0.0) << i;
    double few[L::size] = {-1, -1, -1, -1, -1, -1, -1, -1};
    part.store(few, 2);
    EXPECT_EQ(few[0], 9);
    EXPECT_EQ(few[1], 8);
    EXPECT_EQ(few[2], -1) << "lanes beyond the count are not written";
}

}  // namespace
