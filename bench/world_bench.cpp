// The world's step on its reference scene, a rope of 40 or 200 links hanging
// from its fixed first link, clipped to 5 bolts, with an 80 kg climber at its
// end: 2,400 steps of 1/240 s (ten simulated seconds), beside the bare engine
// step of the same scene, so that the difference is what the world adds (the
// dt check, the climber's velocity, the anchor force and the force on every
// piece). Then the per-piece force read-out alone over ropes of growing
// length, which must grow linearly, beside a scan of every joint and link.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "math/vector_ops.hpp"
#include "world/world.hpp"

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr double kDt = 1.0 / 240.0;
constexpr int kSteps = 2400;
constexpr int kBolts = 5;
constexpr double kLinkLength = 0.25;

// A rope of `links` links hanging straight down from (0, top, 0), a bolt
// beside every (links / 5)-th link with that link clipped to it, and the
// climber under the last link.
World reference_scene(std::uint64_t links) {
    World w(9.81);
    const double length = double(links) * kLinkLength;
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({0, length, 0}, {0, kLinkLength, 0}, length, 0.065, kLinkLength, 200, 20).value();
    for (int k = 1; k <= kBolts; ++k) {
        const std::uint64_t link = k * (links - 1) / kBolts;
        const Vector3 at = w.translation_of(rope[link]);
        const RigidBodyHandle bolt = w.add_bolt({0.02, double(at.y()), 0}, 25).value();
        w.clip_rope_to_gear(link, bolt).value();
    }
    w.add_climber(rope.back(), 80).value();
    return w;
}

void World_Step(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World w = reference_scene(std::uint64_t(state.range(0)));
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) benchmark::DoNotOptimize(w.step(kDt).ok());
        benchmark::DoNotOptimize(w.anchor_force_kn);
    }
    state.counters["us_per_step"] = benchmark::Counter(
        double(kSteps) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same scene through the engine's step alone.
void Engine_Step(benchmark::State& state) {
    dynamics::UserHooks hooks;
    dynamics::EventSink events;
    for (auto _ : state) {
        state.PauseTiming();
        World w = reference_scene(std::uint64_t(state.range(0)));
        w.params.dt = static_cast<Real>(kDt);
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) {
            w.pipeline.step(w.gravity, w.params, w.islands, w.broad_phase, w.narrow_phase, w.bodies, w.colliders,
                            w.impulse_joints, w.multibody_joints, w.ccd_solver, &w.query_pipeline, hooks, events);
        }
        benchmark::DoNotOptimize(w.bodies.len());
    }
    state.counters["us_per_step"] = benchmark::Counter(
        double(kSteps) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every piece's force, on a scene stepped a little so that the clips carry.
void World_PerGearForces(benchmark::State& state) {
    World w = reference_scene(std::uint64_t(state.range(0)));
    for (int i = 0; i < 24; ++i) w.step(kDt).value();
    for (auto _ : state) benchmark::DoNotOptimize(w.per_gear_forces());
    state.SetComplexityN(state.range(0));
}

// The same forces by scanning every joint for a piece and every link for a
// joint's other body.
void Scan_PerGearForces(benchmark::State& state) {
    World w = reference_scene(std::uint64_t(state.range(0)));
    for (int i = 0; i < 24; ++i) w.step(kDt).value();
    const std::uint32_t joints = std::uint32_t(w.impulse_joints.len());
    for (auto _ : state) {
        std::vector<double> forces;
        for (const GearPiece& piece : w.gear) {
            Vector3 impulse = Vector3::Zero();
            for (std::uint32_t j = 0; j < joints; ++j) {
                const dynamics::ImpulseJoint& joint = *w.impulse_joints.get({j, 0});
                const bool first = joint.body1 == piece.body;
                if (!first && joint.body2 != piece.body) continue;
                const RigidBodyHandle other = first ? joint.body2 : joint.body1;
                for (const RigidBodyHandle link : w.rope_links) {
                    if (link != other) continue;
                    impulse += first ? joint.linear_impulse : Vector3(-joint.linear_impulse);
                    break;
                }
            }
            forces.push_back(double(norm(impulse) / w.params.dt / 1000.0f));
        }
        benchmark::DoNotOptimize(forces);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(World_Step)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Engine_Step)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(World_PerGearForces)->RangeMultiplier(2)->Range(100, 3200)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(Scan_PerGearForces)->RangeMultiplier(2)->Range(100, 1600)->Unit(benchmark::kMicrosecond)->Complexity();

BENCHMARK_MAIN();
