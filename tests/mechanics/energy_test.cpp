// Energy budget, rappel load and haul systems. Expected values are the closed
// forms evaluated by hand or in plain IEEE double arithmetic.
#include "mechanics/energy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::mechanics {
namespace {

// NaN friction: energy_budget passes it into belay_device_j yet still gives a residual of 0, while
// rappel_load returns NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct BudgetCase {
    double mass, fall, peak, stretch, mu;
    EnergyBudget expected;
};

// Traced for the first row: potential (4 + 1.2) * 784.8 = 4080.96, rope 8 kN * 1000 * 1.2 m / 2 =
// 4800, belay 4080.96 * 0.35 / 2 = 714.168, and 4080.96 - 4800 - 714.168 is negative, so the
// residual is 0. In the fourth row, 3531.6 - 500 - 529.74 = 2501.86 is kept.
TEST(EnergyBudget, SplitsTheFallEnergy) {
    // 80 kg, 4 m fall: 784.8 N, potential (4 + stretch) * 784.8 J, kinetic 3139.2 J.
    const BudgetCase cases[] = {
        // The rope takes more than the whole drop: the residual is floored at 0.
        {80, 4, 8, 1.2, 0.35, {4080.9600000000005, 3139.2000000000003, 4800.0, 714.168, 0.0}},
        {80, 4, 8, 1.2, 1.5, {4080.9600000000005, 3139.2000000000003, 4800.0, 1836.4320000000002, 0.0}},  // mu 0.9
        {80, 4, 8, 1.2, -1, {4080.9600000000005, 3139.2000000000003, 4800.0, 0.0, 0.0}},                  // mu 0
        {80, 4, 2, 0.5, 0.3, {3531.6000000000004, 3139.2000000000003, 500.0, 529.74, 2501.8600000000006}},
        {80, 4, 0, 0, 0, {3139.2000000000003, 3139.2000000000003, 0.0, 0.0, 3139.2000000000003}},
    };
    for (const auto& c : cases) {
        const EnergyBudget b = energy_budget(c.mass, c.fall, c.peak, c.stretch, c.mu);
        SCOPED_TRACE(testing::Message() << "peak " << c.peak << ", stretch " << c.stretch << ", mu " << c.mu);
        // Exact equality: the literals keep the rounding tails of double arithmetic, such as
        // 4080.9600000000005, so a reordered formula that rounds differently fails here.
        EXPECT_EQ(b.potential_energy_j, c.expected.potential_energy_j);
        EXPECT_EQ(b.kinetic_energy_j, c.expected.kinetic_energy_j);
        EXPECT_EQ(b.rope_absorption_j, c.expected.rope_absorption_j);
        EXPECT_EQ(b.belay_device_j, c.expected.belay_device_j);
        EXPECT_EQ(b.residual_j, c.expected.residual_j);
    }
}

// The NaN reaches belay_device_j, but the floor on the residual turns the NaN difference into 0
// instead of passing it on. The rope term, 2 * 1000 * 0.5 / 2 = 500, does not use friction.
TEST(EnergyBudget, NaNFrictionLeavesAZeroResidual) {
    const EnergyBudget b = energy_budget(80, 4, 2, 0.5, kNaN);
    EXPECT_TRUE(std::isnan(b.belay_device_j));
    EXPECT_EQ(b.residual_j, 0.0);
    EXPECT_EQ(b.rope_absorption_j, 500.0);
}

// A negative mass makes the weight negative, and every energy scaled by it with it, while the
// residual floor still holds the residual at 0.
TEST(EnergyBudget, NegativeInputsGiveNegativeEnergiesButNoNegativeResidual) {
    const EnergyBudget b = energy_budget(-80, 4, 2, 0.5, 0.3);
    EXPECT_LT(b.potential_energy_j, 0.0);
    EXPECT_LT(b.kinetic_energy_j, 0.0);
    EXPECT_LT(b.belay_device_j, 0.0);
    EXPECT_EQ(b.residual_j, 0.0);
}

struct RappelCase {
    double mass, friction, speed;
    bool sudden_stop;
    double expected;
};

