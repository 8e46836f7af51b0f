/*
 * Checks the rope-system models built on one energy-based peak force, W + sqrt(2 W f k + W²),
 * where W is the climber's weight in kN. The tests cover how twin strands share that peak by
 * stiffness and rope friction, how half ropes load the clipped strand, how knots and cord strands
 * reduce strength, and how a belayer's lift and device soften the catch. Error results are checked
 * by their exact messages.
 */
#include "mechanics/rope_systems.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

namespace m = corvane::mechanics;
using m::BelayDevice;
using m::KnotType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kW80 = 80 * 9.81 / 1000;  // weight of 80 kg, kN

// Single-rope peak of the energy model: W + sqrt(2 W f k + W^2).
double peak(double w, double f, double k) { return w + std::sqrt(2 * w * f * k + w * w); }

// Without friction the total is the peak of the summed stiffness, split in proportion to each
// strand's stiffness. Strands of 30 and 10 sum to 40, so f40 is split 0.75 to 0.25. A negative or
// NaN stiffness counts as 0 and leaves the other strand the whole peak, and a fall factor above 2
// is cut to 2.
TEST(TwinRopes, SplitByStiffnessAndFriction) {
    const double f40 = peak(kW80, 1, 40);
    struct Case {
        const char* name;
        double ka, kb, f, mu;
        double a, b;
    } cases[] = {
        {"equal strands", 20, 20, 1, 0, f40 / 2, f40 / 2},
        {"3 : 1 without friction", 30, 10, 1, 0, 0.75 * f40, 0.25 * f40},
        {"negative stiffness counts as 0", -5, 40, 1, 0, 0, f40},
        {"NaN stiffness counts as 0", 40, kNaN, 1, 0, f40, 0},
        {"fall factor cut at 2", 20, 20, 3, 0, peak(kW80, 2, 40) / 2, peak(kW80, 2, 40) / 2},
        {"negative friction counts as 0", 30, 10, 1, -1, 0.75 * f40, 0.25 * f40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [a, b] = m::twin_rope_split(c.ka, c.kb, 80, c.f, c.mu);
        EXPECT_NEAR(a, c.a, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
    }
    EXPECT_NEAR(m::twin_rope_split(20, 20, 80, 1, 0).first, 4.3736, 1e-4);
}

TEST(TwinRopes, FrictionEvensTheSplitAndLowersThePeak) {
    const double f40 = peak(kW80, 1, 40);
    const auto [a_half, b_half] = m::twin_rope_split(30, 10, 80, 1, 0.5);
    const double total = (1 - 0.12 * (1 - std::exp(-1.5))) * f40;
    const double share_a = 0.75 - 0.25 * 0.5 * (1 - std::exp(-1.0));
    EXPECT_NEAR(a_half, total * share_a, 1e-12);
    EXPECT_NEAR(b_half, total * (1 - share_a), 1e-12);

    const auto [a_dry, b_dry] = m::twin_rope_split(30, 10, 80, 1, 0);
    EXPECT_LT(a_half, a_dry);
    EXPECT_GT(b_half, b_dry);
    // Friction is cut at 1: at most 11.4 % off the peak.
    const auto [a_max, b_max] = m::twin_rope_split(30, 10, 80, 1, 7);
    const auto [a_one, b_one] = m::twin_rope_split(30, 10, 80, 1, 1);
    EXPECT_EQ(a_max, a_one);
    EXPECT_EQ(b_max, b_one);
    EXPECT_NEAR(a_one + b_one, (1 - 0.12 * (1 - std::exp(-3.0))) * f40, 1e-12);
}

// The active strand takes the single-rope peak of its own stiffness and the other strand takes 4 %
// of it. A negative stiffness or fall factor counts as 0, which brings the peak down to 2 W, the
// static doubling of the weight.
TEST(HalfRopes, ActiveStrandTakesThePeak) {
    const double a20 = peak(kW80, 1, 20);
    const double b25 = peak(kW80, 1, 25);
    struct Case {
        const char* name;
        double ka, kb, f;
        std::uint8_t active;
        double a, b;
    } cases[] = {
        {"strand A arrests", 20, 25, 1, 0, a20, 0.04 * a20},
        {"strand B arrests", 20, 25, 1, 1, 0.04 * b25, b25},
        {"negative stiffness: the static doubling", -3, 25, 1, 0, 2 * kW80, 0.04 * 2 * kW80},
        {"negative fall factor counts as 0", 20, 25, -1, 1, 0.04 * 2 * kW80, 2 * kW80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = m::half_rope_split(c.ka, c.kb, 80, c.f, c.active);
        ASSERT_TRUE(r.ok());
        EXPECT_NEAR(r.value().first, c.a, 1e-12);
        EXPECT_NEAR(r.value().second, c.b, 1e-12);
    }
    EXPECT_NEAR(a20, 6.4424, 1e-4);
    EXPECT_NEAR(b25, 7.0980, 1e-4);
}

// Any active strand other than 0 or 1 is an error, not a clamp.
TEST(HalfRopes, OnlyStrandsZeroAndOne) {
    for (int active : {2, 7, 255}) {
        SCOPED_TRACE(active);
        auto r = m::half_rope_split(20, 25, 80, 1, static_cast<std::uint8_t>(active));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "active_rope must be 0 or 1");
    }
}

// The rows fit a base factor per knot plus 0.005 per mm away from 9.5 mm, with the diameter held
// in [4, 13]. A bowline is 0.7 at 9.5 mm and 0.7 + 3.5 × 0.005 = 0.7175 at 13 mm. Knot names match
// in any case.
TEST(KnotStrength, FactorByKnotAndDiameter) {
    struct Case {
        const char* knot;
        double d, factor;
    } cases[] = {
        {"bowline", 9.5, 0.7},
        {"bowline", 20, 0.7175},              // counts as 13 mm
        {"clove_hitch", 4, 0.5975},
        {"clove_hitch", 1, 0.5975},           // counts as 4 mm
        {"figure_eight_on_bight", 13, 0.8075},
        {"munter", 11.5, 0.69},
        {"Double_Fishermans_Bend", 7.5, 0.765},
        {"butterfly", 9.5, 0.725},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knot);
        EXPECT_NEAR(m::knot_strength_factor(c.knot, c.d).value(), c.factor, 1e-12);
    }
    EXPECT_TRUE(std::isnan(m::knot_strength_factor(KnotType::bowline, kNaN)));
    EXPECT_EQ(m::knot_strength_factor("reef", 10).error().message, "unknown knot type: reef");
}

// One strand gives strength times knot factor: 0.775 for this knot at 9.5 mm, so 15.5 kN. n
// strands give n times that, times an efficiency of 0.92^(n-1) floored at 0.7. For six strands
// 0.92^5 ≈ 0.66 is raised to 0.7, so 6 × 15.5 × 0.7 = 65.1.
TEST(CordAnchor, StrandsAndEfficiency) {
    struct Case {
        const char* name;
        double mbs;
        std::uint32_t strands;
        double strength;
    } cases[] = {
        {"no strands counts as one", 20, 0, 15.5},
        {"one strand", 20, 1, 15.5},
        {"two strands at 92 %", 20, 2, 28.52},
        {"three strands", 20, 3, 0.92 * 0.92 * 46.5},
        {"six strands at the 70 % floor", 20, 6, 65.1},
        {"ten strands", 20, 10, 0.7 * 155},
        {"negative strength counts as 0", -20, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(m::cord_anchor_strength_kn(c.mbs, "figure_eight_retrace", c.strands, 9.5).value(), c.strength,
                    1e-12);
    }
    // Case folding does not trim, so a trailing space leaves the name unknown.
    EXPECT_EQ(m::cord_anchor_strength_kn(20, "Overhand ", 2, 9.5).error().message, "unknown knot type: Overhand ");
    // At 10 mm the overhand on a bight gains 0.5 × 0.005 over its 9.5 mm factor.
    EXPECT_NEAR(m::cord_anchor_strength_kn(20, KnotType::overhand_on_bight, 1, 10), 20 * (0.675 + 0.0025), 1e-12);
}

// Closed form of the dynamic belay factor for a case where no clamp bites
// except those named.
double belay_factor(double mc, double mb, double lift, double device_share) {
    // q is the belayer's share: lift times the belayer-to-climber mass ratio, over 4. The device
    // share is subtracted beside it under the root.
    const double q = lift * mb / (4 * mc);
    return std::sqrt(1 - q - device_share);
}

TEST(DynamicBelay, Factor) {
    // Standing lift is (climber / belayer mass - 0.2) × 0.5 / 0.8, here (4/3 - 0.2) × 0.625 ≈
    // 0.708. With the tube's 0.12 share this gives sqrt(1 - 0.133 - 0.12) ≈ 0.864.
    const double standing = (80.0 / 60 - 0.2) * 0.5 / 0.8;
    struct Case {
        const char* name;
        double mc, mb;
        const char* device;
        bool standing, soft;
        double factor;
    } cases[] = {
        {"standing, atc", 80, 60, "atc", true, false, belay_factor(80, 60, standing, 0.12)},
        {"seated lifts 45 % as far", 80, 60, "atc", false, false, belay_factor(80, 60, standing * 0.45, 0.12)},
        {"soft catch hops and works the device harder", 80, 60, "grigri", true, true,
         belay_factor(80, 60, standing + 0.55, 1.3 * 0.02)},
        {"mass ratio raised to 0.2, share cut at 0.35", 20, 100, "atc", true, true, std::sqrt(1 - 0.35 - 1.3 * 0.12)},
        {"mass ratio cut at 3, lift cut at 1.5", 120, 30, "SUM", true, true,
         std::sqrt(1 - 1.5 * 30 / (4 * 120.0) - 1.3 * 0.04)},
        {"munter is the device", 80, 80, "munter", true, false, belay_factor(80, 80, 0.5, 0.09)},
    };
    // Rows four and five trace the clamps. A mass ratio of 0.2 leaves a lift of 0, and the soft
    // catch's 0.55 then gives q = 0.6875, which is cut to 0.35. A ratio of 4 is cut to 3, and its
    // lift of 2.3 is cut to 1.5. A soft catch also multiplies the device share by 1.3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(m::dynamic_belay_factor(c.mc, c.mb, c.device, c.standing, c.soft).value(), c.factor, 1e-12);
    }
    EXPECT_NEAR(m::dynamic_belay_factor(80, 60, "atc", true, false).value(), 0.8644, 1e-4);
}

// Masses below 1 kg, negative or NaN, are raised to 1 kg, so these calls give the exact bits of
// the 1 kg call.
TEST(DynamicBelay, MassesBelowOneKilogramCountAsOne) {
    const double one = m::dynamic_belay_factor(1, 1, BelayDevice::tube, true, false);
    EXPECT_EQ(m::dynamic_belay_factor(0.2, -4, BelayDevice::tube, true, false), one);
    EXPECT_EQ(m::dynamic_belay_factor(kNaN, kNaN, BelayDevice::tube, true, false), one);
}

TEST(DynamicBelay, StaysWithinItsRange) {
    for (double mc : {1.0, 40.0, 80.0, 200.0}) {
        for (double mb : {1.0, 50.0, 120.0}) {
            for (auto device : {BelayDevice::atc, BelayDevice::grigri, BelayDevice::munter}) {
                for (bool standing : {false, true}) {
                    for (bool soft : {false, true}) {
                        const double f = m::dynamic_belay_factor(mc, mb, device, standing, soft);
                        EXPECT_GE(f, 0.55);
                        EXPECT_LE(f, 1.0);
                    }
                }
            }
        }
    }
}

// Infinite and near-maximal masses, where the products can overflow, must still give a factor in
// range. With an infinite belayer the belayer share is 0 and only the tube's 0.12 remains.
TEST(DynamicBelay, WeightsBeyondADoubleCountAsNoShare) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double atc_alone = std::sqrt(1 - 0.12);
    struct Case { double mc, mb; } cases[] = {{80, kInf}, {80, 2e307}, {1e308, 1e308}, {kInf, kInf}, {kInf, 80}};
    for (const auto& c : cases) {
        for (bool soft : {false, true}) {
            const double f = m::dynamic_belay_factor(c.mc, c.mb, BelayDevice::atc, true, soft);
            EXPECT_GE(f, 0.55) << c.mc << " " << c.mb << " " << soft;
            EXPECT_LE(f, 1.0) << c.mc << " " << c.mb << " " << soft;
        }
    }
    // An infinitely heavy belayer is not lifted at all.
    EXPECT_EQ(m::dynamic_belay_factor(80, kInf, BelayDevice::atc, true, false), atc_alone);
}

TEST(DynamicBelay, UnknownDevice) {
    EXPECT_EQ(m::dynamic_belay_factor(80, 60, "mega_jul", true, false).error().message,
              "unknown belay device: mega_jul");
    EXPECT_EQ(m::dynamic_belay_factor(80, 60, "", true, false).error().message, "unknown belay device: ");
}

}  // namespace
