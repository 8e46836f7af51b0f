// The broad phase over 10,000 colliders of a climbing scene: rope links
// hanging in chains, climbers and ledges, all moving a little every step. One
// iteration is one step: new poses in, pairs out. Beside it, in the same
// program and on the same boxes, a brute-force scan of all pairs and, when FCL
// is found, its dynamic AABB tree (update, then self-collide).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"

#ifdef CORVANE_BENCH_WITH_FCL
#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/narrowphase/collision_object.h>
#endif

namespace {

using corvane::Pose;
using corvane::Real;
using corvane::Vector3;
using corvane::geometry::Aabb;
using corvane::geometry::SharedShape;
using namespace corvane::dynamics;

constexpr int kRopes = 90;
constexpr int kLinksPerRope = 100;
constexpr int kClimbers = 700;
constexpr int kLedges = 300;
constexpr Real kLinkSpacing = 0.1f;  // m; neighbouring links overlap at the joints
constexpr Real kPrediction = 0.002f;
constexpr Real kDt = 1.0f / 240.0f;
// The motion repeats after this many steps.
constexpr int kSteps = 240;
constexpr Real kTwoPi = 6.2831853f;

struct Body {
    SharedShape shape;
    Vector3 half_extents;  // of the shape's box
    std::vector<Vector3> path;  // position at each step
};

// Ropes hang from anchors scattered over a 40 m x 40 m wall area and sway;
// climbers and ledges drift a few centimetres about their places.
const std::vector<Body>& scene() {
    static const std::vector<Body> bodies = [] {
        std::mt19937 rng(20241214);
        std::uniform_real_distribution<Real> across(0, 40), up(0, 15), phase(0, kTwoPi);
        std::vector<Body> out;
        const auto add = [&](SharedShape shape, Vector3 half, Vector3 at, Real sway, Real p, Real q) {
            Body b{std::move(shape), half, {}};
            for (int s = 0; s < kSteps; ++s) {
                const Real t = kTwoPi * Real(s) / Real(kSteps);
                b.path.push_back(at + Vector3(sway * std::sin(t + p), 0.02f * std::sin(2 * t + q), sway * std::cos(t + q)));
            }
            out.push_back(std::move(b));
        };
        for (int r = 0; r < kRopes; ++r) {
            const Vector3 anchor(across(rng), 15 + up(rng), across(rng));
            const Real p = phase(rng), q = phase(rng);
            for (int l = 0; l < kLinksPerRope; ++l) {
                // Lower links swing wider, as on a hanging rope.
                const Real sway = 0.002f * Real(l);
                add(SharedShape::capsule_along_y(0.05f, 0.005f), {0.005f, 0.055f, 0.005f},
                    anchor - Vector3(0, kLinkSpacing * Real(l), 0), sway, p, q);
            }
        }
        for (int i = 0; i < kClimbers; ++i) {
            add(SharedShape::cuboid(0.2f, 0.9f, 0.15f), {0.2f, 0.9f, 0.15f}, {across(rng), up(rng) + 5, across(rng)},
                0.05f, phase(rng), phase(rng));
        }
        for (int i = 0; i < kLedges; ++i) {
            add(SharedShape::cuboid(1.0f, 0.15f, 0.5f), {1.0f, 0.15f, 0.5f}, {across(rng), up(rng) + 5, across(rng)},
                0.01f, phase(rng), phase(rng));
        }
        return out;
    }();
    return bodies;
}

Aabb box_at(const Body& b, int step) {
    return Aabb::from_half_extents(b.path[step % kSteps], b.half_extents).loosen(0.5f * kPrediction);
}

// Time per reported pair, from the total over all iterations.
benchmark::Counter per_pair(std::size_t total) {
    return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A broad phase with its colliders and bodies, and the events of its last
// update.
struct SceneSets {
    BroadPhaseMultiSap bp;
    ColliderSet colliders;
    RigidBodySet bodies;
    std::vector<ColliderHandle> none;
    std::vector<BroadPhasePairEvent> events;

    // Moves each collider of `handles` by `move(collider, i)`, marking it
    // moved as a step does, and updates the broad phase with them.
    template <class Move>
    void move_and_update(const std::vector<ColliderHandle>& handles, Move&& move) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            Collider& c = colliders.index_mut_internal(handles[i]);
            move(c, i);
            c.changes = kColliderModified | kColliderPosition;
        }
        events.clear();
        bp.update(kDt, kPrediction, colliders, bodies, handles, none, events);
    }
};

