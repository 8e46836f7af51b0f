/*
 * Tests for IslandManager: how wake_up changes a body's sleep state, sleep timer and place in the
 * active list, which handles it ignores, and how islands are read as slices of that list. Waking a
 * body appends it to active_dynamic_set once and stores its position as active_set_id. A strong
 * wake resets time_since_can_sleep to 0, while a weak one leaves it at 2.0.
 */
#include "dynamics/body/rigid_body_builder.hpp"
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::dynamics {
namespace {

using Handles = std::vector<RigidBodyHandle>;

RigidBody sleeping_dynamic() {
    RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
    builder.sleeping = true;
    return builder.build();
}

// Two sleeping dynamic bodies stored with their change words cleared, as
// after a step.
struct TwoSleepers {
    TwoSleepers() {
        a = bodies.insert(sleeping_dynamic());
        b = bodies.insert(sleeping_dynamic());
        // A freshly built sleeping body's change word has bit 0x04 set, and wake_up refuses such a
        // body. Clearing the change words makes both bodies wakeable and lets the test check that
        // waking leaves the word at 0.
        bodies.index_mut_internal(a).changes = 0;
        bodies.index_mut_internal(b).changes = 0;
    }
    RigidBodySet bodies;
    RigidBodyHandle a, b;
    IslandManager islands;
};

TEST(IslandManagerWakeUp, StrongRestartsTheTimerWeakKeepsItAndTheBodyIsListedOnce) {
    TwoSleepers t;
    auto& [bodies, a, b, islands] = t;
    islands.wake_up(bodies, a, false);
    EXPECT_FALSE(bodies[a].is_sleeping());
    EXPECT_EQ(bodies[a].activation.time_since_can_sleep, 2.0f);
    islands.wake_up(bodies, b, true);
    EXPECT_EQ(bodies[b].activation.time_since_can_sleep, 0.0f);
    // Waking does not mark the body as explicitly changed.
    EXPECT_EQ(bodies[a].changes, 0u);

    // a is already awake, so it is not appended a second time. The strong wake still resets the
    // 2.0 left by the weak wake to 0.
    islands.wake_up(bodies, a, true);
    islands.wake_up(bodies, b, true);
    EXPECT_EQ(islands.active_dynamic_set, (Handles{a, b}));
    EXPECT_EQ(bodies[a].ids.active_set_id, 0u);
    EXPECT_EQ(bodies[b].ids.active_set_id, 1u);
    EXPECT_EQ(bodies[a].activation.time_since_can_sleep, 0.0f);
}

TEST(IslandManagerWakeUp, LeavesAloneWhatItMayNotWake) {
    RigidBodySet bodies;
    RigidBody fixed = RigidBodyBuilder::fixed().build();
    fixed.activation.sleeping = true;
    const RigidBodyHandle f = bodies.insert(fixed);
    const RigidBodyHandle explicit_sleep = bodies.insert(sleeping_dynamic());  // change word 0xff: bit 0x04 set
    RigidBody disabled_body = sleeping_dynamic();
    disabled_body.enabled = false;
    const RigidBodyHandle disabled = bodies.insert(disabled_body);
    bodies.index_mut_internal(disabled).changes = 0;
    IslandManager islands;

    // {9, 0} is past the end of the set and {f.index, 1} has the wrong generation; both are
    // ignored without stopping.
    for (RigidBodyHandle h : {f, explicit_sleep, disabled, RigidBodyHandle{9, 0}, RigidBodyHandle{f.index, 1}}) {
        islands.wake_up(bodies, h, true);
    }
    EXPECT_TRUE(bodies[f].is_sleeping());
    EXPECT_TRUE(bodies[explicit_sleep].is_sleeping());
    EXPECT_EQ(bodies[explicit_sleep].activation.time_since_can_sleep, 2.0f);
    // A disabled body wakes but stays out of the active list.
    EXPECT_FALSE(bodies[disabled].is_sleeping());
    EXPECT_TRUE(islands.active_dynamic_set.empty());
}

TEST(IslandManagerWakeUp, AStaleActiveSetIdIsNotTakenForMembership) {
    TwoSleepers t;
    auto& [bodies, a, b, islands] = t;
    islands.active_dynamic_set = {a};
    // b claims position 0, which holds a: b is not listed yet.
    islands.wake_up(bodies, b, true);
    EXPECT_EQ(islands.active_dynamic_set, (Handles{a, b}));
    // b is appended after a at position 1, and its id is corrected from the stale 0.
    EXPECT_EQ(bodies[b].ids.active_set_id, 1u);
}

TEST(IslandManager, IslandsAreSlicesOfTheActiveList) {
    IslandManager islands;
    EXPECT_EQ(islands.num_islands(), 0u);
    const RigidBodyHandle a{0, 0}, b{1, 0}, c{2, 0};
    islands.active_dynamic_set = {a, b, c};
    // Offsets into active_dynamic_set: island 0 is [0, 1) = {a} and island 1 is [1, 3) = {b, c}.
    // num_islands is the offset count minus one, 3 - 1 = 2.
    islands.active_islands = {0, 1, 3};
    // One extra solver iteration count per island, indexed like the islands.
    islands.active_islands_additional_solver_iterations = {0, 2};
    EXPECT_EQ(islands.num_islands(), 2u);
    const auto second = islands.active_island(1);
    EXPECT_EQ(Handles(second.begin(), second.end()), (Handles{b, c}));
    EXPECT_EQ(islands.active_island_additional_solver_iterations(1), 2u);
    // Island 2 would read its end offset from active_islands[3], past the three offsets.
    EXPECT_STOPS_WITH(islands.active_island(2), "index out of bounds: the len is 3 but the index is 3");
    EXPECT_STOPS_WITH(islands.active_island_additional_solver_iterations(2),
                      "index out of bounds: the len is 2 but the index is 2");
}

}  // namespace
}  // namespace corvane::dynamics
