// The physics step on ropes built directly on the engine (rope_scene.hpp),
// beside the same scenes in Bullet when it is installed. Each side times its
// whole step (the engine's `PhysicsPipeline::step`, Bullet's
// `btDiscreteDynamicsWorld::stepSimulation`) at 1/240 s, per step over the
// first two seconds after release.
//
// - The swinging rope: 0.1 m links of 6.2 g laid out level from a fixed first
//   link, bare spherical joints (Bullet's point-to-point constraints), joined
//   bodies not colliding, an 80 kg ball at the end; at 10, 40, 160 and 640
//   links. Bullet at its defaults (one step of 10 iterations).
// - The hanging rope: 0.25 m links hanging straight down, clipped at links
//   10 and 20 to fixed bolts, an 80 kg climber on the last link, with the
//   fall simulation's joint motors or bare joints, joined bodies colliding or
//   not; Bullet over several substeps x iterations.
//
// - The world's hanging rope: 40 links of 0.1 m and 0.065 kg/m built by the
//   fall-simulation world (its own solver settings, joint motors of
//   stiffness 50 and damping 5) with an 80 kg climber, hanging at rest; the
//   world's step (`World::step`) beside the same chain in Bullet (bare
//   point-to-point joints, joined bodies not colliding) over several
//   substeps x iterations, each with the static stretch it settles to.
//
// Before the timings the program prints how far each engine lets the ropes
// stretch. `rope_step_bench --steps <form> <links>` only steps one scene for
// 480 steps, for instruction counts, for example under `valgrind
// --tool=callgrind` with `--toggle-collect='*PhysicsPipeline::step*'` (or
// `'*World::step*'`) and `--toggle-collect='btDiscreteDynamicsWorld::stepSimulation*'`.
// Forms: swing, hang, bullet-swing; world, the world's hanging rope (its link
// count fixed, the number ignored); bullet-world, the same chain in Bullet,
// the number giving substeps x 100 + iterations.
#include "rope_scene.hpp"
#include "world/world.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#if defined(CORVANE_BENCH_WITH_BULLET)
#include <btBulletDynamicsCommon.h>
#endif

