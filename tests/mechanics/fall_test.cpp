// Lead-fall formulas and the force curve. Expected values come from the
// closed forms evaluated by hand or in plain IEEE double arithmetic; where a
// formula uses only + - * / sqrt and ceil the result must match to the bit.
#include "mechanics/fall.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::mechanics {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Bit-for-bit equality, except that any NaN matches any NaN; -0.0 and 0.0 differ.
testing::AssertionResult Same(double actual, double expected) {
    if (std::isnan(actual) && std::isnan(expected)) return testing::AssertionSuccess();
    if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << std::hexfloat << actual << " != " << expected << std::defaultfloat << " ("
                                       << actual << " vs " << expected << ")";
}

struct FallFactorCase {
    double fall, rope_out, expected;
};

TEST(FallFactor, ClampsToZeroTwoAndPassesNaN) {
    const FallFactorCase cases[] = {
        {1.0, 2.0, 0.5},     {3.0, 1.0, 2.0},  {-1.0, 1.0, 0.0}, {-0.0, 1.0, -0.0},   {kInf, 1.0, 2.0},
        {1.0, kInf, 0.0},    {1.0, kNaN, kNaN}, {kNaN, 1.0, kNaN}, {1.0, 1e-300, 2.0}, {4.0, 10.0, 0.4},
    };
    for (const auto& c : cases) {
        const auto r = fall_factor(c.fall, c.rope_out);
        ASSERT_TRUE(r.ok()) << c.fall << " / " << c.rope_out;
        EXPECT_TRUE(Same(r.value(), c.expected)) << c.fall << " / " << c.rope_out;
    }
}

TEST(FallFactor, RejectsRopeOutNotAboveZero) {
    for (double rope_out : {0.0, -0.0, -2.0, -kInf}) {
        const auto r = fall_factor(1.0, rope_out);
        ASSERT_FALSE(r.ok()) << rope_out;
        EXPECT_EQ(r.error().message, "rope_out must be > 0");
    }
}

struct ImpactCase {
    double mass, ff, k, mu, expected;
};

TEST(UiaaPeakForce, ClosedFormAndClamps) {
    const double static_double = 1.5696;  // 2 W for 80 kg: the rope doubles the static load
    const double capped = 0.6442353450034739;  // 80 kg, ff 1, 20 kN, 90 % absorbed
    const ImpactCase cases[] = {
        {80, 0.0, 20, 0.0, static_double},
        {80, 0.0, -5, 0.0, static_double},
        {80, 0.0, kNaN, 0.0, static_double},
        {80, -1.0, 20, 0.0, static_double},
        {80, 0.4, 20, 0.0, 4.414222962400498},
        {80, 2.0, 20, 0.0, 8.747206108708598},
        {80, 3.0, 20, 0.0, 8.747206108708598},
        {80, kInf, 20, 0.0, 8.747206108708598},
        {80, 1.0, 20, 0.3, 4.509647415024318},
        {80, 1.0, 20, 0.9, capped},
        {80, 1.0, 20, 0.95, capped},
        {80, 1.0, 20, kInf, capped},
        {80, 1.0, 20, -0.5, 6.442353450034741},
        {55, 1.5, 18.5, 0.25, 4.528717337342279},
        {80, kNaN, 20, 0.0, kNaN},
        {80, 1.0, 20, kNaN, kNaN},
        {kNaN, 1.0, 20, 0.0, kNaN},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Same(uiaa_peak_force(c.mass, c.ff, c.k, c.mu), c.expected))
            << c.mass << " kg, ff " << c.ff << ", k " << c.k << ", mu " << c.mu;
}

SampleList curve(double mass, double fall, double rope_out, double k, double zeta, double ts_ms) {
    return integrate_force_curve(mass, fall, rope_out, k, zeta, ts_ms);
}

struct CatchCase {
    double zeta;
    std::size_t samples;
    double peak_bits;          // the peak in plain double RK4 arithmetic
    double peak_approx;        // the rounded figure of the physics
    std::size_t peak_index;
};

// 80 kg falling 4 m on 10 m of 20 kN rope, 0.1 ms steps: the catch ends when
// the climber rises again with the rope slack.
TEST(ForceCurve, CatchEndsOnReboundWithKnownPeak) {
    const CatchCase cases[] = {
        {0.0, 7157, 4.41422284949878, 4.41422, 3578},
        {0.1, 7413, 3.842227317474298, 3.8422, 2999},
    };
    for (const auto& c : cases) {
        const auto f = curve(80, 4, 10, 20, c.zeta, 0.1);
        ASSERT_EQ(f.size(), c.samples) << "zeta " << c.zeta;
        EXPECT_TRUE(Same(f.front(), 0.0));
        EXPECT_TRUE(Same(f.back(), 0.0)) << "the last sample is taken with the rope slack";
        const auto peak = std::max_element(f.begin(), f.end());
        EXPECT_TRUE(Same(*peak, c.peak_bits)) << "zeta " << c.zeta;
        EXPECT_NEAR(*peak, c.peak_approx, 5e-5);
        EXPECT_EQ(static_cast<std::size_t>(peak - f.begin()), c.peak_index);
    }
    // Without damping the integrated peak is the energy model's.
    const double closed = uiaa_peak_force(80, 0.4, 20, 0);
    EXPECT_NEAR(curve(80, 4, 10, 20, 0.0, 0.1)[3578], closed, 1e-5 * closed);
}

