// The sweeps on one core and on the process's worker pool, against the same
// work done one item after another on the calling thread. Pin to one core
// (taskset -c N) for the per-core figures. Only the sweeps' interfaces are
// used, so that the same file measures earlier versions of them as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "math/bounds.hpp"
#include "mechanics/fall.hpp"
#include "mechanics/sweeps.hpp"
#include "mechanics/worker_pool.hpp"

namespace {

using namespace corvane::mechanics;

// 64 catches of 80 kg falling 4 m on 10 m of 20 kN rope, damping 0.1, 0.01 ms
// steps: 74,120 samples each.
std::vector<ForceCurveParams> curve_jobs() { return std::vector<ForceCurveParams>(64, {80, 4, 10, 20, 0.1, 0.01}); }

// 64 different catches (5 to 8.5 m of rope, 1 to 4.15 m falls, damping 0 to
// 0.3, 0.01 to 0.04 ms steps): curves of unequal length.
std::vector<ForceCurveParams> mixed_curve_jobs() {
    std::vector<ForceCurveParams> jobs;
    for (int i = 0; i < 64; ++i) {
        jobs.push_back({60.0 + i % 5 * 5.0, 1.0 + 0.05 * i, 5.0 + i % 8 * 0.5, 18.0 + i % 3, 0.1 * (i % 4),
                        0.01 * (1 + i % 4)});
    }
    return jobs;
}

template <class Curves>
std::int64_t samples_of(const Curves& curves) {
    std::int64_t n = 0;
    for (const auto& c : curves) n += static_cast<std::int64_t>(c.size());
    return n;
}

// The process's pool (argument 0) or a pool of one thread (argument 1).
WorkerPool& pool_for(const benchmark::State& state) {
    static WorkerPool one{PoolConfig{1, std::size_t{2} << 20}};
    return state.range(0) == 1 ? one : worker_pool();
}

// RK4 steps per second.
void ForceCurvesOnPool(benchmark::State& state, std::vector<ForceCurveParams> jobs) {
    std::int64_t steps = 0;
    for (auto _ : state) {
        auto curves = parallel_force_curves(pool_for(state), jobs);
        steps += samples_of(curves);
        benchmark::DoNotOptimize(curves.data());
    }
    state.SetItemsProcessed(steps);
}

// One catch after another through integrate_force_curve.
void ForceCurvesOneAfterAnother(benchmark::State& state, std::vector<ForceCurveParams> jobs) {
    std::int64_t steps = 0;
    for (auto _ : state) {
        std::vector<decltype(integrate_force_curve(0, 0, 0, 0, 0, 0))> curves;
        for (const auto& p : jobs) {
            curves.push_back(integrate_force_curve(p.mass_kg, p.fall_distance_m, p.rope_out_m, p.stiffness_kn,
                                                   p.damping_ratio, p.timestep_ms));
        }
        steps += samples_of(curves);
        benchmark::DoNotOptimize(curves.data());
    }
    state.SetItemsProcessed(steps);
}

// The baselines below are the sweeps as they were computed before items were
// stepped side by side: one item per pool index through the one-item formula,
// each force curve into a std::vector with room for 1500 samples, grown by
// copying.
void ForceCurvesOnePerIndex(benchmark::State& state, std::vector<ForceCurveParams> jobs) {
    std::int64_t steps = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> curves(jobs.size());
        pool_for(state).for_each_index(jobs.size(), [&](std::size_t i) {
            const ForceCurveParams& p = jobs[i];
            DampedRopeCatch rope(p.mass_kg, p.fall_distance_m, p.rope_out_m, p.stiffness_kn, p.damping_ratio,
                                 p.timestep_ms);
            std::vector<double>& samples = curves[i];
            samples.reserve(1500);
            while (samples.size() < rope.step_limit) {
                samples.push_back(rope.force_n() / 1000.0);
                if (rope.rebounded()) break;
                rope.step();
            }
        });
        for (const auto& c : curves) steps += static_cast<std::int64_t>(c.size());
        benchmark::DoNotOptimize(curves.data());
    }
    state.SetItemsProcessed(steps);
}

