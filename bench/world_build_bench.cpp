// What the world's builders cost, through the world's own API alone, so that
// the same source builds against an earlier tree and times both in one
// session: a rope of n links on an empty world, and on a world that holds a
// stepped rope of N links, the first builder after the step, a builder after
// that, and the step that follows them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "world/world.hpp"

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr double kDt = 1.0 / 240.0;
constexpr double kLink = 0.25;

// A rope of `links` links hanging straight down, its joints closed.
void hang_rope(World& w, std::int64_t links, double x) {
    const double top = 5000;
    w.add_rope({x, top, 0}, {x, top - double(links - 1) * kLink, 0}, double(links) * kLink, 0.065, kLink, 50, 5)
        .value();
}

// A world with a stepped rope of `links` links and a climber.
World stepped_world(std::int64_t links) {
    World w(9.81);
    hang_rope(w, links, 0);
    w.add_climber(w.rope_links.back(), 80).value();
    w.step(kDt).value();
    return w;
}

void World_AddRope(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<World> w(std::in_place, 9.81);
        state.ResumeTiming();
        hang_rope(*w, state.range(0), 0);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

// The first builder after a step, on a world of N links.
void World_FirstBoltAfterAStep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<World> w(stepped_world(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(w->add_bolt({1, 4000, 0}, 25).ok());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

// A builder after the first, on a world of N links.
void World_LaterBolt(benchmark::State& state) {
    World w = stepped_world(state.range(0));
    w.add_bolt({1, 4000, 0}, 25).value();
    for (auto _ : state) benchmark::DoNotOptimize(w.add_bolt({1, 4000, 0}, 25).ok());
}

// The step after a builder, on a world of N links.
void World_StepAfterABolt(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<World> w(stepped_world(state.range(0)));
        w->add_bolt({1, 4000, 0}, 25).value();
        state.ResumeTiming();
        benchmark::DoNotOptimize(w->step(kDt).ok());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(World_AddRope)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(World_FirstBoltAfterAStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(World_LaterBolt)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(World_StepAfterABolt)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
