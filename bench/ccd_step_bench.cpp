// Continuous collision detection's cost in the physics step: 1,000 balls of
// radius 0.05 m launched at 50 m/s along x, without gravity, toward a field
// of five fixed walls 0.02 m thick, 1 m apart. A step of 1/240 s carries a
// ball 0.21 m, more than the 0.12 m over which it overlaps a wall, so without
// CCD the balls fly through. Timed per step over the first eight steps after
// launch (the flight onto the first wall), with CCD on and off in the same
// run; beside them, the two impact searches alone over the same flight.
#include "step_scene.hpp"

#include "geometry/query/forwarding_dispatcher.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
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

// The impact searches alone, on the states that the same eight steps with
// CCD on hand to them: each state is the scene before a step with every ball
// as that step's solve leaves it (its mean velocity and next position, taken
// from a twin scene that runs the step without CCD; the solve is the same).
// Per step: the impact walk after the solve, which every step with CCD runs,
// and the earliest-impact search, which only steps with CCD substeps add;
// beside them the pair casts each search makes.
struct CastCounter final : geometry::qt::ForwardingDispatcher {
    geometry::QueryResult<std::optional<geometry::ShapeCastResult>> nonlinear_shape_cast(
        const geometry::ShapeMotion& m1, const geometry::Shape& a, const geometry::ShapeMotion& m2,
        const geometry::Shape& b, Real t0, Real t1, bool stop) const override {
        ++casts;
        return inner.nonlinear_shape_cast(m1, a, m2, b, t0, t1, stop);
    }
    mutable std::uint64_t casts = 0;
};

std::vector<std::unique_ptr<Scene>> states_before_each_step() {
    std::vector<std::unique_ptr<Scene>> states;
    for (int i = 0; i < kTimedSteps; ++i) {
        auto state = std::make_unique<Scene>(true);
        Scene solved(true);
        for (int j = 0; j < i; ++j) {
            state->step();
            solved.step();
        }
        solved.params.max_ccd_substeps = 0;
        solved.step();
        const Real dt = state->params.dt;
        // The step sorts the awake bodies into islands before its solve.
        state->islands.update_active_set(dt, state->params.length_unit, state->bodies, state->colliders,
                                         state->narrow_phase, state->joints, state->multibodies,
                                         state->params.min_island_size);
        for (const RigidBodyHandle handle : state->balls) {
            RigidBody& body = state->bodies.index_mut_internal(handle);
            const RigidBody& after_solve = solved.bodies[handle];
            body.mean_velocity = after_solve.mean_velocity;
            body.pos.next_position = after_solve.pos.position;
            body.ccd.ccd_active = body.ccd.is_moving_fast(dt, body.mean_velocity, nullptr);
        }
        state->ccd.query_pipeline.query_dispatcher = std::make_shared<CastCounter>();
        states.push_back(std::move(state));
    }
    return states;
}

std::uint64_t casts_of(const Scene& state) {
    return static_cast<const CastCounter&>(*state.ccd.query_pipeline.query_dispatcher).casts;
}

void BM_ImpactWalk(benchmark::State& state) {
    auto states = states_before_each_step();
    for (auto _ : state) {
        for (auto& s : states) {
            const PredictedImpacts impacts =
                s->ccd.predict_impacts(s->params.dt, s->islands, s->bodies, s->colliders, s->narrow_phase, s->events);
            benchmark::DoNotOptimize(impacts.index());
        }
    }
    std::uint64_t casts = 0;
    for (const auto& s : states) casts += casts_of(*s);
    const double steps = double(state.iterations()) * kTimedSteps;
    state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["casts_per_step"] = double(casts) / steps;
}
BENCHMARK(BM_ImpactWalk)->Unit(benchmark::kMillisecond);

void BM_EarliestImpact(benchmark::State& state) {
    auto states = states_before_each_step();
    for (auto _ : state) {
        for (auto& s : states) {
            benchmark::DoNotOptimize(
                s->ccd.earliest_impact(s->params.dt, s->islands, s->bodies, s->colliders, s->narrow_phase));
        }
    }
    std::uint64_t casts = 0;
    for (const auto& s : states) casts += casts_of(*s);
    const double steps = double(state.iterations()) * kTimedSteps;
    state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["casts_per_step"] = double(casts) / steps;
}
BENCHMARK(BM_EarliestImpact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
