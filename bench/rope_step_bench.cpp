// The physics step on the fall simulation's rope, built directly on the
// engine: a capsule rope hanging from a fixed first link, clipped at links 10
// and 20 to fixed bolts, with an 80 kg climber on its last link, stepped at
// 1/240 s. Timed per step over the first two seconds after release, at 10, 40,
// 160 and 640 links. With Bullet installed the same 40-link scene runs in
// Bullet beside it (capsules, point-to-point constraints, default solver
// settings). Before the timings the program prints how far each engine lets
// the rope stretch, and how far the engine lets a light chain under a heavy
// mass stretch.
#include "step_scene.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#if defined(CORVANE_BENCH_WITH_BULLET)
#include <btBulletDynamicsCommon.h>
#endif

namespace {

using namespace corvane;
using namespace corvane::dynamics;

constexpr Real kLinkLength = 0.25f;
constexpr Real kLinkRadius = 0.005f;
constexpr Real kMassPerMetre = 0.065f;
constexpr Real kMotorStiffness = 50;
constexpr Real kMotorDamping = 5;
constexpr Real kClimberMass = 80;
constexpr Real kClimberHalfHeight = 0.5f;
constexpr Real kClimberRadius = 0.15f;
constexpr int kClips[] = {10, 20};
constexpr int kTimedSteps = 480;

struct Scene : test::StepScene {
    std::vector<RigidBodyHandle> links;
    RigidBodyHandle climber;

    RigidBodyHandle add_body(RigidBodyType type, const Vector3& at, Real linear_damping, Real angular_damping) {
        RigidBodyBuilder b = RigidBodyBuilder::of_type(type);
        b.pose = Pose::from_translation(at);
        b.linear_damping = linear_damping;
        b.angular_damping = angular_damping;
        return add(b);
    }

    // A chain of `count` links of `link_length` and `link_mass` hanging
    // straight down from the origin, the first fixed, joined by spherical
    // joints with angular motors when `stiffness` is not 0, and a capsule of
    // `load_mass` below the last link.
    void build_chain(int count, Real link_length, Real link_mass, Real stiffness, Real damping, Real load_mass,
                     bool joined_contacts = true) {
        const Real half = link_length * 0.5f;
        for (int i = 0; i < count; ++i) {
            const RigidBodyHandle h = add_body(i == 0 ? RigidBodyType::Fixed : RigidBodyType::Dynamic,
                                               Vector3(0, -link_length * Real(i), 0), 0.05f, 0.5f);
            ColliderBuilder c = ColliderBuilder::capsule_along_y(half, kLinkRadius);
            c.mass(link_mass);
            c.friction = 0.4f;
            c.restitution = 0.05f;
            colliders.insert_with_parent(c.build(), h, bodies);
            if (i > 0) {
                GenericJoint j = GenericJoint::spherical();
                j.local_frame1.translation = Vector3(0, -half, 0);
                j.local_frame2.translation = Vector3(0, half, 0);
                j.contacts_enabled = joined_contacts;
                if (stiffness != 0) {
                    for (std::size_t axis = 3; axis < 6; ++axis) j.set_motor(axis, 0, 0, stiffness, damping);
                }
                joints.insert(links.back(), h, j, true);
            }
            links.push_back(h);
        }
        const Real below = -link_length * Real(count - 1) - half - kClimberHalfHeight - kClimberRadius;
        climber = add_body(RigidBodyType::Dynamic, Vector3(0, below, 0), 0, 0);
        ColliderBuilder c = ColliderBuilder::capsule_along_y(kClimberHalfHeight, kClimberRadius);
        c.mass(load_mass);
        colliders.insert_with_parent(c.build(), climber, bodies);
        GenericJoint j = GenericJoint::spherical();
        j.local_frame1.translation = Vector3(0, -half, 0);
        j.local_frame2.translation = Vector3(0, kClimberHalfHeight + kClimberRadius, 0);
        j.contacts_enabled = joined_contacts;
        joints.insert(links.back(), climber, j, true);
    }

