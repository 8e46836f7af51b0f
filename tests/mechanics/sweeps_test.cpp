/*
 * Checks the batch sweeps that run the peak-force model on a worker pool. They compute peaks over
 * a list of fall factors, over evenly spaced rope-out lengths and over climber heights above a
 * piece, plus full force curves for a list of parameter sets. Outputs are compared to the
 * closed-form peak, to the one-item function bit for bit, and to runs on other thread counts.
 * Input errors and the refusal of sizes that cannot be held are checked too.
 */
#include "mechanics/sweeps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "math/bounds.hpp"
#include "mechanics/fall.hpp"

namespace {

using namespace corvane::mechanics;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Peak force of the undamped spring, W + sqrt(W^2 + 2 W k ff), times 1 - mu.
double closed_form_peak(double mass, double ff, double k, double mu = 0.0) {
    // 9.81 / 1000 turns kilograms into weight in kN, so 80 kg is 0.7848 kN.
    const double w = mass * 9.81 / 1000.0;
    return (w + std::sqrt(w * w + 2.0 * w * k * ff)) * (1.0 - mu);
}

bool bit_identical(std::span<const double> a, std::span<const double> b) {
    // Compares raw bytes, so -0.0 and 0.0 differ, and two NaNs match only with the same bits.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class Sweeps : public ::testing::Test {
protected:
    // The first PoolConfig value is the thread count, as the thread-count test shows; each test
    // gets a fresh four-thread pool.
    WorkerPool pool{PoolConfig{4, std::size_t{2} << 20}};
};

// Fall factor 0 gives the static 2 W = 1.5696 kN. A factor of 3 is cut to 2, so its peak equals
// the peak at 2.
TEST_F(Sweeps, FallFactors) {
    const auto out = batch_sweep_fall_factors(pool, 80.0, {0.0, 0.5, 1.0, 2.0, 3.0}, 20.0, 0.0);
    const double expected[] = {1.5696, 4.8236, 6.4424, 8.7472, 8.7472};
    ASSERT_EQ(out.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[i], expected[i], 1e-4) << i;
    EXPECT_NEAR(out[2], closed_form_peak(80.0, 1.0, 20.0), 1e-12);
    EXPECT_TRUE(batch_sweep_fall_factors(pool, 80.0, {}, 20.0, 0.0).empty());
    const auto rubbed = batch_sweep_fall_factors(pool, 80.0, {1.0}, 20.0, 0.3);
    EXPECT_NEAR(rubbed[0], closed_form_peak(80.0, 1.0, 20.0, 0.3), 1e-12);
}

// Rope-out runs from min to max in evenly spaced steps with both ends included. Each peak uses
// fall factor = fall distance / rope-out, so 4 m over 2 m gives 2 and 8.747 kN.
TEST_F(Sweeps, RopeOut) {
    const auto out = batch_sweep_rope_out(pool, 80.0, 4.0, 2.0, 10.0, 5, 20.0, 0.0).value();
    const double rope_out[] = {2.0, 4.0, 6.0, 8.0, 10.0};
    const double expected[] = {8.7472, 6.4424, 5.4263, 4.8236, 4.4142};
    ASSERT_EQ(out.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[i], expected[i], 1e-4) << i;
        EXPECT_NEAR(out[i], closed_form_peak(80.0, 4.0 / rope_out[i], 20.0), 1e-12) << i;
    }
    // One step samples the middle of the range.
    const auto middle = batch_sweep_rope_out(pool, 80.0, 4.0, 2.0, 10.0, 1, 20.0, 0.0).value();
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_NEAR(middle[0], closed_form_peak(80.0, 4.0 / 6.0, 20.0), 1e-12);
    // A NaN bound passes the checks and yields NaN peaks.
    const auto nan = batch_sweep_rope_out(pool, 80.0, 4.0, kNaN, 10.0, 2, 20.0, 0.0).value();
    EXPECT_TRUE(std::isnan(nan[0]) && std::isnan(nan[1]));
}

// Steps are checked before the bounds, and a bound of 0, -0.0 or below is rejected.
TEST_F(Sweeps, RopeOutRejections) {
    struct Case { double min, max; std::uint64_t steps; const char* message; };
    const Case cases[] = {
        {2.0, 10.0, 0, "steps must be > 0"},
        {0.0, 10.0, 0, "steps must be > 0"},  // the steps check comes first
        {0.0, 10.0, 3, "rope_out values must be > 0"},
        {2.0, -1.0, 3, "rope_out values must be > 0"},
        {-0.0, 10.0, 3, "rope_out values must be > 0"},
    };
    for (const auto& c : cases) {
        const auto r = batch_sweep_rope_out(pool, 80.0, 4.0, c.min, c.max, c.steps, 20.0, 0.0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.message);
    }
}