namespace {

using namespace corvane;
using namespace corvane::dynamics;
using test::RopeScene;

constexpr Real kLinkLength = RopeScene::kLinkLength;
constexpr Real kLinkRadius = RopeScene::kLinkRadius;
constexpr Real kMassPerMetre = RopeScene::kMassPerMetre;
constexpr Real kClimberHalfHeight = RopeScene::kClimberHalfHeight;
constexpr Real kClimberRadius = RopeScene::kClimberRadius;
constexpr Real kSwingLinkLength = RopeScene::kSwingLinkLength;
constexpr Real kSwingLinkMass = RopeScene::kSwingLinkMass;
constexpr Real kBallRadius = RopeScene::kBallRadius;
constexpr Real kLoadMass = RopeScene::kLoadMass;
constexpr int kTimedSteps = 480;

// The swinging rope's largest joint gap over its links, and how far its ball
// hangs below the rope's fixed end.
struct SwingState {
    Real largest_gap = 0;
    Real ball_drop = 0;
};

SwingState swing_state(const RopeScene& rope) {
    SwingState state;
    const Real half = kSwingLinkLength * 0.5f;
    for (std::size_t i = 1; i < rope.links.size(); ++i) {
        const Vector3 a = rope.bodies[rope.links[i - 1]].position().transform_point(Vector3(0, -half, 0));
        const Vector3 b = rope.bodies[rope.links[i]].position().transform_point(Vector3(0, half, 0));
        state.largest_gap = std::max(state.largest_gap, (a - b).norm());
    }
    state.ball_drop = -rope.bodies[rope.load].translation().y();
    return state;
}

// The world's hanging rope: `kWorldLinks` links of kWorldLinkLength from
// (0, kWorldTop, 0) straight down, the climber on the last link.
constexpr int kWorldLinks = 40;
constexpr double kWorldLinkLength = 0.1;
constexpr double kWorldTop = 10;
constexpr double kWorldClimberKg = 80;
constexpr Real kWorldClimberHalfHeight = 0.4f;
constexpr Real kWorldClimberRadius = 0.15f;
// Settled: the static stretch is the mean over the last of these seconds.
constexpr int kSettleSteps = 4 * 240;
constexpr int kStretchSteps = 240;

std::unique_ptr<world::World> world_rope() {
    auto w = std::make_unique<world::World>(9.81);
    const double bottom = kWorldTop - kWorldLinkLength * (kWorldLinks - 1);
    const std::vector<RigidBodyHandle> rope =
        w->add_rope({0, kWorldTop, 0}, {0, bottom, 0}, kWorldLinkLength * kWorldLinks, 0.065, kWorldLinkLength, 50, 5)
            .value();
    w->add_climber(rope.back(), kWorldClimberKg).value();
    return w;
}

// The rope's stretch beyond its unstretched length, as a fraction of it:
// from the lower end of the fixed first link to the lower end of the last.
double hanging_stretch(const Vector3& anchor, const Vector3& end) {
    const double rope = kWorldLinkLength * kWorldLinks;
    return ((end - anchor).norm() - kWorldLinkLength * (kWorldLinks - 1)) / rope;
}

double world_rope_stretch(const world::World& w) {
    const Real half = Real(kWorldLinkLength) * 0.5f;
    const Vector3 anchor = w.bodies[w.rope_links.front()].position().transform_point(Vector3(0, -half, 0));
    const Vector3 end = w.bodies[w.rope_links.back()].position().transform_point(Vector3(0, -half, 0));
    return hanging_stretch(anchor, end);
}

// The mean stretch over the last kStretchSteps of kSettleSteps steps.
template <class Rope, class Step, class Stretch>
double static_stretch(Rope& rope, Step step, Stretch stretch) {
    double sum = 0;
    for (int s = 0; s < kSettleSteps; ++s) {
        step(rope);
        if (s >= kSettleSteps - kStretchSteps) sum += stretch(rope);
    }
    return sum / kStretchSteps;
}

void print_stretches() {
    {
        // A 10-link chain of 13 g links at 0.2 m with an 80 kg mass below.
        RopeScene chain;
        chain.build_chain(10, 0.2f, 0.013f, 0, 0, 80);
        for (int s = 1; s <= 3 * 240; ++s) {
            chain.step();
            if (s % 240 == 0) {
                std::printf("heavy chain (10 x 13 g links of 0.2 m, 80 kg below): stretch after %d s: %.4f m\n",
                            s / 240, double(chain.stretch(1, 0.2f)));
            }
        }
    }
    // The 40-link ropes as timed below, in each of their forms.
    {
        RopeScene rope;
        rope.build_swinging_rope(40);
        Real largest = 0;
        for (int s = 1; s <= 2 * 240; ++s) {
            rope.step();
            largest = std::max(largest, swing_state(rope).largest_gap);
        }
        std::printf("swinging rope (40 links), corvane: largest joint gap over 2 s %.4f m, ball %.3f m below the "
                    "anchor after 2 s\n",
                    double(largest), double(swing_state(rope).ball_drop));
    }
    for (const auto& [motors, joined_contacts] : {std::pair{true, true}, {false, true}, {false, false}}) {
        RopeScene rope;
        rope.build_rope(40, motors, joined_contacts);
        Real largest = 0;
        for (int s = 1; s <= 2 * 240; ++s) {
            rope.step();
            largest = std::max(largest, rope.stretch(20, kLinkLength));
        }
        std::printf("hanging rope (40 links), corvane, motors %d, joined contacts %d: stretch below the bolt at "
                    "link 20 after 2 s: %.4f m (largest %.4f m)\n",
                    int(motors), int(joined_contacts), double(rope.stretch(20, kLinkLength)), double(largest));
    }
    {
        const std::unique_ptr<world::World> w = world_rope();
        const double stretch = static_stretch(*w, [](world::World& r) { r.step(1.0 / 240.0).value(); },
                                              [](const world::World& r) { return world_rope_stretch(r); });
        std::printf("world's hanging rope (40 x 0.1 m links, 80 kg), corvane world: static stretch %.2f %%\n",
                    100 * stretch);
    }
}

// Times `step` over windows of kTimedSteps steps, each on a scene fresh from
// `make`.
template <class Make>
void time_steps(benchmark::State& state, Make make) {
    decltype(make()) scene;
    int steps = kTimedSteps;
    for (auto _ : state) {
        if (steps == kTimedSteps) {
            state.PauseTiming();
            scene = make();
            steps = 0;
            state.ResumeTiming();
        }
        scene->step();
        ++steps;
    }
}

std::unique_ptr<RopeScene> swinging_rope(int count) {
    auto rope = std::make_unique<RopeScene>();
    rope->build_swinging_rope(count);
    return rope;
}

std::unique_ptr<RopeScene> hanging_rope(int count, bool motors, bool joined_contacts) {
    auto rope = std::make_unique<RopeScene>();
    rope->build_rope(count, motors, joined_contacts);
    return rope;
}

void BM_CorvaneSwingingRopeStep(benchmark::State& state) {
    const int count = int(state.range(0));
    time_steps(state, [&] { return swinging_rope(count); });
    state.counters["links"] = count;
}
// The swinging rope's lengths, the same for both engines.
void swinging_rope_lengths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"links"})->Arg(10)->Arg(40)->Arg(160)->Arg(640)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CorvaneSwingingRopeStep)->Apply(swinging_rope_lengths);

