// The narrow phase's contact pass on a rope scene, beside the bare manifold
// work it wraps. A 40-link capsule rope (radius 0.005 m, links 0.25 m joined
// by spherical joints that keep contacts) lies across a 20,000-triangle mesh
// ledge, with a climber capsule standing on it: 40 link-ledge pairs, 39
// link-link pairs and the climber's pair, all in steady contact.
//
// ComputeContacts times `NarrowPhase::compute_contacts` per step: filters,
// manifolds, solver contacts. BareManifolds times, for the same pairs in the
// same order, only the relative pose and the dispatcher's manifold update on
// a manifold list and cache of its own. Each step both sides tremble every
// body by 1e-6 m, so each pair is recomputed with its points reused. The
// ratio of the two is the narrow phase's bookkeeping overhead. The label
// carries a hash of every solver-contact bit of ten steps on a fresh scene:
// a faster pass must print the same.
// Run by hand: build with -DCORVANE_BUILD_BENCH=ON and run build/.../narrow_phase_bench.
#include <benchmark/benchmark.h>

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/multibody/multibody_joint_set.hpp"
#include "dynamics/narrow_phase/event_sink.hpp"
#include "dynamics/narrow_phase/narrow_phase.hpp"
#include "dynamics/narrow_phase/physics_hooks.hpp"
#include "geometry/query/default_dispatcher/default_manifold_query_dispatcher.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::dynamics;

constexpr int kLinks = 40;
constexpr Real kLinkLength = 0.25f;
constexpr Real kLinkRadius = 0.005f;
constexpr Real kClimberRadius = 0.15f;
constexpr Real kClimberHalfHeight = 0.4f;
constexpr Real kPrediction = 0.002f;
constexpr Real kDt = 1.0f / 240.0f;
constexpr Real kTremble = 1e-6f;  // m

// 100 x 100 cells of 0.1 m, two triangles each, gently undulating.
constexpr int kCells = 100;
constexpr Real kCell = 0.1f;
Real ledge_height(Real x, Real z) { return 0.002f * std::sin(3 * x) * std::cos(2 * z); }

ColliderBuilder ledge() {
    std::vector<Vector3> vertices;
    for (int i = 0; i <= kCells; ++i) {
        for (int k = 0; k <= kCells; ++k) {
            const Real x = kCell * Real(i - kCells / 2), z = kCell * Real(k - kCells / 2);
            vertices.emplace_back(x, ledge_height(x, z), z);
        }
    }
    std::vector<std::array<std::uint32_t, 3>> triangles;
    const auto v = [](int i, int k) { return static_cast<std::uint32_t>(i * (kCells + 1) + k); };
    for (int i = 0; i < kCells; ++i) {
        for (int k = 0; k < kCells; ++k) {
            triangles.push_back({v(i, k), v(i, k + 1), v(i + 1, k + 1)});
            triangles.push_back({v(i, k), v(i + 1, k + 1), v(i + 1, k)});
        }
    }
    return ColliderBuilder::trimesh(std::move(vertices), std::move(triangles));
}

struct RopeScene {
    RigidBodySet bodies;
    ColliderSet colliders;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    NarrowPhase narrow_phase;
    UserHooks hooks;
    EventSink events;
    std::vector<ColliderHandle> modified;
    // Every body's collider and its pose, level and trembled.
    std::vector<ColliderHandle> moving;
    std::vector<Pose> level, trembled;

    RopeScene() {
        const ColliderHandle mesh = colliders.insert(ledge().build());
        const Rotation lying(Eigen::AngleAxis<Real>(kPi / 2, Vector3::UnitZ()));
        const Real z = 0.3f;
        RigidBodyHandle previous{};
        for (int k = 0; k < kLinks; ++k) {
            const Real x = (Real(k) - Real(kLinks - 1) / 2) * kLinkLength;
            add_body({lying, {x, ledge_height(x, z) + kLinkRadius - 0.0005f, z}},
                     ColliderBuilder::capsule_along_y(kLinkLength / 2, kLinkRadius));
            const RigidBodyHandle link = colliders[moving.back()].parent->handle;
            if (k > 0) {
                GenericJoint joint = GenericJoint::spherical();
                joint.local_frame1.translation = Vector3(0, -kLinkLength / 2, 0);
                joint.local_frame2.translation = Vector3(0, kLinkLength / 2, 0);
                joints.insert(previous, link, joint, false);
            }
            previous = link;
        }
        const Real climber_y = ledge_height(0, -2) + kClimberHalfHeight + kClimberRadius - 0.001f;
        add_body(Pose::from_translation({0, climber_y, -2}),
                 ColliderBuilder::capsule_along_y(kClimberHalfHeight, kClimberRadius));

        // The broad phase's pairs, by hand: each body on the ledge, each link
        // with the next.
        for (std::size_t k = 0; k < moving.size(); ++k) narrow_phase.add_pair(colliders, {mesh, moving[k]});
        for (int k = 0; k + 1 < kLinks; ++k) narrow_phase.add_pair(colliders, {moving[k], moving[k + 1]});
        modified = moving;
        modified.push_back(mesh);
        compute();
        // From now on the colliders only move, as in every step after their
        // first.
        for (ColliderHandle c : modified) {
            colliders.index_mut_internal(c).changes = kColliderModified | kColliderPosition;
        }
    }

