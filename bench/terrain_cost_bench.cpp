// What terrain costs a world's step, each scene beside the same world
// without its terrain, through the world's own API. Each side times only its
// steps (the world is built outside the timing), stepped at 1/240 s:
//
// - Far: a rope of 40 links of 0.1 m (0.065 kg/m) hanging plumb from its
//   fixed first link at (0, 4, 0) with an 80 kg climber on its end, released
//   at rest, over its first 2 s (480 steps, while he bobs); `Ledge` adds a
//   level ledge of 1 m x 1 m (a quad, so four rounded fronts) 50 m away
//   along x at the height of the rope's middle. No body comes near it.
// - Lip: the tests' rope over the lip of a ledge (rope_over_edge_test.cpp):
//   a rope of 35 links of 0.1 m laid on the ledge's top (y = 10,
//   -3 < x < 0) from its fixed first link at x = -1.5 to 2 m past the lip,
//   an 80 kg climber on its end dropping over the lip, over its first 3 s
//   (720 steps); `TopAndFace` with the rock face under the lip, `TopAlone`
//   with the lip over air, `NoTerrain` the same rope and climber laid the
//   same with no rock, so that they fall from the fixed link and swing.
//
// - Disc: a disc of 3 m radius cut into 10,000 slivers round its centre (a
//   digitised outline), level (a ledge, its rim rounded) or standing upright
//   (a rock face, none), its centre at (0, 10, 0), and the Far rope and
//   climber 50 m from it along x, over the Far window.
// - Outline/{points}/{noise um}/{up}/{scene}: a level disc of 5 m radius at
//   y = 0 fanned from its centre, its rim of `points` points moved by noise
//   uniform in [-noise, noise] (seed 1) along the radius (up = 0) or up
//   (up = 1), as a measuring device leaves it; scene 0 the disc alone over
//   480 steps, 1 with the Far rope and climber 50 m from it along x over
//   the Far window, 2 with the rope laid level 4 cm over the rim across it
//   from x = 3 m (fixed) to 7 m, the climber dropping off its end and the
//   rope bending over the rim's nose, over 480 steps. Compare noise 0 (the
//   exact rim) and Far/NoLedge.
// - FanCentre/{points}/{noise um}: a rope of 100 links of 0.05 m laid 5 cm
//   over a level disc of 3 m radius at y = 5 fanned from its centre, its
//   rim of `points` points (0: a 6 m square of two triangles instead)
//   moved along the radius by noise uniform in [-noise, noise] (seed 1),
//   across the centre from its fixed first link at (-2.5, 5.05, 0.01) along
//   x; it falls onto the rock and lies there. The window is the 48 steps
//   after its first 0.5 s (120 steps, untimed).
// - Wavy/{scene}: a level disc of 20 m radius at y = 0 fanned from its
//   centre, its rim of 25,133 points (5 mm apart) zigzagging in and out by
//   4 cm every 10 cm, so that it has 2,363 noses (counter `noses`): every
//   tooth ends a nose's piece; scene 0 the disc alone, 1 with the Outline
//   rope laid out across the rim from x = -18 m (the rim's noses there
//   halfway along the terrain's list of noses), over 480 steps: what a
//   rope resting on a rim of many noses costs the contact hook, which
//   reads its contacts with each nose it touches against the other noses.
//
// Counter: us_per_step, the mean over the window (dropping the world, which
// takes a while for many meshes, outside it). Each scene runs its window
// three times; to time the sides in one run on a busy machine, interleave
// repetitions: --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true.
//
// For a count of instructions that a busy machine does not disturb, run one
// scene under callgrind, which collects only its three windows of steps:
//   valgrind --tool=callgrind --toggle-collect='*step_scene*'
//       build/bench/bench/terrain_cost_bench --benchmark_filter='^Far/Ledge/'
// (one command).
// Measured (callgrind, instructions of the three windows): Far 9.38e9
// without the ledge, 9.56e9 with it (1.02 times; 9.50e9 before the bound
// counted the energy the joints hold; every substep an engine step, before,
// made it 19.95e9, 2.13 times); Lip 12.23e9 without rock, 34.04e9 with the face
// (2.78 times), 32.87e9 over air (2.69 times); Disc 9.58e9 upright, 9.81e9
// level (1.02 times). Outline (wall clock on a shared machine, noise 0 to
// 5 mm): alone 23 to 24 us a step at 10,000 points and 71 to 77 us at 50,000,
// noisy as exact; with the Far rope 1.3 to 2.2 ms a step against 2.0 ms for
// Far/NoLedge; the dropped rope (median of 3) 8.8 to 11.2 ms at 10,000 points
// against 8.8 to 9.1 ms exact, 15 to 31 ms at 50,000 against 27 to 28 ms
// exact. FanCentre (wall clock, mean of 3 interleaved runs): the square 10.4 ms
// a step; the disc cut into graded triangles 14.1 ms at 20,000 points, 15.4
// ms at 100,000, 13.0 ms at 20,000 with 5 mm of noise (the fan as given:
// 1.53 s at 20,000).
// SlabFall (CPU time of the 600 steps on a shared machine, mean of 3):
// before measured tops were cut as their plane, the fan of the rim as
// given: the quad 2.06 ms a step and its bolt's peak 19.34 kN; 1,000 to
// 5,000 points 1 to 5 mm out of the plane 3.2 to 11.3 ms a step (1.6 to 5.5
// times) and peaks of 10.7 to 18.9 kN. Cut as the plane they measure: the
// quad 1.74 ms, the measured tops 1.98 to 2.28 ms (1.14 to 1.31 times),
// peaks 19.39 to 19.61 kN (within 1.5 %).
// Across (the same, interleaved, mean of 3; the square 10.5 to 13.3 ms a
// step in its four poses): before, listed from a rim vertex, the disc
// 152.8 ms (12 times), the rounded rectangle from a corner 615 ms (48
// times) and from a point on a straight side 785 ms level (62 times),
// refused once tilted; cut
// from a middle point, every rim listing in every pose 9.6 to 14.4 ms (0.8
// to 1.2 times the square in the same pose), the rounded rectangle of
// 200,000 points 14.1 ms. The disc with 0.2 mm of noise out of its plane
// (460 times the square as its fan) 17.5 ms against 12.0 for the square
// (1.46 times; the exact disc 15.7 ms, 1.31 times); with 0.05 mm, under the
// flatness a polygon is cut as given at, 18.7 ms.
// TiltedWavy (the same): the noisy rim costs 0.6 to 1.1 times the exact
// one tilted, 0.9 to 1.2 times level, for waves of 1 to 20 cm, the rope
// down the slope, across it or up it.
// Wavy/1 (callgrind, instructions within the nose contact hook over the
// three windows): 804e6 while the hook walked every nose for the rope's own
// and for each contact, 112e6 with the noses' index (nose_index.hpp);
// wall clock on a shared machine, interleaved, 9.2 to 10.5 ms a step
// against 4.6 to 5.7 ms. With the rope at x = +18 m instead, over the first
// noses of the list, where the walks stopped early, 47e6 against 99e6:
// either well under a hundredth of the step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "world/terrain/measured_outlines.hpp"
#include "world/world.hpp"