void BM_CorvaneRopeStep(benchmark::State& state) {
    const int count = int(state.range(0));
    time_steps(state, [&] { return hanging_rope(count, state.range(1) != 0, state.range(2) != 0); });
    state.counters["links"] = count;
}
// Arguments: links, motors on the joints (the world's rope), contacts
// between joined bodies (the engine's default).
BENCHMARK(BM_CorvaneRopeStep)
    ->ArgNames({"links", "motors", "joined_contacts"})
    ->Args({10, 1, 1})
    ->Args({40, 1, 1})
    ->Args({160, 1, 1})
    ->Args({640, 1, 1})
    ->Args({40, 0, 1})
    ->Args({40, 0, 0})
    ->Unit(benchmark::kMicrosecond);

struct WorldRopeStep {
    std::unique_ptr<world::World> w = world_rope();
    void step() { benchmark::DoNotOptimize(w->step(1.0 / 240.0).ok()); }
};

void BM_WorldHangingRopeStep(benchmark::State& state) {
    time_steps(state, [] { return std::make_unique<WorldRopeStep>(); });
    state.counters["links"] = kWorldLinks;
}
BENCHMARK(BM_WorldHangingRopeStep)->Unit(benchmark::kMicrosecond);

#if defined(CORVANE_BENCH_WITH_BULLET)

struct BulletSettings {
    // Fixed substeps per 1/240 s step and solver iterations per substep.
    int substeps = 1;
    int iterations = 10;
    // Whether joined bodies collide (Bullet's default when adding a
    // constraint: they do not).
    bool joined_contacts = false;
};

// A Bullet world of default parts, stepped at 1/240 s in fixed substeps.
struct BulletWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btDefaultMotionState>> motion_states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
    BulletSettings settings;

    explicit BulletWorld(const BulletSettings& s) : settings(s) {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = settings.iterations;
    }

    btRigidBody* add(btCollisionShape& shape, btScalar mass, const btTransform& pose, btScalar lin_damp,
                     btScalar ang_damp) {
        btVector3 inertia(0, 0, 0);
        if (mass != 0) shape.calculateLocalInertia(mass, inertia);
        motion_states.push_back(std::make_unique<btDefaultMotionState>(pose));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motion_states.back().get(), &shape, inertia);
        info.m_linearDamping = lin_damp;
        info.m_angularDamping = ang_damp;
        info.m_friction = 0.4f;
        info.m_restitution = 0.05f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    btRigidBody* add(btCollisionShape& shape, btScalar mass, const btVector3& at, btScalar lin_damp,
                     btScalar ang_damp) {
        return add(shape, mass, btTransform(btQuaternion::getIdentity(), at), lin_damp, ang_damp);
    }

    void join(btRigidBody* a, btRigidBody* b, const btVector3& pivot_a, const btVector3& pivot_b) {
        constraints.push_back(std::make_unique<btPoint2PointConstraint>(*a, *b, pivot_a, pivot_b));
        world.addConstraint(constraints.back().get(), !settings.joined_contacts);
    }

    void step() {
        const btScalar substep = btScalar(1.0 / 240.0) / btScalar(settings.substeps);
        world.stepSimulation(btScalar(1.0 / 240.0), settings.substeps, substep);
    }
};