struct MultiSapScene : SceneSets {
    std::vector<ColliderHandle> handles;

    MultiSapScene() {
        for (const Body& b : scene()) {
            ColliderBuilder builder(b.shape);
            builder.pose = Pose::from_translation(b.path[0]);
            handles.push_back(colliders.insert(builder.build()));
        }
        colliders.take_modified();
        bp.update(kDt, kPrediction, colliders, bodies, handles, none, events);
    }
    // Each step marks every collider moved; the words are overwritten, as the
    // step clears them after collision detection.
    void step(int s) {
        const std::vector<Body>& bodies_ = scene();
        move_and_update(handles, [&](Collider& c, std::size_t i) {
            c.position.translation = bodies_[i].path[s % kSteps];
        });
    }
};

void MultiSap_Update(benchmark::State& state) {
    MultiSapScene s;
    int step = 1;
    std::size_t events = 0;
    for (auto _ : state) {
        s.step(step++);
        events += s.events.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["events_per_update"] = static_cast<double>(events) / n;
    // Only the pairs that began or ended are reported.
    state.counters["per_event"] = per_pair(events);
    std::size_t regions = 0;
    for (const SapLayer& layer : s.bp.layers) regions += layer.regions.size();
    state.counters["layers"] = static_cast<double>(s.bp.layers.size());
    state.counters["regions"] = static_cast<double>(regions);
}

// A 10 m ledge given as 200 x 200 separate cells of 5 cm, each its own
// collider attached to no body, with a rope of 100 links, each on its own
// body, lying on it and stirring a millimetre or so each step. Only the links
// move: the figure is what the regions holding thousands of still boxes cost
// a step.
struct LedgeCellsScene : SceneSets {
    static constexpr int kCells = 200;
    static constexpr int kLinks = 100;
    static constexpr Real kCell = 0.05f;

    std::vector<ColliderHandle> cells;
    std::vector<ColliderHandle> links;

    LedgeCellsScene() {
        // The cells never pair among themselves, as the ledge's pieces do not.
        CollisionGroups ledge;
        ledge.memberships = 1;
        ledge.filter = ~1u;
        const SharedShape cell = SharedShape::cuboid(0.5f * kCell, 0.005f, 0.5f * kCell);
        for (int i = 0; i < kCells; ++i) {
            for (int j = 0; j < kCells; ++j) {
                ColliderBuilder builder(cell);
                builder.pose = Pose::from_translation(
                    {-5 + (Real(i) + 0.5f) * kCell, -0.005f, -5 + (Real(j) + 0.5f) * kCell});
                builder.collision_groups = ledge;
                cells.push_back(colliders.insert(builder.build()));
            }
        }
        const SharedShape link = SharedShape::capsule_along_y(0.025f, 0.0325f);
        for (int l = 0; l < kLinks; ++l) {
            const RigidBodyHandle body = bodies.insert(RigidBodyBuilder::dynamic().build());
            ColliderBuilder builder(link);
            builder.pose = pose_of_link(l, 0);
            links.push_back(colliders.insert_with_parent(builder.build(), body, bodies));
        }
        colliders.take_modified();
        std::vector<ColliderHandle> all = cells;
        all.insert(all.end(), links.begin(), links.end());
        bp.update(kDt, kPrediction, colliders, bodies, all, none, events);
    }
    // Link `l` lies along x on the ledge, stirring about its place.
    static Pose pose_of_link(int l, int step) {
        const Real t = kTwoPi * Real(step % kSteps) / Real(kSteps);
        const Vector3 at(-2.5f + 0.05f * Real(l) + 0.001f * std::sin(t + Real(l)), 0.0325f,
                         0.01f + 0.002f * std::cos(t + 0.5f * Real(l)));
        // A quarter turn about z lays the capsule's axis along x.
        return {corvane::Rotation(Eigen::AngleAxis<Real>(0.25f * kTwoPi, Vector3::UnitZ())), at};
    }
    void step(int s) {
        move_and_update(links, [&](Collider& c, std::size_t l) { c.position = pose_of_link(int(l), s); });
    }
};

void MultiSap_LedgeCells(benchmark::State& state) {
    LedgeCellsScene s;
    int step = 1;
    for (auto _ : state) s.step(step++);
    std::size_t regions = 0;
    for (const SapLayer& layer : s.bp.layers) regions += layer.regions.size();
    state.counters["regions"] = static_cast<double>(regions);
}

// All pairs of boxes, tested once each; the boxes computed as the broad phase
// computes them.
void BruteForce_Scan(benchmark::State& state) {
    const std::vector<Body>& bodies = scene();
    std::vector<Aabb> boxes(bodies.size());
    int step = 1;
    std::size_t pairs = 0;
    std::size_t reported = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            boxes[i] = bodies[i].shape->posed_aabb(Pose::from_translation(bodies[i].path[step % kSteps]))
                           .loosen(0.5f * kPrediction);
        }
        pairs = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) pairs += boxes[i].intersects(boxes[j]);
        }
        benchmark::DoNotOptimize(pairs);
        reported += pairs;
        ++step;
    }
    state.counters["overlapping_pairs"] = static_cast<double>(pairs);
    // Every overlapping pair is reported, every step.
    state.counters["per_pair"] = per_pair(reported);
}

