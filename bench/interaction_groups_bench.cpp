// Grouping 10,000 contact manifolds over 2,000 dynamic bodies into groups of
// four that share no body, beside a plain pass over the same list that reads
// the same bodies and only appends each manifold to one list: the difference
// is what the bucket masks cost.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <deque>
#include <random>
#include <vector>

#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/interaction_groups.hpp"

namespace {

using namespace corvane::dynamics;

constexpr std::size_t kBodies = 2000;
constexpr std::size_t kManifolds = 10000;
// Solver contacts per manifold: 1 to 4, one grouping pass per count.
constexpr int kMaxContacts = 4;

struct Scene {
    RigidBodySet bodies;
    std::vector<RigidBodyHandle> handles;
    std::deque<ContactManifold> storage;
    std::vector<ContactManifold*> manifolds;
    std::vector<std::size_t> indices;

    Scene() {
        for (std::size_t i = 0; i < kBodies; ++i) {
            handles.push_back(bodies.insert(RigidBodyBuilder::dynamic().build()));
            // Storing resets the island ids: place the body afterwards.
            bodies.index_mut_internal(handles.back()).ids.active_set_offset = i;
        }
        std::mt19937 rng(20260214);
        std::uniform_int_distribution<std::size_t> pick(0, kBodies - 1);
        std::uniform_int_distribution<int> contacts(1, kMaxContacts);
        for (std::size_t i = 0; i < kManifolds; ++i) {
            ContactManifold m;
            const std::size_t a = pick(rng);
            std::size_t b = pick(rng);
            while (b == a) b = pick(rng);
            m.data.body1 = handles[a];
            m.data.body2 = handles[b];
            m.data.solver_contacts.resize(std::size_t(contacts(rng)));
            storage.push_back(std::move(m));
            manifolds.push_back(&storage.back());
            indices.push_back(i);
        }
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

// Seconds of CPU time per manifold.
void set_per_manifold(benchmark::State& state) {
    state.counters["per_manifold"] =
        benchmark::Counter(double(kManifolds), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GroupManifolds(benchmark::State& state) {
    const Scene& s = scene();
    InteractionGroups groups;
    for (auto _ : state) {
        groups.clear_lists();
        groups.group_manifolds(kBodies, s.bodies, s.manifolds, s.indices);
        benchmark::DoNotOptimize(groups.grouped_indices.data());
    }
    state.counters["grouped"] = double(groups.grouped_indices.size());
    state.counters["ungrouped"] = double(groups.ungrouped_indices.size());
    set_per_manifold(state);
}
BENCHMARK(BM_GroupManifolds);

// The same list and the same body reads, every manifold appended to one list.
void BM_PlainPass(benchmark::State& state) {
    const Scene& s = scene();
    std::vector<std::size_t> out;
    out.reserve(kManifolds);
    for (auto _ : state) {
        out.clear();
        for (const std::size_t i : s.indices) {
            const ContactManifoldData& data = s.manifolds[i]->data;
            const RigidBody& b1 = s.bodies[*data.body1];
            const RigidBody& b2 = s.bodies[*data.body2];
            if ((b1.is_dynamic() || b2.is_dynamic()) && !data.solver_contacts.empty()) {
                benchmark::DoNotOptimize(b1.ids.active_set_offset + b2.ids.active_set_offset);
                out.push_back(i);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    set_per_manifold(state);
}
BENCHMARK(BM_PlainPass);

}  // namespace

BENCHMARK_MAIN();