// The swinging rope in Bullet: capsules of the links' length between the
// caps, turned a quarter about z, the ball at the end.
struct BulletSwingingRope : BulletWorld {
    btCapsuleShape link_shape{kLinkRadius, kSwingLinkLength};
    btSphereShape ball_shape{kBallRadius};
    std::vector<btRigidBody*> links;
    btRigidBody* ball = nullptr;

    BulletSwingingRope(int count, const BulletSettings& s) : BulletWorld(s) {
        const btScalar half = kSwingLinkLength * 0.5f;
        const btQuaternion along_x(btVector3(0, 0, 1), std::numbers::pi_v<btScalar> / 2);
        for (int i = 0; i < count; ++i) {
            links.push_back(add(link_shape, i == 0 ? 0 : kSwingLinkMass,
                                btTransform(along_x, btVector3(kSwingLinkLength * btScalar(i), 0, 0)), 0.05f, 0.5f));
            if (i > 0) join(links[std::size_t(i - 1)], links.back(), btVector3(0, -half, 0), btVector3(0, half, 0));
        }
        const btScalar beyond = kSwingLinkLength * (btScalar(count - 1) + 0.5f) + kBallRadius;
        ball = add(ball_shape, kLoadMass, btVector3(beyond, 0, 0), 0, 0);
        join(links.back(), ball, btVector3(0, -half, 0), btVector3(-kBallRadius, 0, 0));
    }

    SwingState state() const {
        SwingState s;
        const btScalar half = kSwingLinkLength * 0.5f;
        for (std::size_t i = 1; i < links.size(); ++i) {
            const btVector3 a = links[i - 1]->getWorldTransform() * btVector3(0, -half, 0);
            const btVector3 b = links[i]->getWorldTransform() * btVector3(0, half, 0);
            s.largest_gap = std::max(s.largest_gap, (a - b).length());
        }
        s.ball_drop = -ball->getWorldTransform().getOrigin().y();
        return s;
    }
};

// The hanging rope in Bullet: the same links, bolts and climber. A bolt is a
// point of the world: its constraint holds the link's centre where it is, and
// it takes part in no collision.
struct BulletHangingRope : BulletWorld {
    btCapsuleShape link_shape{kLinkRadius, kLinkLength};
    btCapsuleShape climber_shape{kClimberRadius, 2 * kClimberHalfHeight};

    BulletHangingRope(int count, const BulletSettings& s) : BulletWorld(s) {
        const btScalar half = kLinkLength * 0.5f;
        std::vector<btRigidBody*> links;
        for (int i = 0; i < count; ++i) {
            links.push_back(add(link_shape, i == 0 ? 0 : kLinkLength * kMassPerMetre,
                                btVector3(0, -kLinkLength * btScalar(i), 0), 0.05f, 0.5f));
            if (i > 0) join(links[std::size_t(i - 1)], links.back(), btVector3(0, -half, 0), btVector3(0, half, 0));
        }
        const btScalar below = -kLinkLength * btScalar(count - 1) - half - kClimberHalfHeight - kClimberRadius;
        climber = add(climber_shape, kLoadMass, btVector3(0, below, 0), 0, 0);
        join(links.back(), climber, btVector3(0, -half, 0), btVector3(0, kClimberHalfHeight + kClimberRadius, 0));
        for (const int clip : RopeScene::kClips) {
            if (clip >= count) continue;
            btRigidBody* link = links[std::size_t(clip)];
            constraints.push_back(std::make_unique<btPoint2PointConstraint>(*link, btVector3(0, 0, 0)));
            world.addConstraint(constraints.back().get(), true);
        }
        clipped = count > 20 ? links[20] : links[0];
        first_clip = count > 20 ? 20 : 0;
        link_count = count;
    }

    btScalar stretch() const {
        const btVector3 top = clipped->getWorldTransform() * btVector3(0, kLinkLength * 0.5f, 0);
        const btVector3 bottom = climber->getWorldTransform() * btVector3(0, kClimberHalfHeight + kClimberRadius, 0);
        return (top - bottom).length() - kLinkLength * btScalar(link_count - first_clip);
    }