    // The rope scene: clipped to a bolt at its own place. Without `motors` the
    // joints are bare spherical joints, as Bullet's point-to-point
    // constraints are; without `joined_contacts` joined bodies do not collide,
    // as in Bullet when constraints disable collisions between linked bodies.
    void build_rope(int count, bool motors = true, bool joined_contacts = true) {
        build_chain(count, kLinkLength, kLinkLength * kMassPerMetre, motors ? kMotorStiffness : 0, kMotorDamping,
                    kClimberMass, joined_contacts);
        for (const int clip : kClips) {
            if (clip >= count) continue;
            const RigidBodyHandle link = links[std::size_t(clip)];
            const RigidBodyHandle bolt = add_body(RigidBodyType::Fixed, bodies[link].translation(), 0, 0);
            joints.insert(link, bolt, GenericJoint::spherical(), true);
        }
    }

    // Distance from the joint above `first` down to the climber's
    // attachment, minus the links' nominal length.
    Real stretch(std::size_t first, Real link_length) const {
        const Vector3 top = bodies[links[first]].position().transform_point(Vector3(0, link_length * 0.5f, 0));
        const Vector3 bottom =
            bodies[climber].position().transform_point(Vector3(0, kClimberHalfHeight + kClimberRadius, 0));
        return (top - bottom).norm() - link_length * Real(links.size() - first);
    }