// The output holds one triple per height: height, fall distance, peak. Fall is 2 × (height - piece
// height), at least 0.01 m, and the factor is fall over rope-out (piece minus belay height), at
// most 2. At 12 m over a piece at 10 m with the belay at 0 that is fall 4 and factor 0.4, giving
// 4.414 kN; at 10 m the 0.01 m floor gives 1.589 kN.
TEST_F(Sweeps, ClimberHeight) {
    const auto out = sweep_climber_height(pool, 80.0, 0.0, 10.0, 10.0, 14.0, 3, 20.0, 0.0).value();
    const double expected[] = {10.0, 0.01, 1.5894, 12.0, 4.0, 4.4142, 14.0, 8.0, 5.8572};
    ASSERT_EQ(out.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], expected[i], 1e-4) << i;
    EXPECT_NEAR(out[5], closed_form_peak(80.0, 0.4, 20.0), 1e-12);

    const auto one = sweep_climber_height(pool, 80.0, 0.0, 10.0, 10.0, 14.0, 1, 20.0, 0.0).value();
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0], 12.0);
    EXPECT_EQ(one[1], 4.0);
    // Rope out at least 0.5 m, fall factor at most 2.
    const auto low = sweep_climber_height(pool, 80.0, 3.0, 3.2, 5.2, 5.2, 1, 20.0, 0.0).value();
    EXPECT_NEAR(low[1], 4.0, 1e-12);
    EXPECT_NEAR(low[2], closed_form_peak(80.0, 2.0, 20.0), 1e-12);

    const auto none = sweep_climber_height(pool, 80.0, 0.0, 10.0, 10.0, 14.0, 0, 20.0, 0.0);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "steps must be > 0");
}

// Each curve must equal integrate_force_curve for its own parameters bit for bit and sit at its
// input's index. Equal inputs at 0 and 2 therefore give equal curves, and the differing input
// gives a curve of another length.
TEST_F(Sweeps, ForceCurvesKeepInputOrder) {
    const std::vector<ForceCurveParams> params{
        {80.0, 4.0, 10.0, 20.0, 0.1, 0.1}, {60.0, 2.0, 5.0, 25.0, 0.0, 0.5}, {80.0, 4.0, 10.0, 20.0, 0.1, 0.1}};
    const auto out = parallel_force_curves(pool, params);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto& p = params[i];
        EXPECT_TRUE(bit_identical(out[i], integrate_force_curve(p.mass_kg, p.fall_distance_m, p.rope_out_m,
                                                                p.stiffness_kn, p.damping_ratio, p.timestep_ms)));
    }
    EXPECT_TRUE(bit_identical(out[0], out[2]));
    EXPECT_NE(out[0].size(), out[1].size());
    EXPECT_TRUE(parallel_force_curves(pool, {}).empty());
}

// Bits equal, or both NaN.
bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Sample position matching the sweeps: 0.5 for a single step, otherwise i / (steps - 1), so both
// ends are included.
double fraction(std::uint64_t i, std::uint64_t steps) {
    return steps < 2 ? 0.5 : static_cast<double>(i) / static_cast<double>(steps - 1);
}

// The sweeps compute several items side by side; every item must be the bits
// of the one-item formula, in every place of a block and in a short last one.
TEST_F(Sweeps, EveryItemIsTheOneItemFormula) {
    // The fall factors include -0.0, NaN, both infinities, a tiny 1e-300, and values beyond 2 and
    // below 0 to reach every clamp and NaN path. The 19 entries are not a multiple of any power of
    // two above 1.
    const std::vector<double> ff{-1.0, -0.0, 0.0, 0.3, 1.0, 2.0, 2.5, kNaN, kInf, -kInf, 1e-300, 0.7, 1.9, 0.01, 0.5,
                                 1.5, 1.25, 0.9, 1.1};
    struct Belay { double k, mu; };
    // The belays cover friction from 0 to 0.95, NaN and negative friction, and a negative or NaN
    // stiffness.
    const Belay belays[] = {{20.0, 0.0}, {20.0, 0.3}, {20.0, 0.95}, {20.0, kNaN}, {20.0, -0.2}, {-1.0, 0.1}, {kNaN, 0.1}};
    for (const auto& b : belays) {
        const auto peaks = batch_sweep_fall_factors(pool, 80.0, ff, b.k, b.mu);
        ASSERT_EQ(peaks.size(), ff.size());
        for (std::size_t i = 0; i < ff.size(); ++i)
            EXPECT_TRUE(same(peaks[i], uiaa_peak_force(80.0, ff[i], b.k, b.mu))) << i << " k " << b.k << " mu " << b.mu;

        // Step counts of 1, 2, 8, 17 and 33 cover a single sample, exact powers of two, and one
        // past them.
        for (std::uint64_t steps : {1u, 2u, 8u, 17u, 33u}) {
            const auto rope = batch_sweep_rope_out(pool, 70.0, 4.5, 0.3, 12.0, steps, b.k, b.mu).value();
            ASSERT_EQ(rope.size(), steps);
            for (std::uint64_t i = 0; i < steps; ++i) {
                const double rope_out = (12.0 - 0.3) * fraction(i, steps) + 0.3;
                EXPECT_TRUE(same(rope[i], uiaa_peak_force(70.0, 4.5 / rope_out, b.k, b.mu))) << i << " of " << steps;
            }

            const auto heights = sweep_climber_height(pool, 70.0, 1.0, 9.0, 2.0, 15.0, steps, b.k, b.mu).value();
            ASSERT_EQ(heights.size(), 3 * steps);
            for (std::uint64_t i = 0; i < steps; ++i) {
                const double height = (15.0 - 2.0) * fraction(i, steps) + 2.0;
                const double fall = corvane::floored_at((height - 9.0) * 2.0, 0.01);
                // 8.0 is the rope-out here: piece height 9 minus belay height 1.
                const double peak = uiaa_peak_force(70.0, corvane::smaller_of(fall / 8.0, 2.0), b.k, b.mu);
                EXPECT_TRUE(same(heights[3 * i], height)) << i << " of " << steps;
                EXPECT_TRUE(same(heights[3 * i + 1], fall)) << i << " of " << steps;
                EXPECT_TRUE(same(heights[3 * i + 2], peak)) << i << " of " << steps;
            }
        }
    }
}

