// The world's step on the scene its rope is for: an 80 kg climber hanging on
// a rope of 0.1 m links (0.065 kg/m) from its fixed first link, released at
// rest, stepped 480 times at 1/240 s (the first two simulated seconds, while
// he bobs), timed per step. Through the world's own API alone, so that the
// same source builds against an earlier tree and times both in one session:
// what a user's step costs, before and after a change of the world's solver
// settings. Ropes of 10, 40 and 160 links; the climber's static stretch over
// the second second is reported beside each time.
//
// World_ShortSubsteps: the same rope of 40 links stepped for five simulated
// seconds in steps of 1/480 s and, below what the world's step takes, of
// 1e-4 and 1e-5 s (each one solver substep, through the world's own stepping
// beneath its dt check): the climber's mean stretch over the steps that end
// 2 to 5 s after he was hung. The rope's stiffness follows the substep's
// length (docs/world.md: why a dt below 1/480 s is refused).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "world/world.hpp"

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr double kDt = 1.0 / 240.0;
constexpr int kSteps = 480;
constexpr double kLinkLength = 0.1;

// An 80 kg climber on a rope of `links` links hanging straight down, at rest.
World hung_climber(std::int64_t links) {
    const double length = double(links) * kLinkLength;
    World w(9.81);
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({0, length, 0}, {0, length - double(links - 1) * kLinkLength, 0}, length, 0.065, kLinkLength, 50, 5)
            .value();
    w.add_climber(rope.back(), 80).value();
    return w;
}

void World_HangingRope(benchmark::State& state) {
    const std::int64_t links = state.range(0);
    const double length = double(links) * kLinkLength;
    double stretch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World w = hung_climber(links);
        const double start = w.climber_position()[1];
        double sum = 0;
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) {
            benchmark::DoNotOptimize(w.step(kDt).ok());
            if (i >= kSteps / 2) sum += start - w.climber_position()[1];
        }
        stretch = sum / (kSteps / 2) / length;
    }
    state.counters["us_per_step"] = benchmark::Counter(
        double(kSteps) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["stretch_pct"] = 100 * stretch;
}

// Steps of the argument's microseconds (0: 1/480 s) through World::advance,
// which takes any dt (World::step refuses those below 1/480 s).
void World_ShortSubsteps(benchmark::State& state) {
    const double dt = state.range(0) == 0 ? 1.0 / 480 : double(state.range(0)) * 1e-6;
    const std::int64_t links = 40, steps = std::llround(5.0 / dt), settled = std::llround(2.0 / dt);
    const double length = double(links) * kLinkLength;
    double stretch = 0;
    for (auto _ : state) {
        World w = hung_climber(links);
        const double start = w.climber_position()[1];
        double sum = 0;
        for (std::int64_t i = 0; i < steps; ++i) {
            w.advance(dt, Real(dt));
            if (i >= settled) sum += start - w.climber_position()[1];
        }
        stretch = sum / double(steps - settled) / length;
    }
    state.counters["stretch_pct"] = 100 * stretch;
}

}  // namespace

BENCHMARK(World_ShortSubsteps)->Arg(0)->Arg(100)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(World_HangingRope)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
