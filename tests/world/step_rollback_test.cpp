// A step that runs out of memory is taken back wherever it fails: every
// allocation of a step is made to fail in turn, and the world must then be as
// it was before the step, and step on from there exactly as a world that never
// met the failure.
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Allocations still to succeed before one fails; below 0 none fails. With
// `g_fail_on`, every allocation after the failing one fails too (memory that
// stays exhausted); otherwise only that one.
std::atomic<long> g_allocations_left{-1};
std::atomic<bool> g_fail_on{false};
std::atomic<long> g_allocations{0};

void* allocate(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const long left = g_allocations_left.load(std::memory_order_relaxed);
    if (left == 0) {
        if (!g_fail_on.load(std::memory_order_relaxed)) g_allocations_left.store(-1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (left > 0) g_allocations_left.store(left - 1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form of the plain allocation goes through `allocate`, so that what
// one form allocates any other frees (the sanitizers check the pairing).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace corvane::world {
namespace {

// Fails allocation `index` (0-based) from now on; disarmed on scope exit.
class FailingAllocation {
public:
    FailingAllocation(long index, bool stays_exhausted) {
        g_fail_on.store(stays_exhausted);
        g_allocations_left.store(index);
    }
    ~FailingAllocation() { g_allocations_left.store(-1); }
};

template <class T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void put(std::string& out, const Vector3& v) {
    for (int k = 0; k < 3; ++k) put(out, v[k]);
}
void put(std::string& out, const Pose& p) {
    for (int k = 0; k < 4; ++k) put(out, p.rotation.coeffs()[k]);
    put(out, p.translation);
}

// What a step changes and the next step reads, field by field.
std::string state(const World& w) {
    std::string out;
    for (auto [handle, b] : w.bodies.iter()) {
        put(out, b.pos.position);
        put(out, b.pos.next_position);
        put(out, b.velocity.linear);
        put(out, b.velocity.angular);
        put(out, b.mean_velocity.linear);
        put(out, b.mean_velocity.angular);
        put(out, b.forces.force);
        put(out, b.forces.torque);
        put(out, b.mprops.world_com);
        put(out, b.mprops.effective_inv_mass);
        put(out, b.activation.time_since_can_sleep);
        put(out, b.activation.sleeping);
        put(out, b.ccd.ccd_active);
        put(out, b.ids.active_island_id);
        put(out, b.ids.active_set_id);
        put(out, b.ids.active_set_offset);
        put(out, b.ids.active_set_timestamp);
        put(out, b.changes);
        put(out, b.body_type);
        put(out, b.linear_damping);
    }
    for (auto [handle, c] : w.colliders.iter()) {
        put(out, c.position);
        put(out, c.changes);
        put(out, c.proxy_index);
    }
    for (const auto& edge : w.impulse_joints.joint_graph().graph.edges()) {
        for (const Real impulse : edge.weight.impulses) put(out, impulse);
    }
    for (const auto& list : {w.bodies.modified_bodies(), w.impulse_joints.to_wake_up()})
        for (const auto handle : list) put(out, handle.index);
    for (const auto handle : w.colliders.modified_colliders()) put(out, handle.index);
    for (const auto handle : w.islands.active_dynamic_set) put(out, handle.index);
    for (const std::size_t boundary : w.islands.active_islands) put(out, boundary);
    put(out, w.islands.timestamp);
    for (const GearPiece& piece : w.gear) put(out, piece.failed);
    for (const FailureEvent& e : w.last_failures) {
        put(out, e.gear_index);
        put(out, e.force_kn);
    }
    put(out, w.params.dt);
    put(out, w.total_time_s);
    put(out, w.anchor_force_kn);
    return out;
}

// A rope of six links hanging from a bolt it is clipped to, laid at rest, a
// climber under it, a cam of no strength clipped lower down (it fails in the
// first steps) and a ledge the climber rests on.
World furnished() {
    World w(9.81);
    const auto links = w.add_rope({0, 3, 0}, {0, 1.75, 0}, 1.5, 0.065, 0.25, 50, 5).value();
    const RigidBodyHandle bolt = w.add_bolt({0, 3, 0}, 25).value();
    const RigidBodyHandle cam = w.add_cam({0.1, 2.2, 0}, 0, 0.5, {0, -1, 0}).value();
    w.clip_rope_to_gear(1, bolt).value();
    w.clip_rope_to_gear(3, cam).value();
    w.add_climber(links.back(), 80).value();
    w.add_static_mesh({{-2, 0.32, -2}, {2, 0.32, -2}, {2, 0.32, 2}, {-2, 0.32, 2}}, 0.6).value();
    return w;
}

constexpr double kDt = 1.0 / 240;
// Every allocation of a first step fails in turn, once; every seventh stays
// failed. A sanitizer build runs ten times slower and takes every third.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kOnceStride = 3;
#else
constexpr long kOnceStride = 1;
#endif
constexpr long kExhaustedStride = 7;
constexpr int kReplaySteps = 6;

// How many allocations a call makes.
template <class F>
long allocations_of(F&& call) {
    const long before = g_allocations.load();
    call();
    return g_allocations.load() - before;
}

// Runs `w.step` with allocation `k` failing. A failure the step cannot get
// past leaves the world unchanged; one it can (a buffer asked for without
// throwing, whose lack only slows a sort) must not change what it computes.
// Whether the step was taken.
bool step_failing_at(World& w, long k, bool stays_exhausted) {
    const std::string before = state(w);
    bool stepped = false;
    try {
        const FailingAllocation failing(k, stays_exhausted);
        const Outcome<> outcome = w.step(kDt);
        stepped = outcome.ok();
        if (!stepped) {
            EXPECT_EQ(outcome.refusal().kind, Refusal::Kind::OutOfMemory);
        }
    } catch (const std::bad_alloc&) {
        // Memory that stays exhausted may not even leave room for the refusal.
        EXPECT_TRUE(stays_exhausted);
    }
    if (!stepped) {
        EXPECT_TRUE(state(w) == before) << "allocation " << k;
    }
    return stepped;
}

TEST(StepRollback, AFirstStepThatFailsAnywhereLeavesTheWorldAsBuiltAndReplaysExactly) {
    World reference = furnished();
    std::vector<std::string> expected;
    for (int i = 0; i < kReplaySteps; ++i) {
        reference.step(kDt).value();
        expected.push_back(state(reference));
    }
    World probe = furnished();
    const long count = allocations_of([&] { probe.step(kDt).value(); });
    ASSERT_GT(count, 100);

    for (const bool stays_exhausted : {false, true}) {
        for (long k = 0; k < count; k += stays_exhausted ? kExhaustedStride : kOnceStride) {
            SCOPED_TRACE(k);
            World w = furnished();
            const int first = step_failing_at(w, k, stays_exhausted) ? 1 : 0;
            if (first == 1) {
                ASSERT_TRUE(state(w) == expected[0]);
            }
            for (int i = first; i < kReplaySteps; ++i) {
                ASSERT_TRUE(w.step(kDt).ok());
                ASSERT_TRUE(state(w) == expected[i]) << "step " << i;
            }
        }
    }
}

TEST(StepRollback, ALaterStepThatFailsIsTakenBackAndTheCachesAreRebuilt) {
    World w = furnished();
    for (int i = 0; i < 40; ++i) w.step(kDt).value();
    // The next step's allocations, then each made to fail; the step after a
    // failure rebuilds the caches, and may fail in turn.
    World probe = furnished();
    for (int i = 0; i < 40; ++i) probe.step(kDt).value();
    const long count = allocations_of([&] { probe.step(kDt).value(); });
    for (long k = 0; k < count; k += 3) {
        SCOPED_TRACE(k);
        const double clock = w.total_time_s;
        int steps = step_failing_at(w, k, false) ? 1 : 0;
        steps += step_failing_at(w, k / 2, false) ? 1 : 0;
        ASSERT_TRUE(w.step(kDt).ok());
        EXPECT_DOUBLE_EQ(w.total_time_s, clock + (steps + 1) * kDt);
    }
    // After all that the climber still rests on the ledge (its top at 0.32 m,
    // his centre 0.55 m above his lowest point).
    const Vector3 at = w.translation_of(*w.climber);
    EXPECT_TRUE(at.allFinite());
    EXPECT_GT(at.y(), 0.8f);
    EXPECT_LT(at.y(), 2.0f);
}

}  // namespace
}  // namespace corvane::world
