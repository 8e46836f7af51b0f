// RK4 steps per second of the force-curve integrator: one catch with its
// samples stored as the integrator stores them, stored the way it used to
// (a std::vector grown by copying), and dropped; and eight catches stepped
// side by side on one thread. Storing must cost little beside the arithmetic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mechanics/fall.hpp"
#include "mechanics/force_curve_batch.hpp"

namespace {

using namespace corvane::mechanics;

// 80 kg falling 4 m on 10 m of 20 kN rope with damping 0.1; the step in ms
// comes from the benchmark argument (in ns), so the catch takes 0.74 s of
// simulated time whatever the step.
constexpr double kMass = 80, kFall = 4, kRopeOut = 10, kStiffness = 20, kDamping = 0.1;

double step_ms(const benchmark::State& state) { return static_cast<double>(state.range(0)) * 1e-6; }

void StoredSamples(benchmark::State& state) {
    std::int64_t steps = 0;
    for (auto _ : state) {
        auto f = integrate_force_curve(kMass, kFall, kRopeOut, kStiffness, kDamping, step_ms(state));
        steps += static_cast<std::int64_t>(f.size());
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(steps);
}

// The same catch into a std::vector with room for 1500 samples.
void StoredInVector(benchmark::State& state) {
    std::int64_t steps = 0;
    for (auto _ : state) {
        DampedRopeCatch rope(kMass, kFall, kRopeOut, kStiffness, kDamping, step_ms(state));
        std::vector<double> f;
        f.reserve(1500);
        while (f.size() < rope.step_limit) {
            f.push_back(rope.force_n() / 1000.0);
            if (rope.rebounded()) break;
            rope.step();
        }
        steps += static_cast<std::int64_t>(f.size());
        benchmark::DoNotOptimize(f.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(steps);
}

// The same loop with each sample computed and dropped.
void BareArithmetic(benchmark::State& state) {
    std::int64_t steps = 0;
    for (auto _ : state) {
        DampedRopeCatch rope(kMass, kFall, kRopeOut, kStiffness, kDamping, step_ms(state));
        for (std::uint64_t n = 0; n < rope.step_limit; ++n) {
            double f = rope.force_n() / 1000.0;
            benchmark::DoNotOptimize(f);
            ++steps;
            if (rope.rebounded()) break;
            rope.step();
        }
    }
    state.SetItemsProcessed(steps);
}

// Eight such catches side by side on this thread, samples stored.
void SideBySide(benchmark::State& state) {
    const std::vector<ForceCurveParams> params(kSideBySideCatches,
                                               {kMass, kFall, kRopeOut, kStiffness, kDamping, step_ms(state)});
    std::int64_t steps = 0;
    for (auto _ : state) {
        std::vector<SampleList> curves(params.size());
        CurveQueue queue(params.size());
        integrate_force_curves(params, curves, queue);
        for (const auto& c : curves) steps += static_cast<std::int64_t>(c.size());
        benchmark::DoNotOptimize(curves.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(steps);
}

// 100 us steps: 7413 samples; 1 us steps: about 741,000 samples.
BENCHMARK(StoredSamples)->Arg(100'000)->Arg(1'000);
BENCHMARK(StoredInVector)->Arg(100'000)->Arg(1'000);
BENCHMARK(BareArithmetic)->Arg(100'000)->Arg(1'000);
BENCHMARK(SideBySide)->Arg(100'000)->Arg(1'000);

}  // namespace

BENCHMARK_MAIN();