TEST(ForceCurve, FirstTautSamplesFollowRk4) {
    const auto f = curve(80, 4, 10, 20, 0.0, 0.1);
    EXPECT_TRUE(Same(f[1], 0.001771876793401849));
    EXPECT_TRUE(Same(f[1000], 1.7949451849599933));
    const auto damped = curve(80, 4, 10, 20, 0.1, 0.1);
    EXPECT_TRUE(Same(damped[1], 0.7105026551819468));
    EXPECT_TRUE(Same(damped[1000], 2.3414055576279753));
}

// An overdamped catch never rebounds, so the curve runs to the step limit
// ceil(3 s / dt), held within [3000, 3,000,000], with dt at least 1 us.
TEST(ForceCurve, StepLimitFromTimestep) {
    struct Case {
        double ts_ms;
        std::size_t samples;
    };
    const Case cases[] = {
        {1.0, 3000},     {0.7, 4286},         {0.3, 10000},         {5.0, 3000},         {kInf, 3000},
        {0.01, 300000},  {0.001, 3000000},    {0.0, 3000000},       {-1.0, 3000000},     {kNaN, 3000000},
        {1e-9, 3000000},
    };
    for (const auto& c : cases) EXPECT_EQ(curve(80, 1, 10, 20, 2.0, c.ts_ms).size(), c.samples) << c.ts_ms << " ms";
}

TEST(ForceCurve, OverdampedCatchSettlesAtBodyWeight) {
    const auto f = curve(80, 1, 10, 20, 2.0, 1.0);
    EXPECT_TRUE(Same(f.back(), 0.7852292644543345));
    EXPECT_NEAR(f.back(), 80 * 9.81 / 1000, 1e-3);
    EXPECT_TRUE(Same(*std::max_element(f.begin(), f.end()), 6.994198856986685));
}

TEST(ForceCurve, InputsFlooredLikeTheirBounds) {
    const auto base = curve(1.0, 0.0, 0.01, 20, 0.1, 1.0);
    EXPECT_EQ(curve(0.0, -3.0, 0.0, 20, 0.1, 1.0), base) << "mass 1 kg, fall 0 m, rope 0.01 m";
    EXPECT_EQ(curve(kNaN, kNaN, kNaN, 20, 0.1, 1.0), base) << "NaN takes the floors too";
    EXPECT_EQ(curve(80, 4, 10, 20, 0.1, 0.0), curve(80, 4, 10, 20, 0.1, 0.001)) << "dt floored at 1 us";
}

TEST(ForceCurve, NaNRopeGivesSlackCurveOfStepLimit) {
    // No finite state: every sample reads as slack, and the run still stops.
    for (const auto& f : {curve(80, 4, 10, kNaN, 0.1, 1.0), curve(80, 4, 10, 20, kNaN, 1.0)}) {
        ASSERT_EQ(f.size(), 3000u);
        EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](double x) { return Same(x, 0.0); }));
    }
}

TEST(ForceCurve, DropFromRestSwingsToTwiceBodyWeight) {
    // Let go with the rope just taut: an undamped spring swings between slack
    // and twice the body weight, touching slack only at rest, so the climber
    // never rises with the rope slack and the run goes to the step limit.
    const auto f = curve(80, 0, 10, 20, 0.0, 0.1);
    ASSERT_EQ(f.size(), 30000u);
    EXPECT_TRUE(Same(f.front(), 0.0));
    const double peak = *std::max_element(f.begin(), f.end());
    EXPECT_TRUE(Same(peak, 1.5695999966313692));
    EXPECT_NEAR(peak, 2 * 80 * 9.81 / 1000, 1e-8);
}

struct ElongationCase {
    double force, expected;
};

TEST(Elongation, InterpolatesBetweenStaticAndDynamic) {
    const ElongationCase cases[] = {
        {0.0, 53.0}, {0.784, 53.0}, {-5.0, 53.0}, {10.0, 67.0}, {40.0, 67.0},
        {5.392, 60.0}, {3.0, 56.36631944444444}, {kInf, 67.0}, {-kInf, 53.0}, {kNaN, kNaN},
    };
    for (const auto& c : cases) EXPECT_TRUE(Same(elongation(6, 34, c.force, 50), c.expected)) << c.force << " kN";
}

struct DiameterCase {
    double nominal, sheath, force, expected;
};

