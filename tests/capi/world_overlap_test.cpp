// Calls on one C world handle from several threads: a call that finds the
// world in use by a call it cannot share it with gets its sentinel at once
// and changes nothing, and the world goes on as if the refused call had not
// been made. The Python face answers the same overlap with RuntimeError.
#include "capi/world_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "corvane.h"
#include "world/world_test_support.hpp"

namespace {

using corvane::world::test::WorldCounts;

constexpr double kDt = 1.0 / 240.0;
constexpr double kTop[3] = {0, 10, 0};
constexpr double kEnd[3] = {0, 9.25, 0};
constexpr double kOnLastLink[3] = {0, 9.3, 0};
constexpr double kLedge[4 * 3] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};

// A level square of 1 m, the k-th of a row 3 m apart, 20 m from the rope:
// every one of them is accepted, so that a -1 can only mean the overlap.
std::vector<double> square(int k) {
    const double x = 20.0 + 3.0 * k;
    return {x, 0, 0, x + 1, 0, 0, x + 1, 0, 1, x, 0, 1};
}

// Everything a call may change, the registry and the clock included.
struct Fingerprint {
    WorldCounts counts;
    std::vector<corvane::world::RigidBodyHandle> registry;
    double total_time_s;

    explicit Fingerprint(const corvane::world::PyCorvaneWorld& w)
        : counts(w.world), registry(w.handle_registry), total_time_s(w.world.total_time_s) {}

    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// A rope of four links (slot 0), a climber (slot 1) and a bolt (slot 2)
// clipped to its last link.
corvane_world* furnished() {
    corvane_world* h = corvane_world_create(9.81);
    EXPECT_EQ(corvane_world_add_rope(h, kTop, kEnd, 1.0, 0.07, 0.25, 1.0, 0.1), 0);
    EXPECT_EQ(corvane_world_add_climber(h, 0, 80), 1);
    EXPECT_EQ(corvane_world_add_bolt(h, kOnLastLink, 25, 0), 2);
    EXPECT_EQ(corvane_world_clip_rope(h, 3, 2), 0);
    return h;
}

struct Call {
    std::string what;
    std::function<void(corvane_world*)> call;
};

// Every call that changes the world, each checking that it got its sentinel.
std::vector<Call> refused_changes() {
    return {
        {"step", [](corvane_world* h) { EXPECT_EQ(corvane_world_step(h, kDt), -1); }},
        {"rope", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_rope(h, kTop, kEnd, 1, 0.07, 0.25, 1, 0.1), -1); }},
        {"bolt", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_bolt(h, kTop, 25, 0), -1); }},
        {"cam", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_cam(h, kTop, 12, 0.5, kTop), -1); }},
        {"climber", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_climber(h, 0, 80), -1); }},
        {"belayer", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_belayer(h, kTop, 70, 1, 1), -1); }},
        {"ledge", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_ledge(h, kLedge, 4, 0.6), -1); }},
        {"clip", [](corvane_world* h) { EXPECT_EQ(corvane_world_clip_rope(h, 3, 2), -1); }},
        {"destroy", [](corvane_world* h) { corvane_world_destroy(h); }},
    };
}

// The read-outs, each checking whether it read the world (`read`) or got its
// sentinel.
std::vector<Call> read_outs(bool read) {
    return {
        {"anchor force",
         [read](corvane_world* h) { EXPECT_EQ(corvane_world_get_anchor_force(h) != 0.0, read); }},
        {"climber position",
         [read](corvane_world* h) {
             double out[3] = {};
             corvane_world_get_climber_position(h, out);
             EXPECT_EQ(out[1] != 0.0, read);
         }},
        {"force at gear", [read](corvane_world* h) { EXPECT_EQ(corvane_world_get_force_at_gear(h, 2) != 0.0, read); }},
        {"rope positions",
         [read](corvane_world* h) {
             double out[12];
             EXPECT_EQ(corvane_world_get_rope_positions(h, out, 12), read ? 12 : 0);
         }},
    };
}