    void add_body(const Pose& pose, const ColliderBuilder& shape) {
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.pose = pose;
        const RigidBodyHandle body = bodies.insert(builder.build());
        moving.push_back(colliders.insert_with_parent(shape.build(), body, bodies));
        level.push_back(pose);
        trembled.push_back({pose.rotation, pose.translation + Vector3(kTremble, 0, 0)});
    }

    // The step's pose update of every collider (each body has one, at its
    // body's pose); the colliders stay marked as moved, so every pair is
    // recomputed.
    void place(bool tremble) {
        const std::vector<Pose>& poses = tremble ? trembled : level;
        for (std::size_t k = 0; k < moving.size(); ++k) colliders.index_mut_internal(moving[k]).position = poses[k];
    }

    void compute() {
        narrow_phase.compute_contacts(kPrediction, kDt, bodies, colliders, joints, multibodies, modified, hooks,
                                      events);
    }

    std::size_t solver_contacts() const {
        std::size_t n = 0;
        for (const auto& edge : narrow_phase.contact_graph().graph.edges()) {
            for (const auto& m : edge.weight.manifolds) n += m.data.solver_contacts.size();
        }
        return n;
    }
    // A hash of every bit the pass writes for the solver, to check that a
    // faster pass computes the same contacts.
    std::uint32_t solver_data_hash() const {
        std::uint32_t h = 2166136261u;
        const auto mix = [&](const auto& value) {
            unsigned char bytes[sizeof(value)];
            std::memcpy(bytes, &value, sizeof(value));
            for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
        };
        const auto mix_vector = [&](const Vector3& v) {
            mix(v.x());
            mix(v.y());
            mix(v.z());
        };
        for (const auto& edge : narrow_phase.contact_graph().graph.edges()) {
            mix(edge.weight.has_active_contact);
            for (const auto& m : edge.weight.manifolds) {
                mix(m.data.body1 ? m.data.body1->index : ~0u);
                mix(m.data.body2 ? m.data.body2->index : ~0u);
                mix(m.data.solver_flags);
                mix_vector(m.data.normal);
                mix(m.data.relative_dominance);
                for (const SolverContact& c : m.data.solver_contacts) {
                    mix(c.point_index);
                    mix_vector(c.point);
                    mix(c.dist);
                    mix(c.friction_coefficient);
                    mix(c.restitution);
                    mix_vector(c.tangent_velocity);
                    mix(c.is_new);
                    mix(c.warm_impulse);
                    mix(c.warm_tangent_impulse);
                }
            }
        }
        return h;
    }

    std::size_t manifolds() const {
        std::size_t n = 0;
        for (const auto& edge : narrow_phase.contact_graph().graph.edges()) n += edge.weight.manifolds.size();
        return n;
    }
};

void ComputeContacts(benchmark::State& state) {
    RopeScene scene;
    std::size_t step = 0;
    for (auto _ : state) {
        scene.place(++step & 1);
        scene.compute();
    }
    state.counters["pairs"] = double(scene.narrow_phase.contact_graph().graph.edge_count());
    // The same ten steps on a fresh scene give the same bits on every run.
    RopeScene check;
    for (int k = 1; k <= 10; ++k) {
        check.place(k & 1);
        check.compute();
    }
    char label[32];
    std::snprintf(label, sizeof(label), "solver data %08x", static_cast<unsigned>(check.solver_data_hash()));
    state.SetLabel(label);
    state.counters["manifolds"] = double(scene.manifolds());
    state.counters["solver_contacts"] = double(scene.solver_contacts());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(ComputeContacts);

// The same pairs through the dispatcher alone.
void BareManifolds(benchmark::State& state) {
    RopeScene scene;
    struct Pair {
        const Collider* co1;
        const Collider* co2;
        std::vector<ContactManifold> manifolds;
        std::unique_ptr<geometry::ManifoldCache> cache;
    };
    std::vector<Pair> pairs;
    for (const auto& edge : scene.narrow_phase.contact_graph().graph.edges()) {
        pairs.push_back({&scene.colliders[edge.weight.collider1], &scene.colliders[edge.weight.collider2], {}, {}});
    }
    const geometry::DefaultManifoldQueryDispatcher<ContactManifold> dispatcher;
    const auto update_all = [&] {
        for (Pair& p : pairs) {
            const Pose pos12 = p.co1->position.inv_mul(p.co2->position);
            benchmark::DoNotOptimize(dispatcher.contact_manifolds(pos12, *p.co1->shape, *p.co2->shape,
                                                                  kPrediction, p.manifolds, p.cache));
        }
    };
    update_all();
    std::size_t step = 0;
    for (auto _ : state) {
        scene.place(++step & 1);
        update_all();
    }
    std::size_t points = 0;
    for (const Pair& p : pairs) {
        for (const auto& m : p.manifolds) points += m.points.size();
    }
    state.counters["pairs"] = double(pairs.size());
    state.counters["points"] = double(points);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BareManifolds);

}  // namespace

BENCHMARK_MAIN();
