// What the world's builders cost, through the world's own API alone, so that
// the same source builds against an earlier tree and times both in one
// session: a rope of n links on an empty world, and on a world that holds a
// stepped rope of N links, the first builder after the step, a builder after
// that, and the step that follows them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "cell_grid.hpp"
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

// Cells: side x side cells of 2 cm (cell_grid.hpp), level and exact, added
// in rows and stepped twice (the first step joins them); with `rope`, a
// rope of 58 links of 5 cm and its 80 kg climber laid on them and stepped
// 1 s more, so that he lies on the rock. Each iteration adds one cell of
// 2 cm 5 m from everything (untimed) when `add`, then times one step.
void Cells_StepAfterAnAdd(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const bool rope = state.range(1) != 0;
    const bool add = state.range(2) != 0;
    World w(9.81);
    bench::CellGrid grid;
    grid.n = side;
    grid.add_to(w);
    if (rope) {
        const double reach = 57 * 0.05;
        const std::vector<RigidBodyHandle> links =
            w.add_rope({-1.45, 0.1, 0.0123}, {-1.45 + reach, 0.1, 0.0123}, 58 * 0.05, 0.065, 0.05, 50, 5).value();
        w.add_climber(links.back(), 80).value();
    }
    for (int i = 0; i < (rope ? 240 : 2); ++i) w.step(kDt).value();
    std::int64_t added = 0;
    for (auto _ : state) {
        if (add) {
            state.PauseTiming();
            const double x = 5 + grid.n * grid.cell / 2 + 0.03 * double(added % 1000);
            const double z = 0.03 * double(added / 1000);
            w.add_static_mesh({{x, 0, z}, {x, 0, z + 0.02}, {x + 0.02, 0, z + 0.02}, {x + 0.02, 0, z}}, 0.5).value();
            ++added;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(w.step(kDt).ok());
    }
}

// Adding side x side cells of 2 cm, level and exact, in rows or shuffled
// (`shuffled`), to an empty world: every add call, not the step after.
void Cells_Add(benchmark::State& state) {
    bench::CellGrid grid;
    grid.n = static_cast<int>(state.range(0));
    grid.shuffled = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<World> w(std::in_place, 9.81);
        state.ResumeTiming();
        grid.add_to(*w);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

// Measured (one run, one core of a machine loaded about 8 on 8 cores, CPU
// time): the step after a cell added 5 m from 22,500 took 0.35 ms against
// 0.008 without the add (with the rope on them 3.7 against 4.5 ms); 40,000
// cells took 1.46 s to add in rows and 2.08 s shuffled (each add finds the
// noses along the edges it joins by an index of edges); the first step
// after 40,000 cells 1 mm off the level 167 ms (exact: 120 ms).
//
// The first step after adding side x side cells of 2 cm whose vertices lie
// up to `noise` um off the level (one mesh per quad, so two triangles
// each): the step that joins or holds them.
void Cells_FirstStep(benchmark::State& state) {
    bench::CellGrid grid;
    grid.n = static_cast<int>(state.range(0));
    grid.noise = double(state.range(1)) * 1e-6;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<World> w(std::in_place, 9.81);
        grid.add_to(*w);
        state.ResumeTiming();
        benchmark::DoNotOptimize(w->step(kDt).ok());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(Cells_StepAfterAnAdd)
    ->ArgsProduct({{150}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(Cells_Add)->ArgsProduct({{100, 200}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Cells_FirstStep)->ArgsProduct({{200}, {0, 1000}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(World_AddRope)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(World_FirstBoltAfterAStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(World_LaterBolt)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(World_StepAfterABolt)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