TEST(SweepThreads, ResultsDoNotDependOnThreadCount) {
    // The thread counts tried are 2, 3, 8 and 13, and none of them divides 10007 samples or the
    // 20011 and 9973 steps below, so work never splits evenly. A NaN at index 17 rides along.
    std::vector<double> ff(10007);
    for (std::size_t i = 0; i < ff.size(); ++i) ff[i] = static_cast<double>(i) * 3e-4 - 0.5;
    ff[17] = kNaN;
    std::vector<ForceCurveParams> params;
    for (int i = 0; i < 24; ++i) params.push_back({50.0 + i, 1.0 + 0.25 * i, 8.0, 18.0 + i, 0.05 * (i % 4), 0.2});

    struct Run {
        SampleList fall_factors, rope_out, heights;
        std::vector<SampleList> curves;
    };
    // Each run builds its own pool of the given thread count, so only the number of threads
    // changes between runs.
    auto run = [&](std::size_t threads) {
        WorkerPool pool{PoolConfig{threads, std::size_t{2} << 20}};
        return Run{batch_sweep_fall_factors(pool, 80.0, ff, 20.0, 0.2),
                   batch_sweep_rope_out(pool, 80.0, 4.0, 0.7, 31.3, 20011, 20.0, 0.1).value(),
                   sweep_climber_height(pool, 75.0, 0.0, 12.0, 3.0, 40.0, 9973, 22.0, 0.0).value(),
                   parallel_force_curves(pool, params)};
    };
    // The one-thread run is the reference; every other count must match its bytes.
    const Run one = run(1);
    for (std::size_t threads : {2u, 3u, 8u, 13u}) {
        const Run many = run(threads);
        EXPECT_TRUE(bit_identical(one.fall_factors, many.fall_factors)) << threads;
        EXPECT_TRUE(bit_identical(one.rope_out, many.rope_out)) << threads;
        EXPECT_TRUE(bit_identical(one.heights, many.heights)) << threads;
        ASSERT_EQ(one.curves.size(), many.curves.size());
        for (std::size_t i = 0; i < one.curves.size(); ++i) {
            EXPECT_TRUE(bit_identical(one.curves[i], many.curves[i])) << threads << " " << i;
        }
    }
}

// Each call must throw std::bad_alloc instead of returning. This holds for rope-out step counts,
// and for height step counts whose output is three doubles per step.
TEST_F(Sweeps, ImpossibleSizesAreRefusedBeforeAllocating) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // 2^61 doubles wrap the byte count to 0; 0x5555...56 triples wrap the element count to 2.
    const std::uint64_t rope_out_steps[] = {kMax, std::uint64_t{1} << 61, (std::uint64_t{1} << 60) + 1};
    for (std::uint64_t steps : rope_out_steps) {
        EXPECT_THROW(batch_sweep_rope_out(pool, 80.0, 4.0, 2.0, 10.0, steps, 20.0, 0.0), std::bad_alloc) << steps;
    }
    const std::uint64_t height_steps[] = {kMax, 0x5555555555555556u, std::uint64_t{1} << 59};
    for (std::uint64_t steps : height_steps) {
        EXPECT_THROW(sweep_climber_height(pool, 80.0, 0.0, 10.0, 10.0, 14.0, steps, 20.0, 0.0), std::bad_alloc)
            << steps;
    }
}

}  // namespace
