// What a world's step costs beside many meshes, through the world's own API:
// a level ledge 10 m x 10 m at y = 0 cut into n x n square cells, each cell
// its own mesh (the way a triangulated surface reaches the faces, one
// polygon per call), for n = 50, 100 and 200 (2,500 to 40,000 meshes). Each
// side times only its steps at 1/240 s (the world is built and stepped
// twice outside the timing, and dropped outside it):
//
// - Empty: no body at all, over 240 steps; n = 0 is a world without meshes.
// - Far: a rope of 40 links of 0.1 m (0.065 kg/m) hanging plumb from its
//   fixed first link at (50, 4, 0) with an 80 kg climber on its end, 50 m
//   from the grid, released at rest, over 480 steps (2 s, while he bobs);
//   n = 0 is the same rope and climber with no terrain.
// - Drop: a rope of 40 links laid level 0.3 m above the grid along x from
//   its fixed first link at (-2, 0.3, 0.0123), no climber, dropped onto the
//   cells, over 240 steps (1 s: it falls, lands and settles); `Polygon` is
//   the same rope dropped onto the same ledge given as one polygon of 4
//   vertices.
//
// Counters: us_per_step, the mean over the window; build_s, the seconds
// the world took to build (adding the meshes and the rope). The label is
// a digest of every body's pose after each step of the window: the same on
// every build of the engine that steps the same bits.
//
// To time the sides in one run on a busy machine, interleave repetitions:
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
// For a count of instructions that a busy machine does not disturb, run one
// case under callgrind, which collects only its three windows of steps:
//   valgrind --tool=callgrind --toggle-collect='*step_scene*'
//       build/release/bench/mesh_count_bench --benchmark_filter='^Far/200/'
// (one command).
//
// Measured (us_per_step, one run of each case on a busy machine; the same
// pose digests before and after): Empty 9 us at every n (before: 800 us at
// n = 50, 6,500 at 100, 26,000 at 200); Far 1.75 ms without terrain, 1.9 at
// every n (before: 4.5, 15.3 and 47 ms), and under callgrind 9.69e9
// instructions without terrain, 9.78e9 at n = 200 (1.01 times); Empty
// 21.0e6 and 21.4e6. Drop 5.3 ms on the polygon, 8.1 at n = 50, 16 at 100,
// 29 at 200 (before: 6.4, 17, 110 and 271 ms): the cells' pairs with the
// links are 7 times the polygon's at n = 200, their manifolds with contact
// points 11 times and their solver contacts 7 times. Building the n = 200
// world took 2.0 s (before: 9.9 s).
//
// With the cells held joined as their square (terrain/joins.hpp; mean of 3
// interleaved runs, the machine otherwise near idle): Empty 3.1 us at every
// n, as without meshes (3.2); Far 0.695 ms at every n against 0.682 without
// terrain (1.02 times), the same pose digest; Drop 2.48 ms at every n
// against 2.41 on the polygon (1.03 times), the same pose digest at every n.
// Building the n = 200 world takes 0.9 s; its first step, which joins the
// cells, 73 ms, the next, in which the broad phase drops their own
// colliders, 4 ms (both outside the window).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cell_grid.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "world/contact_roles.hpp"
#include "world/world.hpp"

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr double kDt = 1.0 / 240.0;
constexpr double kLinkLength = 0.1;
constexpr int kLinks = 40;
constexpr double kGridSide = 10;

enum class Scene { Empty, Far, Drop };

// The ledge: n x n cells, or one polygon for n < 0.
void add_grid(World& w, int n) {
    if (n < 0) {
        const double h = kGridSide / 2;
        w.add_static_mesh({{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}}, 0.5).value();
        return;
    }
    const double c = kGridSide / n;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            const double x = -kGridSide / 2 + i * c;
            const double z = -kGridSide / 2 + k * c;
            w.add_static_mesh({{x, 0, z}, {x, 0, z + c}, {x + c, 0, z + c}, {x + c, 0, z}}, 0.5).value();
        }
    }
}

void build(World& w, Scene scene, int n) {
    if (n != 0) add_grid(w, n);
    const double length = kLinks * kLinkLength;
    const double reach = (kLinks - 1) * kLinkLength;
    if (scene == Scene::Far) {
        const std::vector<RigidBodyHandle> rope =
            w.add_rope({50, length, 0}, {50, length - reach, 0}, length, 0.065, kLinkLength, 50, 5).value();
        w.add_climber(rope.back(), 80).value();
    } else if (scene == Scene::Drop) {
        w.add_rope({-2, 0.3, 0.0123}, {-2 + reach, 0.3, 0.0123}, length, 0.065, kLinkLength, 50, 5).value();
    }
}