    btRigidBody* climber = nullptr;
    btRigidBody* clipped = nullptr;
    int first_clip = 0;
    int link_count = 0;
};

// The world's hanging rope in Bullet: the same links and climber, bare
// point-to-point joints, the climber held at its capsule's top to the last
// link's lower end.
struct BulletWorldRope : BulletWorld {
    btCapsuleShape link_shape{kLinkRadius, btScalar(kWorldLinkLength)};
    btCapsuleShape climber_shape{kWorldClimberRadius, 2 * kWorldClimberHalfHeight};
    std::vector<btRigidBody*> links;

    BulletWorldRope(const BulletSettings& s) : BulletWorld(s) {
        const btScalar length = btScalar(kWorldLinkLength), half = length * 0.5f;
        for (int i = 0; i < kWorldLinks; ++i) {
            links.push_back(add(link_shape, i == 0 ? 0 : btScalar(kWorldLinkLength * 0.065),
                                btVector3(0, btScalar(kWorldTop) - length * btScalar(i), 0), 0.05f, 0.5f));
            if (i > 0) join(links[std::size_t(i - 1)], links.back(), btVector3(0, -half, 0), btVector3(0, half, 0));
        }
        const btScalar below = btScalar(kWorldTop) - length * btScalar(kWorldLinks - 1) - half - kWorldClimberHalfHeight;
        btRigidBody* climber = add(climber_shape, btScalar(kWorldClimberKg), btVector3(0, below, 0), 0, 0);
        join(links.back(), climber, btVector3(0, -half, 0), btVector3(0, kWorldClimberHalfHeight, 0));
    }

    double stretch() const {
        const btScalar half = btScalar(kWorldLinkLength) * 0.5f;
        const btVector3 a = links.front()->getWorldTransform() * btVector3(0, -half, 0);
        const btVector3 b = links.back()->getWorldTransform() * btVector3(0, -half, 0);
        return hanging_stretch(Vector3(a.x(), a.y(), a.z()), Vector3(b.x(), b.y(), b.z()));
    }
};

// Bullet's forms for the world's rope: substeps x iterations per 1/240 s.
// Its static stretch falls with both, though not evenly: the forms that
// reach the world's own (about 2.4 % by `hanging_stretch`) with the fewest
// iterations, and a few beside them that fall short.
constexpr BulletSettings kWorldRopeForms[] = {
    {16, 10, false}, {32, 4, false}, {32, 8, false}, {32, 10, false}, {56, 2, false}, {56, 4, false},
    {64, 2, false},  {64, 3, false}, {72, 2, false}, {80, 2, false},  {96, 1, false}, {128, 1, false},
};

// The hanging rope's forms timed below: Bullet's defaults; as many solver
// passes over the same substeps as the engine runs (four substeps of one
// velocity pass and two bias-free passes); each with joined bodies colliding
// as well.
constexpr BulletSettings kBulletForms[] = {
    {1, 10, false}, {4, 3, false}, {1, 10, true}, {4, 3, true}, {4, 10, false}, {8, 10, false},
};

void print_bullet_stretch() {
    {
        BulletSwingingRope rope(40, BulletSettings{});
        btScalar largest = 0;
        for (int s = 0; s < 2 * 240; ++s) {
            rope.step();
            largest = std::max(largest, rope.state().largest_gap);
        }
        std::printf("swinging rope (40 links), Bullet 1 x 10: largest joint gap over 2 s %.4f m, ball %.3f m below "
                    "the anchor after 2 s\n",
                    double(largest), double(rope.state().ball_drop));
    }
    for (const BulletSettings& settings : kBulletForms) {
        BulletHangingRope rope(40, settings);
        btScalar largest = 0;
        for (int s = 0; s < 2 * 240; ++s) {
            rope.step();
            largest = std::max(largest, rope.stretch());
        }
        std::printf("hanging rope (40 links), Bullet, %d substeps x %d iterations, joined contacts %d: stretch below "
                    "the bolt at link 20 after 2 s: %.4f m (largest %.4f m)\n",
                    settings.substeps, settings.iterations, int(settings.joined_contacts), double(rope.stretch()),
                    double(largest));
    }
}

