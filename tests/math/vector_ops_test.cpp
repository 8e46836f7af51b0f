#include "math/approx.hpp"
#include "math/debug_text.hpp"
#include "math/vector_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real kInf = std::numeric_limits<Real>::infinity();

TEST(VectorOps, ReductionsSumXAndYBeforeZ) {
    // 1 + 1e8 rounds to 1e8, so (x + y) + z is 0 where x + (y + z) would be 1.
    const Vector3 v(1.0f, 1e8f, -1e8f);
    const Vector3 ones(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(dot(v, ones), 0.0f);
    Matrix3 m = Matrix3::Zero();
    m.row(1) = v.transpose();
    EXPECT_EQ(mat_mul(m, ones), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(norm_squared(Vector3(3.0f, 4.0f, 12.0f)), 169.0f);
    EXPECT_EQ(norm(Vector3(3.0f, 4.0f, 12.0f)), 13.0f);
}

// Against the length in double precision, rounded to single: within an
// ulp or two where the squares overflow (the rescaled sum rounds twice more),
// bit for bit where they do not; infinite only where the length itself is.
TEST(VectorOps, NormPastOverflowIsTheLengthWhereTheSquaresOverflow) {
    struct Case {
        Vector3 v;
        int ulps;
    };
    const Case cases[] = {
        {Vector3(3e20f, -4e20f, 0), 2},     // squares of 9e40 and 1.6e41
        {Vector3(-2e19f, 0, 0), 0},         // one component: exact
        {Vector3(1e38f, 1e38f, 1e38f), 2},  // 1.7e38, within range
        {Vector3(kMaxReal, 1, 1e-30f), 0},  // the others vanish beside it
        {Vector3(3e30f, 1e-40f, -4e30f), 2},  // a subnormal among them
        {Vector3(3.0f, 4.0f, 12.0f), 0},    // no overflow: the plain norm
    };
    for (const Case& c : cases) {
        const double exact =
            std::sqrt(double(c.v.x()) * c.v.x() + double(c.v.y()) * c.v.y() + double(c.v.z()) * c.v.z());
        const Real n = norm_past_overflow(c.v);
        ASSERT_TRUE(std::isfinite(n)) << c.v.transpose();
        if (std::isfinite(norm(c.v))) {
            EXPECT_EQ(n, norm(c.v)) << c.v.transpose();
        }
        Real lo = Real(exact), hi = Real(exact);
        for (int k = 0; k < c.ulps; ++k) {
            lo = std::nextafter(lo, 0.0f);
            hi = std::nextafter(hi, kInf);
        }
        EXPECT_GE(n, lo) << c.v.transpose();
        EXPECT_LE(n, hi) << c.v.transpose();
    }
    // Longer than the largest single: infinite, as is a vector with an
    // infinite component; NaN stays NaN.
    EXPECT_EQ(norm_past_overflow(Vector3(kMaxReal, kMaxReal, 0)), kInf);
    EXPECT_EQ(norm_past_overflow(Vector3(1, -kInf, 0)), kInf);
    EXPECT_TRUE(std::isnan(norm_past_overflow(Vector3(1e30f, kNaN, 0))));
}

TEST(VectorOps, CrossFollowsTheRightHandRule) {
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_EQ(cross(x, y), z);
    EXPECT_EQ(cross(y, z), x);
    EXPECT_EQ(cross(z, x), y);
    EXPECT_EQ(cross(Vector3(1, 2, 3), Vector3(4, 5, 6)), Vector3(-3, 6, -3));
}

TEST(VectorOps, CopysignTakesSignBitsIncludingNegativeZero) {
    const Vector3 r = copysign_each(Vector3(1, 2, 3), Vector3(-0.0f, 0.0f, -5.0f));
    EXPECT_EQ(r, Vector3(-1, 2, -3));
    EXPECT_TRUE(std::signbit(copysign_each(Vector3(0, 0, 0), Vector3(-0.0f, 1, 1)).x()));
}

TEST(VectorOps, ComponentMinMaxSkipNaN) {
    const Vector3 a(kNaN, 1, 5), b(2, kNaN, 3);
    EXPECT_EQ(min_each(a, b), Vector3(2, 1, 3));
    EXPECT_EQ(max_each(a, b), Vector3(2, 1, 5));
}

TEST(Approx, RelativeAndAbsoluteTolerance) {
    struct Case {
        Real a, b;
        bool approx;
    };
    const Case cases[] = {
        {1.0f, 1.0f, true},
        {0.0f, kEpsilon, true},                      // absolute floor
        {0.0f, 2.0f * kEpsilon, false},
        // One ulp at 1000 (6.1e-5) is within 1000 eps (1.19e-4); two are not.
        {1000.0f, std::nextafter(1000.0f, 2000.0f), true},
        {1000.0f, std::nextafter(std::nextafter(1000.0f, 2000.0f), 2000.0f), false},
        {kInf, kInf, true},                          // equal
        {kInf, kMaxReal, false},                     // not both finite
        {kNaN, kNaN, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(approx_eq(c.a, c.b), c.approx) << c.a << " vs " << c.b;
        EXPECT_EQ(approx_eq(c.b, c.a), c.approx) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(approx_eq(Vector3(1, 2, 3), Vector3(1, 2, 3.0000002f)));
    EXPECT_FALSE(approx_eq(Vector3(1, 2, 3), Vector3(1, 2.1f, 3)));
}

TEST(Approx, UlpsNeedTheSameSign) {
    const Real one_up4 = std::nextafter(std::nextafter(std::nextafter(std::nextafter(1.0f, 2.0f), 2.0f), 2.0f), 2.0f);
    EXPECT_TRUE(ulps_eq(1.0f, one_up4));
    EXPECT_FALSE(ulps_eq(1.0f, std::nextafter(one_up4, 2.0f)));
    EXPECT_FALSE(ulps_eq(0.0f, -0.0f));
    EXPECT_TRUE(ulps_eq(-2.0f, std::nextafter(-2.0f, -3.0f)));
}

TEST(DebugText, PlatformFloatForm) {
    struct Case {
        Real x;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1.0"},         {-0.0f, "-0.0"},          {0.0f, "0.0"},
        {0.1f, "0.1"},         {1.5f, "1.5"},            {123456.0f, "123456.0"},
        {1e-4f, "0.0001"},     {9.9e-5f, "9.9e-5"},      {1e-7f, "1e-7"},
        {kMaxReal, "3.4028235e38"}, {-kMaxReal, "-3.4028235e38"}, {1e16f, "1e16"},
        {kNaN, "NaN"},         {kInf, "inf"},            {-kInf, "-inf"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_debug(out, c.x);
        EXPECT_EQ(out, c.text);
    }
    std::string v;
    append_debug(v, Vector3(1, -2.5f, 0));
    EXPECT_EQ(v, "[1.0, -2.5, 0.0]");
}

}  // namespace
}  // namespace corvane
