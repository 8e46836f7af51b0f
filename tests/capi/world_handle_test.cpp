// The world's C exports seen from inside the handle: a refused call leaves
// the world as it was, the mark is checked on every call, only the body whose
// slot is returned is registered, device codes name their devices, and slots
// stop at INT32_MAX.
#include "capi/world_handle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "corvane.h"
#include "world/world_test_support.hpp"

namespace {

using corvane::world::test::WorldCounts;

constexpr double kDt = 1.0 / 240.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTop[3] = {0, 10, 0};
constexpr double kEnd[3] = {0, 9.25, 0};
// On the axis of the rope's last link, centred at kEnd.
constexpr double kOnLastLink[3] = {0, 9.3, 0};
constexpr double kDown[3] = {0, -1, 0};
constexpr double kLedge[4 * 3] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
// The same corners listed across the quad, and an L listed from the far end
// of a side at its inner corner: the first crosses itself, the second's fan
// folds over itself.
constexpr double kCrossedLedge[4 * 3] = {-1, 0, -1, 1, 0, 1, 1, 0, -1, -1, 0, 1};
constexpr double kFoldedL[6 * 3] = {2, 0, 1, 1, 0, 1, 1, 0, 2, 0, 0, 2, 0, 0, 0, 2, 0, 0};

// Everything a call may change, the registry and the clock included.
struct Fingerprint {
    WorldCounts counts;
    std::vector<corvane::world::RigidBodyHandle> registry;
    double total_time_s;
    float dt;
    double anchor_force_kn;

    explicit Fingerprint(const corvane::world::PyCorvaneWorld& w)
        : counts(w.world),
          registry(w.handle_registry),
          total_time_s(w.world.total_time_s),
          dt(w.world.params.dt),
          anchor_force_kn(w.world.anchor_force_kn) {}

    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// A rope of four links one link length apart (slot 0) with a climber (slot 1)
// and a bolt (slot 2) clipped to its last link.
class FurnishedWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(corvane_world_add_rope(h, kTop, kEnd, 1.0, 0.07, 0.25, 1.0, 0.1), 0);
        ASSERT_EQ(corvane_world_add_climber(h, 0, 80), 1);
        ASSERT_EQ(corvane_world_add_bolt(h, kOnLastLink, 25, 0), 2);
        ASSERT_EQ(corvane_world_clip_rope(h, 3, 2), 0);
    }
    void TearDown() override { corvane_world_destroy(h); }

    corvane::world::PyCorvaneWorld& w() { return h->state; }

    corvane_world* h = corvane_world_create(9.81);
};

struct Call {
    std::string what;
    std::function<void(corvane_world*)> call;
};