void print_world_rope_stretches() {
    for (const BulletSettings& settings : kWorldRopeForms) {
        BulletWorldRope rope(settings);
        const double stretch = static_stretch(rope, [](BulletWorldRope& r) { r.step(); },
                                              [](const BulletWorldRope& r) { return r.stretch(); });
        std::printf("world's hanging rope (40 x 0.1 m links, 80 kg), Bullet %d substeps x %d iterations: static "
                    "stretch %.2f %%\n",
                    settings.substeps, settings.iterations, 100 * stretch);
    }
}

void BM_BulletWorldRopeStep(benchmark::State& state) {
    const BulletSettings settings{int(state.range(0)), int(state.range(1)), false};
    time_steps(state, [&] { return std::make_unique<BulletWorldRope>(settings); });
    state.counters["links"] = kWorldLinks;
}
// Arguments: substeps, iterations: every form of kWorldRopeForms.
void world_rope_forms(benchmark::internal::Benchmark* b) {
    b->ArgNames({"substeps", "iterations"})->Unit(benchmark::kMicrosecond);
    for (const BulletSettings& form : kWorldRopeForms) b->Args({form.substeps, form.iterations});
}
BENCHMARK(BM_BulletWorldRopeStep)->Apply(world_rope_forms);

void BM_BulletSwingingRopeStep(benchmark::State& state) {
    const int count = int(state.range(0));
    time_steps(state, [&] { return std::make_unique<BulletSwingingRope>(count, BulletSettings{}); });
    state.counters["links"] = count;
}
BENCHMARK(BM_BulletSwingingRopeStep)->Apply(swinging_rope_lengths);

void BM_BulletRopeStep(benchmark::State& state) {
    const int count = int(state.range(0));
    const BulletSettings settings{int(state.range(1)), int(state.range(2)), state.range(3) != 0};
    time_steps(state, [&] { return std::make_unique<BulletHangingRope>(count, settings); });
    state.counters["links"] = count;
}
// Arguments: links, substeps, iterations, joined contacts.
BENCHMARK(BM_BulletRopeStep)
    ->ArgNames({"links", "substeps", "iterations", "joined_contacts"})
    ->Args({10, 1, 10, 0})
    ->Args({40, 1, 10, 0})
    ->Args({160, 1, 10, 0})
    ->Args({640, 1, 10, 0})
    ->Args({40, 4, 3, 0})
    ->Args({40, 1, 10, 1})
    ->Args({40, 4, 3, 1})
    ->Args({40, 4, 10, 0})
    ->Args({40, 8, 10, 0})
    ->Unit(benchmark::kMicrosecond);

#endif

// Steps one scene kTimedSteps times and nothing else; false for an unknown
// form.
bool run_steps(const char* form, int count) {
    std::unique_ptr<RopeScene> rope;
    if (std::strcmp(form, "swing") == 0) rope = swinging_rope(count);
    if (std::strcmp(form, "hang") == 0) rope = hanging_rope(count, true, true);
    if (rope) {
        for (int s = 0; s < kTimedSteps; ++s) rope->step();
        return true;
    }
    if (std::strcmp(form, "world") == 0) {
        WorldRopeStep world;
        for (int s = 0; s < kTimedSteps; ++s) world.step();
        return true;
    }
#if defined(CORVANE_BENCH_WITH_BULLET)
    if (std::strcmp(form, "bullet-swing") == 0) {
        BulletSwingingRope bullet(count, BulletSettings{});
        for (int s = 0; s < kTimedSteps; ++s) bullet.step();
        return true;
    }
    if (std::strcmp(form, "bullet-world") == 0) {
        // `count` is substeps x 100 + iterations.
        BulletWorldRope bullet(BulletSettings{count / 100, count % 100, false});
        for (int s = 0; s < kTimedSteps; ++s) bullet.step();
        return true;
    }
#endif
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--steps") == 0) {
        if (run_steps(argv[2], std::atoi(argv[3]))) return 0;
        std::fprintf(stderr, "unknown form %s\n", argv[2]);
        return 2;
    }
    print_stretches();
#if defined(CORVANE_BENCH_WITH_BULLET)
    print_bullet_stretch();
    print_world_rope_stretches();
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