namespace {

using namespace corvane;
using namespace corvane::world;

constexpr double kDt = 1.0 / 240.0;
constexpr double kLinkLength = 0.1;
constexpr double kClimberKg = 80;

using Mesh = std::vector<Point3>;

enum class Rock { None, Ledge, TopAndFace, TopAlone, DiscLevel, DiscUpright };

// Far: the rope hanging plumb, 50 m from a small ledge or none.
void build_far(World& w, Rock rock) {
    constexpr int kLinks = 40;
    const double length = kLinks * kLinkLength;
    if (rock == Rock::Ledge) {
        const Mesh ledge{{49.5, 2, -0.5}, {50.5, 2, -0.5}, {50.5, 2, 0.5}, {49.5, 2, 0.5}};
        w.add_static_mesh(ledge, 0.5).value();
    }
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({0, length, 0}, {0, length - (kLinks - 1) * kLinkLength, 0}, length, 0.065, kLinkLength, 50, 5)
            .value();
    w.add_climber(rope.back(), kClimberKg).value();
}

// Disc: the disc of 10,000 slivers, level or upright, and the Far rope 50 m
// from it.
void build_disc(World& w, Rock rock) {
    constexpr int kSlivers = 10000;
    constexpr double kPi = 3.14159265358979323846;
    Mesh disc{{0, 10, 0}};
    for (int j = 0; j <= kSlivers; ++j) {
        const double a = 2 * kPi * j / kSlivers;
        disc.push_back(rock == Rock::DiscLevel ? Point3{3 * std::cos(a), 10, 3 * std::sin(a)}
                                               : Point3{3 * std::cos(a), 10 + 3 * std::sin(a), 0});
    }
    w.add_static_mesh(disc, 0.5).value();
    constexpr int kLinks = 40;
    const double length = kLinks * kLinkLength;
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({50, length, 0}, {50, length - (kLinks - 1) * kLinkLength, 0}, length, 0.065, kLinkLength, 50, 5)
            .value();
    w.add_climber(rope.back(), kClimberKg).value();
}

// Outline: the noisy level disc, alone, with the Far rope 50 m away or with
// a rope dropped over its rim.
void build_outline(World& w, const benchmark::State& state) {
    const auto points = int(state.range(0));
    const double amp = double(state.range(1)) * 1e-6;
    const bool up = state.range(2) != 0;
    const auto scene = int(state.range(3));
    constexpr double kPi = 3.14159265358979323846;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-amp, amp);
    Mesh rim;
    for (int j = 0; j < points; ++j) {
        const double a = 2 * kPi * j / points;
        const double d = amp > 0 ? noise(rng) : 0;
        const double r = up ? 5 : 5 + d;
        rim.push_back({r * std::cos(a), up ? d : 0, r * std::sin(a)});
    }
    Mesh disc{{0, 0, 0}};
    disc.insert(disc.end(), rim.begin(), rim.end());
    disc.push_back(rim.front());
    w.add_static_mesh(disc, 0.5).value();
    constexpr int kLinks = 40;
    const double length = kLinks * kLinkLength;
    if (scene == 1) {
        const std::vector<RigidBodyHandle> rope =
            w.add_rope({50, length, 0}, {50, length - (kLinks - 1) * kLinkLength, 0}, length, 0.065, kLinkLength,
                       50, 5)
                .value();
        w.add_climber(rope.back(), kClimberKg).value();
    } else if (scene == 2) {
        const std::vector<RigidBodyHandle> rope =
            w.add_rope({3, 0.04, 0.3}, {3 + (kLinks - 1) * kLinkLength, 0.04, 0.3}, length, 0.065, kLinkLength, 50, 5)
                .value();
        w.add_climber(rope.back(), kClimberKg).value();
    }
}