// Calls that the world must refuse, each with what it returns ignored: the
// host tables check the sentinels, these check that nothing moved.
std::vector<Call> refused_calls() {
    return {
        {"step dt 0", [](corvane_world* h) { corvane_world_step(h, 0.0); }},
        {"step dt -0.0", [](corvane_world* h) { corvane_world_step(h, -0.0); }},
        {"step negative dt", [](corvane_world* h) { corvane_world_step(h, -kDt); }},
        {"step NaN dt", [](corvane_world* h) { corvane_world_step(h, kNaN); }},
        {"step infinite dt", [](corvane_world* h) { corvane_world_step(h, kInf); }},
        {"step dt 0 in single precision", [](corvane_world* h) { corvane_world_step(h, 1e-50); }},
        {"step dt beyond single precision", [](corvane_world* h) { corvane_world_step(h, 1e300); }},
        {"rope of zero-length links", [](corvane_world* h) { corvane_world_add_rope(h, kTop, kEnd, 1, 0.07, 0, 1, 0.1); }},
        {"rope of NaN length", [](corvane_world* h) { corvane_world_add_rope(h, kTop, kEnd, kNaN, 0.07, 0.25, 1, 0.1); }},
        {"rope of negative mass", [](corvane_world* h) { corvane_world_add_rope(h, kTop, kEnd, 1, -1, 0.25, 1, 0.1); }},
        {"rope without start", [](corvane_world* h) { corvane_world_add_rope(h, nullptr, kEnd, 1, 0.07, 0.25, 1, 0.1); }},
        {"bolt of NaN strength", [](corvane_world* h) { corvane_world_add_bolt(h, kTop, kNaN, 0); }},
        {"bolt without position", [](corvane_world* h) { corvane_world_add_bolt(h, nullptr, 25, 0); }},
        {"cam of infinite quality", [](corvane_world* h) { corvane_world_add_cam(h, kTop, 12, kInf, kDown); }},
        {"cam without direction", [](corvane_world* h) { corvane_world_add_cam(h, kTop, 12, 0.5, nullptr); }},
        {"climber under slot -1", [](corvane_world* h) { corvane_world_add_climber(h, -1, 80); }},
        {"climber under slot 3", [](corvane_world* h) { corvane_world_add_climber(h, 3, 80); }},
        {"climber of negative mass", [](corvane_world* h) { corvane_world_add_climber(h, 0, -80); }},
        {"belayer of NaN mass", [](corvane_world* h) { corvane_world_add_belayer(h, kTop, kNaN, 1, 1); }},
        {"belayer without position", [](corvane_world* h) { corvane_world_add_belayer(h, nullptr, 70, 1, 1); }},
        {"ledge of two vertices", [](corvane_world* h) { corvane_world_add_ledge(h, kLedge, 2, 0.6); }},
        {"ledge of NaN friction", [](corvane_world* h) { corvane_world_add_ledge(h, kLedge, 4, kNaN); }},
        {"ledge without vertices", [](corvane_world* h) { corvane_world_add_ledge(h, nullptr, 4, 0.6); }},
        {"ledge that crosses itself",
         [](corvane_world* h) { EXPECT_EQ(corvane_world_add_ledge(h, kCrossedLedge, 4, 0.6), -1); }},
        {"ledge whose fan folds over itself",
         [](corvane_world* h) { EXPECT_EQ(corvane_world_add_ledge(h, kFoldedL, 6, 0.6), -1); }},
        {"clip of link -1 to the bolt", [](corvane_world* h) { corvane_world_clip_rope(h, -1, 2); }},
        {"clip of link 4 of 4 to the bolt", [](corvane_world* h) { corvane_world_clip_rope(h, 4, 2); }},
        {"clip to slot -1", [](corvane_world* h) { corvane_world_clip_rope(h, 0, -1); }},
        {"clip to slot 3", [](corvane_world* h) { corvane_world_clip_rope(h, 0, 3); }},
        {"clip of link 1 to the bolt, 0.45 m below it", [](corvane_world* h) { corvane_world_clip_rope(h, 1, 2); }},
    };
}

TEST_F(FurnishedWorld, RefusedCallsChangeNothing) {
    for (const Call& c : refused_calls()) {
        SCOPED_TRACE(c.what);
        const Fingerprint before(w());
        c.call(h);
        EXPECT_TRUE(Fingerprint(w()) == before);
    }
}

// A block whose mark is not the live one is refused by every export, also
// by those that would otherwise succeed.
TEST_F(FurnishedWorld, MarkIsCheckedOnEveryCall) {
    const std::vector<Call> valid = {
        {"step", [](corvane_world* h) { EXPECT_EQ(corvane_world_step(h, kDt), -1); }},
        {"rope", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_rope(h, kTop, kEnd, 1, 0.07, 0.25, 1, 0.1), -1); }},
        {"bolt", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_bolt(h, kTop, 25, 0), -1); }},
        {"cam", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_cam(h, kTop, 12, 0.5, kDown), -1); }},
        {"climber", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_climber(h, 0, 80), -1); }},
        {"belayer", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_belayer(h, kTop, 70, 1, 1), -1); }},
        {"ledge", [](corvane_world* h) { EXPECT_EQ(corvane_world_add_ledge(h, kLedge, 4, 0.6), -1); }},
        {"clip", [](corvane_world* h) { EXPECT_EQ(corvane_world_clip_rope(h, 3, 2), -1); }},
        {"rope positions",
         [](corvane_world* h) {
             double out[12];
             EXPECT_EQ(corvane_world_get_rope_positions(h, out, 12), 0);
         }},
        {"climber position",
         [](corvane_world* h) {
             double out[3] = {1, 1, 1};
             corvane_world_get_climber_position(h, out);
             EXPECT_EQ(out[1], 0.0);
         }},
        {"destroy", [](corvane_world* h) { corvane_world_destroy(h); }},
    };
    h->mark = corvane_world::kDead;
    for (const Call& c : valid) {
        SCOPED_TRACE(c.what);
        const Fingerprint before(w());
        c.call(h);
        EXPECT_TRUE(Fingerprint(w()) == before);
    }
    h->mark = corvane_world::kLive;
    EXPECT_EQ(corvane_world_add_climber(h, 0, 80), 3);
}

