/*
 * Checks that corvane::format renders each argument kind into a brace template. With "{:.N}" a
 * double gets exactly N decimals, rounded from its binary value, and with "{}" it gets its
 * shortest form with no exponent. Signed zero, NaN and infinities get fixed spellings. Integers,
 * bools, strings and uint64 lists also render, doubled braces print literally, and too few
 * arguments throw.
 */
#include "platform/text_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/failure.hpp"

namespace {

using corvane::format;

TEST(TextFormat, FixedAndShortestFloats) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* tmpl; double v; const char* expected; };
    const Case cases[] = {
        {"{:.1}", 0.25, "0.2"},        // exact tie: to even
        {"{:.1}", 0.35, "0.3"},        // 0.35 is just below the tie in binary
        {"{:.2}", 1.005, "1.00"},
        {"{:.0}", 2.5, "2"},
        {"{:.0}", 3.5, "4"},
        {"{:.1}", -0.0, "-0.0"},
        {"{:.4}", -0.0, "-0.0000"},
        {"{:.3}", 1.0, "1.000"},
        {"{:.2}", std::nan(""), "NaN"},
        {"{:.2}", -inf, "-inf"},
        {"{}", 1.0, "1"},
        {"{}", 0.1, "0.1"},
        {"{}", 1e-7, "0.0000001"},
        {"{}", 1e21, "1000000000000000000000"},
        {"{}", -2.5, "-2.5"},
        {"{}", -0.0, "-0"},
        {"{}", inf, "inf"},
        {"{}", std::nan(""), "NaN"},
    };
    // The streamed template and value name the failing case.
    for (const auto& c : cases) EXPECT_EQ(format(c.tmpl, {c.v}), c.expected) << c.tmpl << " " << c.v;
}

TEST(TextFormat, OtherKindsAndTemplates) {
    std::vector<std::uint64_t> idx{0, 2, 5}, none;
    // A list prints bracketed and comma-separated, so an empty one prints "[]".
    EXPECT_EQ(format("x={} b={} s={} l={} e={}", {-3, true, "hi", idx, none}), "x=-3 b=true s=hi l=[0, 2, 5] e=[]");
    // The largest uint64 prints in full, not as a negative number.
    EXPECT_EQ(format("{{}} {}", {std::uint64_t{18446744073709551615ull}}), "{} 18446744073709551615");
    // Two placeholders with one argument is an internal failure, not a partial result.
    EXPECT_THROW(format("{} {}", {1}), corvane::InternalFailure);
}

}  // namespace