// A call in progress, stood for by its mark on the handle: a changing one
// refuses every other call, a reading one refuses the changing calls and
// shares the world with the read-outs. Once it ends, every call is taken.
TEST(WorldOverlap, CallsMeetingTheWorldInUseGetTheirSentinel) {
    corvane_world* h = furnished();
    ASSERT_EQ(corvane_world_step(h, kDt), 0);
    struct Case {
        const char* what;
        std::int32_t users;
        bool reads_shared;
    };
    for (const Case& c : {Case{"a step or add in progress", corvane_world::kChanging, false},
                          Case{"a read-out in progress", 1, true}, Case{"two read-outs in progress", 2, true}}) {
        SCOPED_TRACE(c.what);
        h->users = c.users;
        std::vector<Call> calls = refused_changes();
        for (Call& read : read_outs(c.reads_shared)) calls.push_back(std::move(read));
        for (const Call& call : calls) {
            SCOPED_TRACE(call.what);
            const Fingerprint before(h->state);
            call.call(h);
            EXPECT_TRUE(Fingerprint(h->state) == before);
            EXPECT_EQ(h->users.load(), c.users);
        }
    }
    h->users = 0;
    EXPECT_EQ(corvane_world_step(h, kDt), 0);
    EXPECT_EQ(corvane_world_add_ledge(h, kLedge, 4, 0.6), 0);
    EXPECT_EQ(corvane_world_add_climber(h, 0, 80), 3);
    for (const Call& read : read_outs(true)) {
        SCOPED_TRACE(read.what);
        read.call(h);
    }
    EXPECT_EQ(h->users.load(), 0);
    corvane_world_destroy(h);
}

// One thread steps while another adds ledges and reads and a third reads,
// as a host that shares a world between threads would, 100 times: no call
// ends the process, each gets its result or its sentinel, and what the world
// holds afterwards is what the accepted calls built, and steps on.
TEST(WorldOverlap, ThreadsSteppingAndAddingNeverEndTheProcess) {
    constexpr int kRuns = 100;
    constexpr int kSteps = 20;
    constexpr int kStepAttempts = 100000;
    constexpr int kLedges = 30;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        corvane_world* h = furnished();
        std::atomic<int> ready{0};
        std::atomic<bool> stepping_done{false};
        double time_taken = 0;
        int ledges_added = 0;
        std::vector<int32_t> step_results;
        std::vector<int32_t> add_results;
        std::vector<int32_t> read_results;
        const auto start_together = [&] {
            ready.fetch_add(1);
            while (ready.load() < 3) std::this_thread::yield();
        };
        std::thread stepper([&] {
            start_together();
            // A refused step is asked for again, a bounded number of times.
            int taken = 0;
            for (int k = 0; taken < kSteps && k < kStepAttempts; ++k) {
                step_results.push_back(corvane_world_step(h, kDt));
                taken += step_results.back() == 0;
                std::this_thread::yield();
            }
            stepping_done = true;
        });
        std::thread adder([&] {
            start_together();
            // Until the stepper is done, and once after; a ledge refused is
            // asked for again.
            for (bool last = false; !last;) {
                last = stepping_done.load();
                if (ledges_added < kLedges) {
                    const std::vector<double> ledge = square(ledges_added);
                    add_results.push_back(corvane_world_add_ledge(h, ledge.data(), 4, 0.6));
                    ledges_added += add_results.back() == 0;
                }
                double out[12];
                read_results.push_back(corvane_world_get_rope_positions(h, out, 12));
                std::this_thread::yield();
            }
        });
        // Read-outs beside the adder's, which they may share the world with.
        std::vector<double> anchor_forces;
        std::thread reader([&] {
            start_together();
            for (bool last = false; !last;) {
                last = stepping_done.load();
                anchor_forces.push_back(corvane_world_get_anchor_force(h));
                double at[3];
                corvane_world_get_climber_position(h, at);
                std::this_thread::yield();
            }
        });
        stepper.join();
        adder.join();
        reader.join();

        for (const int32_t r : step_results) {
            ASSERT_TRUE(r == 0 || r == -1) << r;
            if (r == 0) time_taken += kDt;
        }
        for (const int32_t r : add_results) ASSERT_TRUE(r == 0 || r == -1) << r;
        for (const int32_t r : read_results) ASSERT_TRUE(r == 12 || r == 0) << r;
        for (const double f : anchor_forces) ASSERT_TRUE(std::isfinite(f) && f >= 0) << f;
        // Only the accepted calls left anything behind.
        const corvane::world::World& w = h->state.world;
        EXPECT_EQ(w.terrain.surfaces().mesh_count(), std::uint64_t(ledges_added));
        EXPECT_EQ(w.total_time_s, time_taken);
        EXPECT_EQ(h->users.load(), 0);
        EXPECT_EQ(h->state.handle_registry.size(), 3u);
        // And it goes on: a step, a ledge, the read-outs.
        ASSERT_EQ(corvane_world_step(h, kDt), 0);
        const std::vector<double> next = square(kLedges);
        EXPECT_EQ(corvane_world_add_ledge(h, next.data(), 4, 0.6), 0);
        ASSERT_EQ(corvane_world_step(h, kDt), 0);
        double out[12];
        ASSERT_EQ(corvane_world_get_rope_positions(h, out, 12), 12);
        for (const double c : out) EXPECT_TRUE(std::isfinite(c));
        EXPECT_GT(corvane_world_get_anchor_force(h), 0.0);
        corvane_world_destroy(h);
    }
}

}  // namespace
