// Storing 100,000 dynamic bodies, each with one cube collider, and looking
// them up by handle, beside plain std::vectors doing the same work in the same
// program. The vector side builds the same records and attaches the collider
// with the same function (mass, CCD data, world pose); what the sets add is
// the slot and generation bookkeeping and the change tracking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_builder.hpp"
#include "dynamics/collider/collider_set.hpp"

namespace {

using namespace corvane;
using namespace corvane::dynamics;

// Bodies sit on a 100 by 100 by 10 grid of unit spacing, so every index below kBodies gets its own
// position.
constexpr std::uint32_t kBodies = 100000;

// Example: i = 12345 gives x = 45, y = 123 % 100 = 23 and z = 1.
RigidBodyBuilder body_at(std::uint32_t i) {
    RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
    builder.pose.translation = {Real(i % 100), Real(i / 100 % 100), Real(i / 10000)};
    return builder;
}

// One builder is reused for every collider, so each build() starts from the same offset of 0.25 in
// y and the same mass of 2.
ColliderBuilder cube() {
    ColliderBuilder builder = ColliderBuilder::cuboid(0.5f, 0.5f, 0.5f);
    builder.pose.translation = {0, 0.25f, 0};
    builder.mass(2);
    return builder;
}

void Sets_InsertBodyWithCollider(benchmark::State& state) {
    const ColliderBuilder collider = cube();
    for (auto _ : state) {
        // Both sets are created inside the timed loop, so each iteration times 100,000 inserts
        // into empty sets, growth included.
        RigidBodySet bodies;
        ColliderSet colliders;
        for (std::uint32_t i = 0; i < kBodies; ++i) {
            const RigidBodyHandle h = bodies.insert(body_at(i).build());
            // The body set is passed in so the new collider can be attached to the body behind
            // handle h.
            colliders.insert_with_parent(collider.build(), h, bodies);
        }
        benchmark::DoNotOptimize(bodies.len() + colliders.len());
    }
    // The rate flag multiplies kBodies * 1e-9 by the iteration count and divides by the time, and
    // kInvert turns that into nanoseconds per insert; 5 ms per iteration gives 5e-3 / (1e5 * 1e-9)
    // = 50 ns.
    state.counters["ns_per_insert"] = benchmark::Counter(
        double(kBodies) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Vector_PushBodyWithCollider(benchmark::State& state) {
    const ColliderBuilder collider = cube();
    for (auto _ : state) {
        std::vector<RigidBody> bodies;
        std::vector<Collider> colliders;
        for (std::uint32_t i = 0; i < kBodies; ++i) {
            bodies.push_back(body_at(i).build());
            Collider c = collider.build();
            // The pair {i, 0} names the parent by its vector index i, because bodies[i] is the
            // parent of colliders[i].
            c.parent = ColliderParent{{i, 0}, c.position};
            colliders.push_back(std::move(c));
            // The collider is read back from the vector because c has been moved from, so its
            // shape and parent must come from the stored element.
            Collider& stored = colliders.back();
            bodies.back().add_collider({i, 0}, *stored.parent, stored.position, *stored.shape, stored.mass_spec);
        }
        benchmark::DoNotOptimize(bodies.size() + colliders.size());
    }
    state.counters["ns_per_insert"] = benchmark::Counter(
        double(kBodies) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reads each body's translation and its collider's pose, in insertion order.
void Sets_GetByHandle(benchmark::State& state) {
    // The sets are filled before the timed loop, so only the lookups are measured.
    RigidBodySet bodies;
    ColliderSet colliders;
    std::vector<RigidBodyHandle> body_handles;
    std::vector<ColliderHandle> collider_handles;
    for (std::uint32_t i = 0; i < kBodies; ++i) {
        body_handles.push_back(bodies.insert(body_at(i).build()));
        collider_handles.push_back(colliders.insert_with_parent(cube().build(), body_handles.back(), bodies));
    }
    for (auto _ : state) {
        Real sum = 0;
        for (std::uint32_t i = 0; i < kBodies; ++i) {
            const RigidBody* body = bodies.get(body_handles[i]);
            const Collider* collider = colliders.get(collider_handles[i]);
            // Summing the values read keeps the compiler from dropping the lookups.
            sum += body->translation().x() + collider->position.translation.y();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_get"] = benchmark::Counter(
        double(kBodies) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Vector_Index(benchmark::State& state) {
    std::vector<RigidBody> bodies;
    std::vector<Collider> colliders;
    // The indices are just 0 to kBodies - 1, read through one more array, as the handle vectors
    // are read in Sets_GetByHandle.
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < kBodies; ++i) {
        bodies.push_back(body_at(i).build());
        Collider c = cube().build();
        // The collider's pose is composed with its body's pose here, because nothing in the vector
        // side attaches it to the body.
        c.position = bodies.back().position() * c.position;
        colliders.push_back(std::move(c));
        indices.push_back(i);
    }
    for (auto _ : state) {
        Real sum = 0;
        for (std::uint32_t i = 0; i < kBodies; ++i) {
            sum += bodies[indices[i]].translation().x() + colliders[indices[i]].position.translation.y();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_get"] = benchmark::Counter(
        double(kBodies) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Insert benchmarks report in milliseconds and lookup benchmarks in microseconds, each alongside
// its per-item counter.
BENCHMARK(Sets_InsertBodyWithCollider)->Unit(benchmark::kMillisecond);
BENCHMARK(Vector_PushBodyWithCollider)->Unit(benchmark::kMillisecond);
BENCHMARK(Sets_GetByHandle)->Unit(benchmark::kMicrosecond);
BENCHMARK(Vector_Index)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