TEST(DiameterUnderLoad, CompressionCappedAtFifteenPercent) {
    const DiameterCase cases[] = {
        {10, 40, 100, 8.5},     // capped at 15 %
        {10, 40, 1, 9.98},      // 0.8 * 0.0025 * 10 * 1
        {10, 10, 2, 9.955},     // sheath raised to 20 %
        {10, 90, 2, 9.965},     // sheath cut at 60 %
        {10, 40, -10, 10.2},    // a negative load swells the rope
        {9.5, 33, 6, 9.3810125},
        {10, kNaN, 2, 8.5},     // NaN reduction: the cap wins
        {10, 40, kNaN, 8.5},
        {10, 40, kInf, 8.5},
        {kNaN, 40, 2, kNaN},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Same(diameter_under_load(c.nominal, c.sheath, c.force), c.expected))
            << c.nominal << " mm, " << c.sheath << " %, " << c.force << " kN";
}

TEST(WetModifier, TwelvePercentWhenWet) {
    EXPECT_TRUE(Same(apply_wet_modifier(6.0, true), 6.720000000000001));
    EXPECT_TRUE(Same(apply_wet_modifier(6.0, false), 6.0));
    EXPECT_TRUE(Same(apply_wet_modifier(-0.0, false), -0.0));
}

struct TemperatureCase {
    double temp, factor, stiffness_20;
};

TEST(TemperatureModifier, WarmSoftensColdStiffens) {
    const TemperatureCase cases[] = {
        {20, 1.0, 20.0},
        {30, 0.97, 19.4},
        {40, 0.94, 18.799999999999997},
        {100, 0.94, 18.799999999999997},
        {kInf, 0.94, 18.799999999999997},
        {19.5, 1.0025, 20.049999999999997},
        {10, 1.05, 21.0},
        {0, 1.1, 22.0},
        {-0.0, 1.1, 22.0},
        {-10, 1.3, 26.0},
        {-30, 1.7000000000000002, 34.0},
        {-100, 1.7000000000000002, 34.0},
        {-kInf, 1.7000000000000002, 34.0},
        {kNaN, 1.7000000000000002, 34.0},  // NaN counts as the coldest
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Same(temperature_factor(c.temp), c.factor)) << c.temp << " C";
        EXPECT_TRUE(Same(apply_temperature_modifier(20, c.temp), c.stiffness_20)) << c.temp << " C";
    }
}

struct SpecCase {
    double impact, mass, expected;
};

TEST(StiffnessFromSpec, InvertsTheTestFall) {
    const SpecCase cases[] = {
        {8.0, 80, 18.495891463771017},
        {12.0, 100, 34.64700644065691},
        {1.5, 80, 40.0},   // below twice the test weight: no spring gives it
        {kNaN, 80, 40.0},  // raised to W + 0.01
        {1.6, 80, 1.0},    // a tiny stiffness is raised to 1
        {8.0, 0, 40.0},    // no weight, no test fall
        {8.0, -80, 40.0},
        {8.0, kNaN, 1.0},  // the NaN ratio passes both checks and takes the floor
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Same(stiffness_from_spec(c.impact, c.mass), c.expected)) << c.impact << " kN, " << c.mass << " kg";
    // Round trip: the stiffness found gives back the test force.
    EXPECT_NEAR(uiaa_peak_force(80, 1.772, stiffness_from_spec(8.0, 80), 0), 8.0, 1e-12 * 8);
}

TEST(StaticElongation, ScalesWithLoadFromEightyKilograms) {
    struct Case {
        double pct, load, length, expected;
    };
    const Case cases[] = {
        {3, 80, 50, 1.5}, {3, 160, 50, 3.0}, {3, 60, 30, 0.6749999999999999}, {3, -10, 50, 0.0}, {3, kNaN, 50, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Same(static_elongation_under_weight(c.pct, c.load, c.length), c.expected)) << c.load << " kg";
}

TEST(TopRopeImpact, SlackOverLengthIsTheFallFactor) {
    struct Case {
        double slack, length, mu, expected;
    };
    // 20 kN rope, 80 kg climber throughout.
    const Case cases[] = {
        {0.0, 10, 0.3, 1.112546016871868},    // ff = 0.01 / 10: slack floored at 5 mm
        {5.0, 10, 0.0, 6.442353450034741},    // ff = 1
        {50.0, 10, 0.0, 8.747206108708598},   // ff cut at 2
        {0.05, 0, 0.95, 0.6442353450034739},  // length floored at 0.1 m, friction cut at 0.9
        {kNaN, 10, 0.0, 1.5893514526740973},  // NaN slack takes the floor
        {1.0, kNaN, 0.0, 8.747206108708598},  // NaN length takes the floor
        {1.0, 10, -0.5, 3.410502008987311},   // negative friction counts as 0
        {1.0, 10, kNaN, kNaN},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Same(top_rope_impact_force(20, 80, c.slack, c.length, c.mu), c.expected))
            << "slack " << c.slack << ", length " << c.length << ", mu " << c.mu;
}

}  // namespace
}  // namespace corvane::mechanics