// Wavy: the disc with the waving rim, alone or with a rope laid across it.
void build_wavy(World& w, benchmark::State& state) {
    constexpr int kPoints = 25133;
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kRadius = 20, kWave = 0.1, kAmplitude = 0.04;
    Mesh disc{{0, 0, 0}};
    for (int j = 0; j < kPoints; ++j) {
        const double a = 2 * kPi * j / kPoints;
        // A triangle wave along the rim.
        const double phase = kRadius * a / kWave - std::floor(kRadius * a / kWave);
        const double r = kRadius + kAmplitude * (4 * std::abs(phase - 0.5) - 1);
        disc.push_back({r * std::cos(a), 0, r * std::sin(a)});
    }
    disc.push_back(disc[1]);
    w.add_static_mesh(disc, 0.5).value();
    if (state.range(0) == 1) {
        constexpr int kLinks = 40;
        const double length = kLinks * kLinkLength;
        const std::vector<RigidBodyHandle> rope =
            w.add_rope({-18, 0.04, 0.3}, {-18 - (kLinks - 1) * kLinkLength, 0.04, 0.3}, length, 0.065, kLinkLength,
                       50, 5)
                .value();
        w.add_climber(rope.back(), kClimberKg).value();
    }
    state.counters["noses"] = double(w.terrain.noses().size());
}

