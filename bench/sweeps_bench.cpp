// The sweeps on the process's worker pool against the same work done one item
// after another on the calling thread: the pool's native speed-up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mechanics/fall.hpp"
#include "mechanics/sweeps.hpp"
#include "mechanics/worker_pool.hpp"

namespace {

using namespace corvane::mechanics;

// 64 catches of 80 kg falling 4 m on 10 m of 20 kN rope, damping 0.1, 0.01 ms
// steps: about 74,000 samples each.
std::vector<ForceCurveParams> curve_jobs() { return std::vector<ForceCurveParams>(64, {80, 4, 10, 20, 0.1, 0.01}); }

void ForceCurvesOnPool(benchmark::State& state) {
    const auto jobs = curve_jobs();
    WorkerPool& pool = worker_pool();
    for (auto _ : state) {
        auto curves = parallel_force_curves(pool, jobs);
        benchmark::DoNotOptimize(curves.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jobs.size()));
}

void ForceCurvesOneAfterAnother(benchmark::State& state) {
    const auto jobs = curve_jobs();
    for (auto _ : state) {
        std::vector<std::vector<double>> curves;
        for (const auto& p : jobs) {
            curves.push_back(integrate_force_curve(p.mass_kg, p.fall_distance_m, p.rope_out_m, p.stiffness_kn,
                                                   p.damping_ratio, p.timestep_ms));
        }
        benchmark::DoNotOptimize(curves.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(jobs.size()));
}

// Rope-out sweep of 1,000,000 steps on the pool and on one thread.
void RopeOutSweep(benchmark::State& state) {
    WorkerPool one{PoolConfig{1, std::size_t{2} << 20}};
    WorkerPool& pool = state.range(0) == 1 ? one : worker_pool();
    for (auto _ : state) {
        auto out = batch_sweep_rope_out(pool, 80, 4, 2, 10, 1'000'000, 20, 0);
        benchmark::DoNotOptimize(out.value().data());
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

BENCHMARK(ForceCurvesOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ForceCurvesOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RopeOutSweep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