// The closed-form sweeps over 1,000,000 items.
constexpr std::uint64_t kItems = 1'000'000;

std::vector<double> fall_factors() {
    std::vector<double> ff(kItems);
    for (std::uint64_t i = 0; i < kItems; ++i) ff[i] = 2.2 * static_cast<double>(i) / kItems;
    return ff;
}

double fraction(std::uint64_t i) { return static_cast<double>(i) / static_cast<double>(kItems - 1); }

void FallFactorSweep(benchmark::State& state) {
    const auto ff = fall_factors();
    for (auto _ : state) benchmark::DoNotOptimize(batch_sweep_fall_factors(pool_for(state), 80, ff, 20, 0.1).data());
    state.SetItemsProcessed(state.iterations() * kItems);
}

void FallFactorsOnePerIndex(benchmark::State& state) {
    const auto ff = fall_factors();
    for (auto _ : state) {
        std::vector<double> out(kItems);
        pool_for(state).for_each_index(kItems, [&](std::size_t i) { out[i] = uiaa_peak_force(80, ff[i], 20, 0.1); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void RopeOutSweep(benchmark::State& state) {
    for (auto _ : state) {
        auto out = batch_sweep_rope_out(pool_for(state), 80, 4, 2, 10, kItems, 20, 0);
        benchmark::DoNotOptimize(out.value().data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void RopeOutOnePerIndex(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> out(kItems);
        pool_for(state).for_each_index(kItems, [&](std::size_t i) {
            out[i] = uiaa_peak_force(80, 4 / ((10.0 - 2.0) * fraction(i) + 2.0), 20, 0);
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void ClimberHeightSweep(benchmark::State& state) {
    for (auto _ : state) {
        auto out = sweep_climber_height(pool_for(state), 80, 0, 10, 8, 20, kItems, 20, 0.2);
        benchmark::DoNotOptimize(out.value().data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void ClimberHeightOnePerIndex(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> out(3 * kItems);
        pool_for(state).for_each_index(kItems, [&](std::size_t i) {
            const double height = (20.0 - 8.0) * fraction(i) + 8.0;
            const double fall = corvane::floored_at((height - 10.0) * 2.0, 0.01);
            out[3 * i] = height;
            out[3 * i + 1] = fall;
            out[3 * i + 2] = uiaa_peak_force(80, corvane::smaller_of(fall / 10.0, 2.0), 20, 0.2);
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// Each sweep runs on the process's pool (wall time) and on a pool of one
// thread (CPU time of the pinned thread, the per-core figure).
template <class... Captured>
void on_pool_and_one_core(const std::string& name, void (*fn)(benchmark::State&, Captured...), Captured... captured) {
    benchmark::RegisterBenchmark((name + "/pool").c_str(), fn, captured...)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((name + "/one_core").c_str(), fn, captured...)->Arg(1)->Unit(benchmark::kMillisecond);
}

void register_all() {
    on_pool_and_one_core("ForceCurves/same", ForceCurvesOnPool, curve_jobs());
    on_pool_and_one_core("ForceCurvesOnePerIndex/same", ForceCurvesOnePerIndex, curve_jobs());
    on_pool_and_one_core("ForceCurves/mixed", ForceCurvesOnPool, mixed_curve_jobs());
    on_pool_and_one_core("ForceCurvesOnePerIndex/mixed", ForceCurvesOnePerIndex, mixed_curve_jobs());
    benchmark::RegisterBenchmark("ForceCurvesOneAfterAnother/same", ForceCurvesOneAfterAnother, curve_jobs())
        ->Unit(benchmark::kMillisecond);
    on_pool_and_one_core("FallFactorSweep", FallFactorSweep);
    on_pool_and_one_core("FallFactorsOnePerIndex", FallFactorsOnePerIndex);
    on_pool_and_one_core("RopeOutSweep", RopeOutSweep);
    on_pool_and_one_core("RopeOutOnePerIndex", RopeOutOnePerIndex);
    on_pool_and_one_core("ClimberHeightSweep", ClimberHeightSweep);
    on_pool_and_one_core("ClimberHeightOnePerIndex", ClimberHeightOnePerIndex);
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