// Lip: the rope laid over the lip of the tests' ledge, with rock or none.
void build_lip(World& w, Rock rock) {
    const Mesh top{{-3, 10, -2}, {0, 10, -2}, {0, 10, 2}, {-3, 10, 2}};
    const Mesh face{{0, 10, -2}, {0, 0, -2}, {0, 0, 2}, {0, 10, 2}};
    if (rock == Rock::TopAndFace || rock == Rock::TopAlone) w.add_static_mesh(top, 0.5).value();
    if (rock == Rock::TopAndFace) w.add_static_mesh(face, 0.5).value();
    constexpr double kRadius = 0.0055;
    const int n = int(std::lround(3.5 / kLinkLength));
    const std::vector<RigidBodyHandle> rope =
        w.add_rope({-1.5, 10 + kRadius, 0}, {-1.5 + (n - 1) * kLinkLength, 10 + kRadius, 0}, (n - 0.5) * kLinkLength,
                   0.065, kLinkLength, 50, 5)
            .value();
    w.add_climber(rope.back(), kClimberKg).value();
}

// FanCentre: the rope over the middle of a fine fan, or of a square.
void build_fan_centre(World& w, const benchmark::State& state) {
    const auto points = int(state.range(0));
    const double amp = double(state.range(1)) * 1e-6;
    constexpr double kPi = 3.14159265358979323846;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-amp, amp);
    Mesh disc;
    if (points == 0) {
        disc = {{-3, 5, -3}, {3, 5, -3}, {3, 5, 3}, {-3, 5, 3}};
    } else {
        disc.push_back({0, 5, 0});
        for (int j = 0; j < points; ++j) {
            const double a = 2 * kPi * j / points;
            const double r = 3 + (amp > 0 ? noise(rng) : 0);
            disc.push_back({r * std::cos(a), 5, r * std::sin(a)});
        }
        disc.push_back(disc[1]);
    }
    w.add_static_mesh(disc, 0.5).value();
    constexpr int kLinks = 100;
    constexpr double kLink = 0.05;
    w.add_rope({-2.5, 5.05, 0.01}, {-2.5 + (kLinks - 1) * kLink, 5.05, 0.01}, kLinks * kLink, 0.065, kLink, 50, 5)
        .value();
    for (int i = 0; i < 120; ++i) w.step(kDt).value();
}

// The timed window, a function of its own so that callgrind can collect it
// alone.
[[gnu::noinline]] void step_scene(World& w, int steps) {
    for (int i = 0; i < steps; ++i) benchmark::DoNotOptimize(w.step(kDt).ok());
}