    // FNV-1a over the bits of every body's pose: a change of the step that
    // should leave its results alone must leave this alone.
    std::uint64_t pose_digest() const {
        std::uint64_t digest = 14695981039346656037ull;
        for (const auto& [handle, body] : bodies.iter()) {
            const Pose& pose = body.position();
            const float values[7] = {pose.rotation.x(),    pose.rotation.y(),    pose.rotation.z(),   pose.rotation.w(),
                                     pose.translation.x(), pose.translation.y(), pose.translation.z()};
            for (const float value : values) {
                digest = (digest ^ std::bit_cast<std::uint32_t>(value)) * 1099511628211ull;
            }
        }
        return digest;
    }
};

void print_stretches() {
    {
        // A 10-link chain of 13 g links at 0.2 m with an 80 kg mass below.
        Scene chain;
        chain.build_chain(10, 0.2f, 0.013f, 0, 0, 80);
        for (int s = 1; s <= 3 * 240; ++s) {
            chain.step();
            if (s % 240 == 0) {
                std::printf("heavy chain (10 x 13 g links of 0.2 m, 80 kg below): stretch after %d s: %.4f m\n",
                            s / 240, double(chain.stretch(1, 0.2f)));
            }
        }
    }
    // The 40-link rope as timed below, in each of its forms.
    for (const auto& [motors, joined_contacts] : {std::pair{true, true}, {false, true}, {false, false}}) {
        Scene rope;
        rope.build_rope(40, motors, joined_contacts);
        Real largest = 0;
        for (int s = 1; s <= 2 * 240; ++s) {
            rope.step();
            largest = std::max(largest, rope.stretch(20, kLinkLength));
        }
        std::printf("rope (40 links), corvane, motors %d, joined contacts %d: stretch below the bolt at link 20 "
                    "after 2 s: %.4f m (largest %.4f m), pose digest %016llx\n",
                    int(motors), int(joined_contacts), double(rope.stretch(20, kLinkLength)), double(largest),
                    static_cast<unsigned long long>(rope.pose_digest()));
    }
}

void BM_CorvaneRopeStep(benchmark::State& state) {
    const int count = int(state.range(0));
    std::unique_ptr<Scene> scene;
    int steps = kTimedSteps;
    for (auto _ : state) {
        if (steps == kTimedSteps) {
            state.PauseTiming();
            scene = std::make_unique<Scene>();
            scene->build_rope(count, state.range(1) != 0, state.range(2) != 0);
            steps = 0;
            state.ResumeTiming();
        }
        scene->step();
        ++steps;
    }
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

#if defined(CORVANE_BENCH_WITH_BULLET)

// The same rope in Bullet: capsules of the links' length between the caps,
// point-to-point constraints (no bending stiffness: Bullet's has none), the
// same bolts and climber. The bolts take part in no collision.
struct BulletSettings {
    // Fixed substeps per 1/240 s step and solver iterations per substep.
    int substeps = 1;
    int iterations = 10;
    // Whether joined bodies collide (Bullet's default when adding a
    // constraint: they do not).
    bool joined_contacts = false;
};

struct BulletRope {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btCapsuleShape link_shape{kLinkRadius, kLinkLength};
    btCapsuleShape climber_shape{kClimberRadius, 2 * kClimberHalfHeight};
    std::vector<std::unique_ptr<btDefaultMotionState>> motion_states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
    BulletSettings settings;

    btRigidBody* add(btCollisionShape& shape, btScalar mass, const btVector3& at, btScalar lin_damp,
                     btScalar ang_damp) {
        btVector3 inertia(0, 0, 0);
        if (mass != 0) shape.calculateLocalInertia(mass, inertia);
        motion_states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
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

    void join(btRigidBody* a, btRigidBody* b, const btVector3& pivot_a, const btVector3& pivot_b) {
        constraints.push_back(std::make_unique<btPoint2PointConstraint>(*a, *b, pivot_a, pivot_b));
        world.addConstraint(constraints.back().get(), !settings.joined_contacts);
    }

    BulletRope(int count, const BulletSettings& s) : settings(s) {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = settings.iterations;
        const btScalar half = kLinkLength * 0.5f;
        std::vector<btRigidBody*> links;
        for (int i = 0; i < count; ++i) {
            links.push_back(add(link_shape, i == 0 ? 0 : kLinkLength * kMassPerMetre,
                                btVector3(0, -kLinkLength * btScalar(i), 0), 0.05f, 0.5f));
            if (i > 0) join(links[std::size_t(i - 1)], links.back(), btVector3(0, -half, 0), btVector3(0, half, 0));
        }
        const btScalar below = -kLinkLength * btScalar(count - 1) - half - kClimberHalfHeight - kClimberRadius;
        climber = add(climber_shape, kClimberMass, btVector3(0, below, 0), 0, 0);
        join(links.back(), climber, btVector3(0, -half, 0), btVector3(0, kClimberHalfHeight + kClimberRadius, 0));
        // A bolt is a point of the world: the constraint holds the link's
        // centre where it is.
        for (const int clip : kClips) {
            if (clip >= count) continue;
            btRigidBody* link = links[std::size_t(clip)];
            constraints.push_back(std::make_unique<btPoint2PointConstraint>(*link, btVector3(0, 0, 0)));
            world.addConstraint(constraints.back().get(), true);
        }
        clipped = count > 20 ? links[20] : links[0];
        first_clip = count > 20 ? 20 : 0;
        link_count = count;
    }

    void step() {
        const btScalar substep = btScalar(1.0 / 240.0) / btScalar(settings.substeps);
        world.stepSimulation(btScalar(1.0 / 240.0), settings.substeps, substep);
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

// The forms timed below: Bullet's defaults; as many solver passes over the
// same substeps as the engine runs (four substeps of one velocity pass and
// two bias-free passes); each with joined bodies colliding as well.
constexpr BulletSettings kBulletForms[] = {
    {1, 10, false}, {4, 3, false}, {1, 10, true}, {4, 3, true}, {4, 10, false}, {8, 10, false},
};

void print_bullet_stretch() {
    for (const BulletSettings& settings : kBulletForms) {
        BulletRope rope(40, settings);
        btScalar largest = 0;
        for (int s = 0; s < 2 * 240; ++s) {
            rope.step();
            largest = std::max(largest, rope.stretch());
        }
        std::printf("rope (40 links), Bullet, %d substeps x %d iterations, joined contacts %d: stretch below the "
                    "bolt at link 20 after 2 s: %.4f m (largest %.4f m)\n",
                    settings.substeps, settings.iterations, int(settings.joined_contacts), double(rope.stretch()),
                    double(largest));
    }
}

void BM_BulletRopeStep(benchmark::State& state) {
    const int count = int(state.range(0));
    const BulletSettings settings{int(state.range(1)), int(state.range(2)), state.range(3) != 0};
    std::unique_ptr<BulletRope> rope;
    int steps = kTimedSteps;
    for (auto _ : state) {
        if (steps == kTimedSteps) {
            state.PauseTiming();
            rope = std::make_unique<BulletRope>(count, settings);
            steps = 0;
            state.ResumeTiming();
        }
        rope->step();
        ++steps;
    }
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

}  // namespace

int main(int argc, char** argv) {
    print_stretches();
#if defined(CORVANE_BENCH_WITH_BULLET)
    print_bullet_stretch();
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