// FNV-1a over the bytes of every body's pose.
struct PoseDigest {
    std::uint64_t h = 1469598103934665603ull;
    void add(const World& w) {
        for (const auto [handle, body] : w.bodies.iter()) {
            (void)handle;
            const Pose& p = body.position();
            const Real values[7] = {p.translation.x(), p.translation.y(), p.translation.z(), p.rotation.x(),
                                    p.rotation.y(),    p.rotation.z(),    p.rotation.w()};
            unsigned char bytes[sizeof values];
            std::memcpy(bytes, values, sizeof values);
            for (const unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
        }
    }
};

// The timed window, a function of its own so that callgrind can collect it
// alone.
[[gnu::noinline]] void step_scene(World& w, int steps, PoseDigest& digest) {
    for (int i = 0; i < steps; ++i) {
        benchmark::DoNotOptimize(w.step(kDt).ok());
        digest.add(w);
    }
}

// A bench's figures: microseconds per timed step, seconds per build, and
// the digest of the poses it stepped through.
void report_steps(benchmark::State& state, int steps, double build_s, const PoseDigest& digest) {
    state.counters["us_per_step"] = benchmark::Counter(
        double(steps) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["build_s"] = build_s / double(state.iterations());
    char label[32];
    std::snprintf(label, sizeof label, "poses %016llx", static_cast<unsigned long long>(digest.h));
    state.SetLabel(label);
}

// Times `steps` steps of a world `build` furnishes (untimed, with
// `before` steps after it), freshly built for each iteration, and reports
// them (report_steps).
template <class Build>
void time_steps(benchmark::State& state, const Build& build, int before, int steps) {
    PoseDigest digest;
    double build_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        digest = {};
        {
            auto w = std::make_unique<World>(9.81);
            const auto start = std::chrono::steady_clock::now();
            build(*w);
            build_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (int i = 0; i < before; ++i) w->step(kDt).value();
            state.ResumeTiming();
            step_scene(*w, steps, digest);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    report_steps(state, steps, build_s, digest);
}

void run(benchmark::State& state, Scene scene, int steps) {
    const int n = static_cast<int>(state.range(0));
    // The first step finds the pairs of touching cells and the second
    // brings the copy for taking a step back up to date with what the first
    // did to every new collider: no later step pays for either again.
    time_steps(state, [&](World& w) { build(w, scene, n); }, 2, steps);
}

void Empty(benchmark::State& state) { run(state, Scene::Empty, 240); }
void Far(benchmark::State& state) { run(state, Scene::Far, 480); }
void Drop(benchmark::State& state) { run(state, Scene::Drop, 240); }

// A rough top of 200 x 200 cells of 2 cm (cell_grid.hpp), given as
// `kind`: 0 a mesh per quad cell, 1 two per cell (its triangles), 2 the
// same triangles as one engine mesh put straight into the world's colliders
// (no terrain of the world's own, so no contact hook), 3 the square as one
// polygon.
void build_rough(World& w, int kind, double noise) {
    bench::CellGrid grid;
    grid.noise = noise;
    grid.cells = kind == 1 ? bench::Cells::TrianglePairs : bench::Cells::Quads;
    if (kind <= 1) {
        grid.add_to(w);
    } else if (kind == 2) {
        auto [points, triangles] = grid.one_mesh();
        dynamics::ColliderBuilder mesh = dynamics::ColliderBuilder::trimesh(std::move(points), std::move(triangles));
        mesh.friction = 0.5f;
        mesh.collision_groups = contact_groups(ContactRole::Terrain);
        w.colliders.insert(mesh.build());
    } else {
        w.add_static_mesh({{-2, 0, -2}, {-2, 0, 2}, {2, 0, 2}, {2, 0, -2}}, 0.5).value();
    }
    // 58 links of 5 cm laid level 10 cm over the top along its diagonal from
    // the fixed first link, an 80 kg climber on the end: he is laid on the
    // top too (laid along the square's middle he lies beyond its edge).
    const double along = 57 * 0.05 / std::sqrt(2.0);
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({-1.4, 0.1, -1.4}, {-1.4 + along, 0.1, -1.4 + along}, 58 * 0.05, 0.065, 0.05, 50, 5).value();
    w.add_climber(rope.back(), 80).value();
}

// Measured (one run, 1 mm of noise, CPU time of the window on a machine
// loaded about 15 on 8 cores): dropped, 133 ms a step on the cells, 121 on
// their triangle pairs, 34 on the engine's own mesh, 4.4 on the polygon;
// lying, 99, 87, 46 and 3.6. The engine's own mesh meets no contact hook:
// most of the difference is the hook's work on each of the hundreds of
// triangles the climber lying on 2 cm cells pairs with.
//
// RoughTop/{kind}/{noise um}/{scene}: the rough top's rope and climber
// dropped onto it (scene 0: the 240 steps after the first, which joins the
// cells), or lying on it (scene 1: the 240 steps after its first 3 s).
void RoughTop(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const double noise = double(state.range(1)) * 1e-6;
    const int before = state.range(2) == 0 ? 1 : 720;
    time_steps(state, [&](World& w) { build_rough(w, kind, noise); }, before, 240);
}

}  // namespace

BENCHMARK(RoughTop)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 100, 200, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Empty)->Arg(0)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Far)->Arg(0)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
// -1: the ledge as one polygon.
BENCHMARK(Drop)->Arg(-1)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