// Times `steps` steps of the world `build` makes, built outside the timing
// and dropped outside it (dropping a world of many meshes takes a while).
template <class Build>
void time_steps(benchmark::State& state, Build&& build, int steps) {
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<World>(9.81);
        build(*w);
        state.ResumeTiming();
        step_scene(*w, steps);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_step"] = benchmark::Counter(
        double(steps) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <void (*Build)(World&, Rock)>
void run(benchmark::State& state, Rock rock, int steps) {
    time_steps(state, [&](World& w) { Build(w, rock); }, steps);
}

void Far(benchmark::State& state, Rock rock) { run<build_far>(state, rock, 480); }
void Lip(benchmark::State& state, Rock rock) { run<build_lip>(state, rock, 720); }
void Disc(benchmark::State& state, Rock rock) { run<build_disc>(state, rock, 480); }

template <auto build, int kSteps>
void timed_steps(benchmark::State& state) {
    time_steps(state, [&](World& w) { build(w, state); }, kSteps);
}

void Outline(benchmark::State& state) { timed_steps<build_outline, 480>(state); }
void FanCentre(benchmark::State& state) { timed_steps<build_fan_centre, 48>(state); }
void Wavy(benchmark::State& state) { timed_steps<build_wavy, 480>(state); }

// SlabFall/{rim points}/{noise um}: the tests' lead fall onto a slab
// (measured_outlines.hpp) over its first 2.5 s (600 steps), the slab's top
// one quad (0 points) or a rounded rectangle of `points` points listed
// from its middle, moved by up to 5 mm along the rays and `noise` out of
// its plane. Counters: the bolt's peak (kN) over the window.
void SlabFall(benchmark::State& state) {
    const auto points = int(state.range(0));
    const double out = double(state.range(1)) * 1e-6;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<World>(9.81);
        const RigidBodyHandle bolt = test::furnish_slab_fall(*w, test::slab_top(points, points ? 0.005 : 0, out));
        state.ResumeTiming();
        for (int i = 0; i < 600; ++i) {
            benchmark::DoNotOptimize(w->step(kDt).ok());
            peak = std::max(peak, double(w->get_force_at_gear(bolt)) / 1000);
        }
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_step"] = benchmark::Counter(
        600 * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_kN"] = peak;
}

// Across/{shape}/{listed}/{pose}/{points}/{noise um}: the FanCentre rope
// over the middle of an outline in `points` points: shape 0 a 6 m square
// of two triangles (the reference; points and listing unused), 1 a disc of
// 3 m radius, 2 a rounded rectangle of 6 x 11 m (corners of 1 m); listed
// 0 from a point in its middle (closed on its first rim point), 1 from a
// vertex of its rim (the disc's at angle 0, the rectangle's on a corner),
// 2 from a point on a straight side (the rectangle's bottom's middle; the
// disc's as 1); posed 0 level, 1 tilted 30 degrees, 2 tilted 30 and turned
// 35 degrees, 3 as 2 and 200 m out; its points moved by up to `noise` out
// of its plane (seed 1): 0.05 mm still cut as given, 0.2 mm as measured.
// The rope lies across the middle in the plane's axes, 5 cm over it, from
// (-2.5, 0.01) on; the window is the 48 steps after its first 0.5 s, as
// FanCentre's.
test::Plane across_pose(int pose) {
    switch (pose) {
        case 1: return test::posed_plane({0, 5, 0}, 30, 0);
        case 2: return test::posed_plane({0, 5, 0}, 30, 35);
        case 3: return test::posed_plane({200, 5, -150}, 30, 35);
        default: return test::posed_plane({0, 5, 0}, 0, 0);
    }
}

void build_across(World& w, const benchmark::State& state) {
    const auto shape = int(state.range(0));
    const auto listed = int(state.range(1));
    const test::Plane plane = across_pose(int(state.range(2)));
    const auto points = int(state.range(3));
    const double out = double(state.range(4)) * 1e-6;
    Mesh top;
    if (shape == 0) {
        top = {plane.at(-3, -3), plane.at(3, -3), plane.at(3, 3), plane.at(-3, 3)};
    } else {
        const double corner = 6.0 / 2 - 1 + 0.3;
        std::vector<test::Flat2> rim =
            shape == 1 ? test::disc_rim(points, 3) : test::rounded_rectangle_rim(points, 6, 11, 1, listed == 2 ? 0 : corner);
        top = test::listed(plane, test::measured(std::move(rim), 0, out, 1),
                           listed == 0 ? test::Listed::FromMiddle : test::Listed::FromRim);
    }
    w.add_static_mesh(top, 0.5).value();
    constexpr int kLinks = 100;
    constexpr double kLink = 0.05;
    w.add_rope(plane.at(-2.5, 0.01, 0.05), plane.at(-2.5 + (kLinks - 1) * kLink, 0.01, 0.05), kLinks * kLink, 0.065,
               kLink, 50, 5)
        .value();
    for (int i = 0; i < 120; ++i) w.step(kDt).value();
}

void Across(benchmark::State& state) { timed_steps<build_across, 48>(state); }

// TiltedWavy/{noise um}/{pose}/{side}/{wave mm}: a disc of 5 m radius
// waving in and out by `wave` 200 times round, in 20,000 points listed
// from its middle, moved by up to `noise` along the rays (seed 1); posed 0
// level, 1 tilted 30 degrees, 2 tilted 30 degrees and 200 m out. A rope of
// 45 links of 0.1 m laid 4 cm over it from its fixed first link 3.5 m from
// the middle down the slope, out over the rim's lowest part (side 0), or
// level across the slope, out over the rim's side (side 1), or up the
// slope, out over the rim's highest part (side 2), 70 kg on its end
// dropping over the rim; over 480 steps.
void build_tilted_wavy(World& w, const benchmark::State& state) {
    const double along = double(state.range(0)) * 1e-6;
    const int pose = int(state.range(1));
    const test::Plane plane = pose == 0   ? test::posed_plane({0, 5, 0}, 0, 0)
                              : pose == 1 ? test::posed_plane({0, 5, 0}, 30, 0)
                                          : test::posed_plane({200, 5, -150}, 30, 0);
    const double amplitude = double(state.range(3)) * 1e-3;
    w.add_static_mesh(test::listed(plane, test::measured(test::wavy_rim(20000, 5, 200, amplitude), along, 0, 1),
                                   test::Listed::FromMiddle),
                      0.5)
        .value();
    constexpr int kLinks = 45;
    constexpr double kLink = 0.1;
    // Down the slope over its lowest part, level across its side, or up
    // the slope over its highest part.
    const auto side = int(state.range(2));
    const auto at = [&](double s) {
        return side == 1 ? plane.at(3.5 + s, 0.3, 0.04) : plane.at(0.3, side == 2 ? 3.5 + s : -3.5 - s, 0.04);
    };
    const std::vector<RigidBodyHandle> rope =
        w.add_rope(at(0), at((kLinks - 1) * kLink), kLinks * kLink, 0.065, kLink, 50, 5).value();
    w.add_climber(rope.back(), 70).value();
}

void TiltedWavy(benchmark::State& state) { timed_steps<build_tilted_wavy, 480>(state); }

}  // namespace