TEST_F(FurnishedWorld, OnlyTheReturnedBodyIsRegistered) {
    const auto& registry = w().handle_registry;
    ASSERT_EQ(registry.size(), 3u);
    EXPECT_EQ(registry[0], w().world.rope_links.back());
    EXPECT_EQ(registry[1], *w().world.climber);
    EXPECT_EQ(registry[2], w().world.gear.front().body);
    // The climber hangs 0.9 m below the rope's last link at (0, 9.25, 0), where
    // his joint holds him.
    double at[3];
    corvane_world_get_climber_position(h, at);
    EXPECT_EQ(at[1], double(9.25f + (-0.5f - 0.4f)));
    // A ledge adds its mesh and the nose under each free edge of
    // its level triangle, and no slot.
    const std::size_t colliders = w().world.colliders.len();
    EXPECT_EQ(corvane_world_add_ledge(h, kLedge, 3, 0.6), 0);
    EXPECT_EQ(w().world.terrain.noses().size(), 3u);
    EXPECT_EQ(w().world.colliders.len(), colliders + 1 + 3);
    EXPECT_EQ(registry.size(), 3u);
}

TEST_F(FurnishedWorld, ClipsJoinLinksToTheBodyAtTheSlot) {
    const std::size_t joints = w().world.impulse_joints.len();
    EXPECT_EQ(corvane_world_clip_rope(h, 3, 2), 0);
    EXPECT_EQ(w().world.impulse_joints.len(), joints + 1);
    // Any registered body within reach of the link will do, as on the Python
    // face: here the link itself.
    EXPECT_EQ(corvane_world_clip_rope(h, 3, 0), 0);
    EXPECT_EQ(w().world.impulse_joints.len(), joints + 2);
    // The climber hangs 0.9 m below the link: refused, nothing added.
    EXPECT_EQ(corvane_world_clip_rope(h, 3, 1), -1);
    EXPECT_EQ(w().world.impulse_joints.len(), joints + 2);
}

TEST(WorldHandle, DeviceCodesNameTheirDevices) {
    struct Case {
        std::uint32_t code;
        float friction;
    };
    const Case cases[] = {
        {0, 0.35f},   {1, 0.55f},  {2, 0.33f},  {3, 0.40f},  {4, 0.65f},          {5, 0.62f},
        {6, 0.60f},   {7, 0.58f},  {8, 0.70f},  {9, 0.65f},  {10, 0.45f},         {11, 0.35f},
        {99, 0.35f},  {0x80000000u, 0.35f},    {0xFFFFFFFFu, 0.35f},
    };
    corvane_world* h = corvane_world_create(9.81);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A different device first, so that each case must set its own value.
        h->state.world.belay_device_friction = -1.0f;
        EXPECT_GE(corvane_world_add_belayer(h, kTop, 70, c.code, 0), 0);
        EXPECT_EQ(h->state.world.belay_device_friction, c.friction);
    }
    corvane_world_destroy(h);
}

TEST(WorldHandle, SlotsStopAtInt32Max) {
    using corvane::capi::next_slot;
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(next_slot(0), 0);
    EXPECT_EQ(next_slot(kMax - 1), std::int32_t(kMax - 1));
    EXPECT_EQ(next_slot(kMax), std::numeric_limits<std::int32_t>::max());
    EXPECT_FALSE(next_slot(kMax + 1).has_value());
    EXPECT_FALSE(next_slot(std::numeric_limits<std::uint64_t>::max()).has_value());
}

TEST(WorldHandle, NewWorldIsLiveAndEmpty) {
    corvane_world* h = corvane_world_create(9.81);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->mark, corvane_world::kLive);
    EXPECT_TRUE(h->state.handle_registry.empty());
    EXPECT_EQ(h->state.world.gravity.y(), -9.81f);
    corvane_world_destroy(h);
}

}  // namespace