// On a shared machine the fastest of several repetitions is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(MultiSap_Update)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ComputeStatistics("min", fastest);
BENCHMARK(MultiSap_LedgeCells)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ComputeStatistics("min", fastest);
BENCHMARK(BruteForce_Scan)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ComputeStatistics("min", fastest);

#ifdef CORVANE_BENCH_WITH_FCL

using FclObject = fcl::CollisionObjectf;
using FclManager = fcl::DynamicAABBTreeCollisionManagerf;

bool count_pair(FclObject*, FclObject*, void* data) {
    ++*static_cast<std::size_t*>(data);
    return false;
}

// The same boxes as FCL boxes at the same centres; each step moves them,
// refits the tree and collides it with itself.
void Fcl_UpdateCollide(benchmark::State& state) {
    const std::vector<Body>& bodies = scene();
    std::vector<std::unique_ptr<FclObject>> owned;
    std::vector<FclObject*> objects;
    for (const Body& b : bodies) {
        const Aabb box = box_at(b, 0);
        const Vector3 size = box.maxs - box.mins;
        owned.push_back(std::make_unique<FclObject>(std::make_shared<fcl::Boxf>(size.x(), size.y(), size.z())));
        owned.back()->setTranslation(fcl::Vector3f(box.center()));
        owned.back()->computeAABB();
        objects.push_back(owned.back().get());
    }
    FclManager manager;
    manager.registerObjects(objects);
    manager.setup();
    int step = 1;
    std::size_t pairs = 0;
    std::size_t reported = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            owned[i]->setTranslation(fcl::Vector3f(bodies[i].path[step % kSteps]));
            owned[i]->computeAABB();
        }
        manager.update();
        pairs = 0;
        manager.collide(&pairs, count_pair);
        reported += pairs;
        ++step;
    }
    state.counters["overlapping_pairs"] = static_cast<double>(pairs);
    state.counters["per_pair"] = per_pair(reported);
}

BENCHMARK(Fcl_UpdateCollide)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5)->ComputeStatistics("min", fastest);

#endif

}  // namespace

BENCHMARK_MAIN();
