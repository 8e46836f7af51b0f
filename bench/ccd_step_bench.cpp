// Continuous collision detection's cost in the physics step: 1,000 balls of
// radius 0.05 m launched at 50 m/s along x, without gravity, toward a field
// of five fixed walls 0.02 m thick, 1 m apart. A step of 1/240 s carries a
// ball 0.21 m, more than the 0.12 m over which it overlaps a wall, so without
// CCD the balls fly through. Timed per step over the first eight steps after
// launch (the flight onto the first wall), with CCD on and off in the same
// run; beside them, the two impact searches alone on the launch state (the
// earliest impact before a substep and the impact walk after the solve).
#include "step_scene.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace corvane;
using namespace corvane::dynamics;

constexpr int kBallsPerSide = 40;
constexpr int kBallRows = 25;  // 40 x 25 = 1,000 balls
constexpr Real kBallRadius = 0.05f;
constexpr Real kBallSpacing = 0.15f;
constexpr Real kBallSpeed = 50.0f;
constexpr int kWalls = 5;
constexpr int kTimedSteps = 8;

struct Scene : test::StepScene {
    std::vector<RigidBodyHandle> balls;

    explicit Scene(bool ccd) {
        gravity = Vector3::Zero();
        const Real half_span = Real(kBallsPerSide) * kBallSpacing * 0.5f + 1.0f;
        for (int w = 0; w < kWalls; ++w) {
            add_fixed(ColliderBuilder::cuboid(0.01f, half_span, half_span),
                      Pose::from_translation(Vector3(1.01f + Real(w), 0, 0)));
        }
        for (int row = 0; row < kBallRows; ++row) {
            for (int col = 0; col < kBallsPerSide; ++col) {
                RigidBodyBuilder ball = RigidBodyBuilder::dynamic();
                // Staggered starts so the balls reach the wall in different steps.
                const Real x = Real((row * kBallsPerSide + col) % 7) * 0.03f;
                ball.pose = Pose::from_translation(Vector3(
                    x, (Real(row) - Real(kBallRows) * 0.5f) * kBallSpacing,
                    (Real(col) - Real(kBallsPerSide) * 0.5f) * kBallSpacing));
                ball.linear_velocity = Vector3(kBallSpeed, 0, 0);
                ball.ccd_enabled = ccd;
                balls.push_back(add(ball, ColliderBuilder::ball(kBallRadius)));
            }
        }
    }
};

void BM_StepCcd(benchmark::State& state) {
    const bool ccd = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(ccd);
        state.ResumeTiming();
        for (int i = 0; i < kTimedSteps; ++i) scene->step();
        state.PauseTiming();
        benchmark::DoNotOptimize(scene->body(scene->balls.front()).translation());
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["per_step"] = benchmark::Counter(double(state.iterations()) * kTimedSteps,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(ccd ? "CCD on" : "CCD off");
}
BENCHMARK(BM_StepCcd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The impact searches of one step on the launch state: every ball CCD-active
// with its mean velocity, its next position a free step ahead.
void BM_ImpactSearches(benchmark::State& state) {
    Scene scene(true);
    scene.step();  // builds the islands and the narrow phase's pairs
    const Real dt = scene.params.dt;
    for (const RigidBodyHandle handle : scene.balls) {
        RigidBody& body = scene.bodies.index_mut_internal(handle);
        body.ccd.ccd_active = true;
        body.mean_velocity = body.velocity;
        body.pos.next_position = body.velocity.integrate(dt, body.pos.position, Vector3::Zero());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            scene.ccd.earliest_impact(dt, scene.islands, scene.bodies, scene.colliders, scene.narrow_phase));
        const PredictedImpacts impacts = scene.ccd.predict_impacts(dt, scene.islands, scene.bodies, scene.colliders,
                                                                   scene.narrow_phase, scene.events);
        benchmark::DoNotOptimize(impacts.index());
    }
}
BENCHMARK(BM_ImpactSearches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