BENCHMARK_CAPTURE(Far, NoLedge, Rock::None)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Far, Ledge, Rock::Ledge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Lip, NoTerrain, Rock::None)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Lip, TopAndFace, Rock::TopAndFace)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Lip, TopAlone, Rock::TopAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Disc, Upright, Rock::DiscUpright)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Disc, Level, Rock::DiscLevel)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(Outline)
    ->ArgsProduct({{10000, 50000}, {0, 1000, 2000, 5000}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(FanCentre)
    ->Args({0, 0})
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Args({20000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(Wavy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(SlabFall)
    ->Args({0, 0})
    ->Args({1000, 1000})
    ->Args({1000, 5000})
    ->Args({1250, 1000})
    ->Args({1250, 5000})
    ->Args({5000, 1000})
    ->Args({5000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The square in each pose; then the disc with 0.2 mm of noise out of its
// plane; then the outlines listed from their rim.
BENCHMARK(Across)
    ->ArgsProduct({{0}, {0}, {0, 1, 2, 3}, {0}, {0}})
    ->Args({1, 0, 0, 20000, 0})
    ->Args({1, 0, 0, 20000, 50})
    ->Args({1, 0, 0, 20000, 200})
    ->ArgsProduct({{1, 2}, {1, 2}, {0, 1, 2, 3}, {20000}, {0}})
    ->Args({2, 1, 0, 200000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(TiltedWavy)->ArgsProduct({{0, 15000}, {0, 1, 2}, {0, 1, 2}, {50}})->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
