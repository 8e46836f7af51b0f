// The world's C builders and its step when memory runs out: every allocation
// of a call is made to fail in turn, and the call must return its sentinel
// with the world and its registry as they were, or succeed with them as a call
// that met no failure left them; the process is never ended.
#include "capi/world_handle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "corvane.h"
#include "world/failing_allocation.hpp"
#include "world/world_state.hpp"

namespace {

using corvane::world::test::allocations_of;
using corvane::world::test::FailingAllocation;
using corvane::world::test::world_state;

constexpr double kTop[3] = {0, 3, 0};
constexpr double kEnd[3] = {0, 1.75, 0};
constexpr double kSide[3] = {1, 3, 0};
constexpr double kSideEnd[3] = {1, 1.5, 0};
constexpr double kDown[3] = {0, -1, 0};
// Where the rope's links 0 and 1 meet.
constexpr double kJoint01[3] = {0, 2.875, 0};
constexpr double kLedge[4 * 3] = {-2, 0.32, -2, 2, 0.32, -2, 2, 0.32, 2, -2, 0.32, 2};
// Beside the furnished ledge: one laid on it would be refused whatever the memory.
constexpr double kLedgeBeside[4 * 3] = {3, 0.32, -2, 7, 0.32, -2, 7, 0.32, 2, 3, 0.32, 2};

// A rope of six links (slot 0) with a climber (slot 1) and a bolt (slot 2)
// clipped to its second link, over a ledge, stepped twice.
corvane_world* furnished() {
    corvane_world* h = corvane_world_create(9.81);
    EXPECT_EQ(corvane_world_add_rope(h, kTop, kEnd, 1.5, 0.065, 0.25, 50, 5), 0);
    EXPECT_EQ(corvane_world_add_climber(h, 0, 80), 1);
    EXPECT_EQ(corvane_world_add_bolt(h, kJoint01, 25, 0), 2);
    EXPECT_EQ(corvane_world_clip_rope(h, 1, 2), 0);
    EXPECT_EQ(corvane_world_add_ledge(h, kLedge, 4, 0.6), 0);
    corvane_world_step(h, 1.0 / 240);
    corvane_world_step(h, 1.0 / 240);
    return h;
}

std::string state(corvane_world* h) { return world_state(*corvane::capi::live_world(h)); }

struct ExportCase {
    const char* name;
    // The export's result: a slot, or 0 for a ledge, a clip or a step taken.
    std::function<int32_t(corvane_world*)> call;
    int32_t refused;
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ExportCase>& export_cases() {
    static const std::vector<ExportCase> cases = {
        {"rope", [](corvane_world* h) { return corvane_world_add_rope(h, kSide, kSideEnd, 1.5, 0.065, 0.25, 50, 5); },
         -1},
        {"bolt", [](corvane_world* h) { return corvane_world_add_bolt(h, kSide, 25, 1); }, -1},
        {"cam", [](corvane_world* h) { return corvane_world_add_cam(h, kSide, 12, 0.5, kDown); }, -1},
        {"climber", [](corvane_world* h) { return corvane_world_add_climber(h, 0, 70); }, -1},
        {"belayer", [](corvane_world* h) { return corvane_world_add_belayer(h, kSide, 70, 1, 1); }, -1},
        {"ledge", [](corvane_world* h) { return corvane_world_add_ledge(h, kLedgeBeside, 4, 0.5); }, -1},
        {"clip", [](corvane_world* h) { return corvane_world_clip_rope(h, 0, 2); }, -1},
        {"step", [](corvane_world* h) { return corvane_world_step(h, 1.0 / 240); }, -1},
    };
    return cases;
}

class CExportOutOfMemory : public ::testing::TestWithParam<ExportCase> {};

TEST_P(CExportOutOfMemory, ReturnsItsSentinelWithTheWorldAsItWasOrActsWhole) {
    const ExportCase& c = GetParam();
    corvane_world* reference = furnished();
    const std::string before = state(reference);
    const int32_t result = c.call(reference);
    const std::string built = state(reference);
    ASSERT_NE(built, before);
    corvane_world_destroy(reference);

    corvane_world* probe = furnished();
    const std::int64_t count = allocations_of([&] { c.call(probe); });
    corvane_world_destroy(probe);

    int refused = 0;
    for (const bool stays_exhausted : {false, true}) {
        for (std::int64_t k = 0; k < count; ++k) {
            SCOPED_TRACE(::testing::Message() << "allocation " << k << (stays_exhausted ? ", stays short" : ""));
            corvane_world* h = furnished();
            int32_t got = 0;
            {
                const FailingAllocation failing(k, stays_exhausted);
                got = c.call(h);
            }
            const std::string now = state(h);
            if (now == before) {
                ++refused;
                EXPECT_EQ(got, c.refused);
            } else {
                EXPECT_EQ(got, result);
                EXPECT_TRUE(now == built);
            }
            corvane_world_destroy(h);
        }
    }
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Exports, CExportOutOfMemory, ::testing::ValuesIn(export_cases()),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

}  // namespace