// The load in kN is the weight times 1 + friction clamped to [0, 2], plus mass * speed / 0.3 /
// 1000 on a sudden stop only. The 0.3 is fixed, not the friction: 70 kg at friction 0.5 and -2 m/s
// gives 0.6867 * 1.5 - 70 * 2 / 0.3 / 1000 = 1.03005 - 0.46667 = 0.56338.
TEST(RappelLoad, BodyWeightTimesFrictionPlusSuddenStop) {
    const RappelCase cases[] = {
        {80, 0.3, 1.0, false, 1.02024},            // 1.3 * 0.7848
        {80, 0.3, 1.0, true, 1.2869066666666666},  // + 80 * 1 / 0.3 / 1000
        {80, 5.0, 1.0, false, 2.3544},             // friction cut at 2
        {80, -1.0, 1.0, false, 0.7848},            // friction raised to 0
        {80, 0.3, 50.0, false, 1.02024},           // speed counts only on a sudden stop
        {70, 0.5, -2.0, true, 0.5633833333333335},  // the speed is not clamped
        {80, kInf, 1.0, false, 2.3544},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rappel_load(c.mass, c.friction, c.speed, c.sudden_stop), c.expected)
            << c.mass << " kg, friction " << c.friction << ", " << c.speed << " m/s, stop " << c.sudden_stop;
    EXPECT_TRUE(std::isnan(rappel_load(80, kNaN, 1.0, false)));
}

TEST(HaulSystem, TablesByVariant) {
    struct Case {
        HaulSystem system;
        double ratio;
        int stages;
    };
    const Case cases[] = {
        {HaulSystem::ThreeToOne, 3.0, 2},
        {HaulSystem::FiveToOne, 5.0, 3},
        {HaulSystem::SixToOne, 6.0, 3},
        {HaulSystem::Piggyback, 9.0, 4},
    };
    for (const auto& c : cases) {
        // Indexing the stage table by the enumerator's value means the enum order and the table
        // order must agree.
        const auto i = static_cast<std::size_t>(c.system);
        EXPECT_EQ(theoretical_ma(c.system), c.ratio);
        EXPECT_EQ(haul_stage_table[i], c.stages);
    }
}

struct HaulCase {
    HaulSystem system;
    double friction;
    HaulResult expected;
};

// Each row follows the theoretical ratio * (1 - friction clamped to [0, 0.5]) ^ stages, floored at
// an advantage of 1. Effort is 981 N / actual advantage, and the anchor takes 981 N plus that
// effort: 981 / 2.3232 = 422.26 and 981 + 422.26 = 1403.26.
TEST(HaulSystemForce, FrictionAtEveryStage) {
    // 100 kg: 981 N.
    const HaulCase cases[] = {
        {HaulSystem::ThreeToOne, 0.12, {3.0, 2.3232, 422.2623966942149, 1403.2623966942149}},  // 3 * 0.88^2
        {HaulSystem::FiveToOne, 0.04, {5.0, 4.423679999999999, 221.76106770833337, 1202.7610677083335}},
        {HaulSystem::SixToOne, 0.1, {6.0, 4.3740000000000006, 224.27983539094646, 1205.2798353909466}},
        {HaulSystem::Piggyback, 0.1, {9.0, 5.9049000000000005, 166.1332114007011, 1147.1332114007012}},
        // 0.6 counts as 0.5: 9 * 0.5^4 = 0.5625, raised to an advantage of 1.
        {HaulSystem::Piggyback, 0.6, {9.0, 1.0, 981.0, 1962.0}},
        {HaulSystem::FiveToOne, -0.2, {5.0, 5.0, 196.2, 1177.2}},  // no friction: the ideal ratio
        {HaulSystem::SixToOne, kNaN, {6.0, 1.0, 981.0, 1962.0}},   // NaN advantage becomes 1
    };
    for (const auto& c : cases) {
        const HaulResult r = haul_system_force(100, c.system, c.friction);
        SCOPED_TRACE(testing::Message() << "variant " << static_cast<int>(c.system) << ", friction " << c.friction);
        EXPECT_EQ(r.theoretical_ma, c.expected.theoretical_ma);
        EXPECT_NEAR(r.actual_ma, c.expected.actual_ma, 1e-12 * c.expected.actual_ma);
        EXPECT_NEAR(r.hauler_effort_n, c.expected.hauler_effort_n, 1e-12 * c.expected.hauler_effort_n);
        EXPECT_NEAR(r.anchor_load_n, c.expected.anchor_load_n, 1e-12 * c.expected.anchor_load_n);
    }
}

}  // namespace
}  // namespace corvane::mechanics
