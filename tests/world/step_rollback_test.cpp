// A step that runs out of memory is taken back wherever it fails: every
// allocation of a step is made to fail in turn, and the world must then be as
// it was before the step, and step on from there exactly as a world that never
// met the failure.
#include "failing_allocation.hpp"
#include "world/world.hpp"
#include "world/world_fields.hpp"
#include "world_state.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::world {
namespace {

using test::allocations_of;
using test::FailingAllocation;
using test::once_stride;

std::string state(const World& w) { return test::world_state(w); }

// The names of the fields whose state differs between `now` and `was`.
std::string differing_fields(const std::vector<test::FieldState>& now, const std::vector<test::FieldState>& was) {
    std::string names;
    for (std::size_t i = 0; i < now.size() && i < was.size(); ++i) {
        if (now[i].bytes != was[i].bytes) names += std::string(names.empty() ? "" : ", ") + std::string(now[i].name);
    }
    return names;
}

// A rope of six links hanging from a bolt it is clipped to, laid at rest, a
// climber under it, a cam of no strength clipped lower down (it fails in the
// first steps) and a ledge the climber rests on.
World furnished() {
    World w(9.81);
    const auto links = w.add_rope({0, 3, 0}, {0, 1.75, 0}, 1.5, 0.065, 0.25, 50, 5).value();
    // Where links 0 and 1 meet, and on link 3.
    const RigidBodyHandle bolt = w.add_bolt({0, 2.875, 0}, 25).value();
    const RigidBodyHandle cam = w.add_cam({0.01, 2.2, 0}, 0, 0.5, {0, -1, 0}).value();
    w.clip_rope_to_gear(1, bolt).value();
    w.clip_rope_to_gear(3, cam).value();
    w.add_climber(links.back(), 80).value();
    w.add_static_mesh({{-2, 0.32, -2}, {2, 0.32, -2}, {2, 0.32, 2}, {-2, 0.32, 2}}, 0.6).value();
    return w;
}

constexpr double kDt = 1.0 / 240;
// Every allocation of a first step fails in turn, once (once_stride); every
// seventh stays failed.
constexpr std::int64_t kExhaustedStride = 7;
constexpr int kReplaySteps = 6;

// Runs `w.step` with allocation `k` failing, once or for good. Whether the
// step was taken; a step refused is refused for memory.
bool try_step_failing_at(World& w, std::int64_t k, bool stays_exhausted) {
    try {
        const FailingAllocation failing(k, stays_exhausted);
        const Outcome<> outcome = w.step(kDt);
        if (!outcome.ok()) {
            EXPECT_EQ(outcome.refusal().kind, Refusal::Kind::OutOfMemory);
        }
        return outcome.ok();
    } catch (const std::bad_alloc&) {
        // Memory that stays exhausted may not even leave room for the refusal.
        EXPECT_TRUE(stays_exhausted);
        return false;
    }
}

// Runs `w.step` with allocation `k` failing. A failure the step cannot get
// past leaves the world unchanged; one it can (a buffer asked for without
// throwing, whose lack only slows a sort) must not change what it computes.
// The meshes added before are joined first, as the step would: a join once
// made stays, whatever becomes of the step (a join that fails is tried on
// its own below). Whether the step was taken.
bool step_failing_at(World& w, std::int64_t k, bool stays_exhausted) {
    EXPECT_TRUE(w.join_terrain_meshes().ok());
    const std::vector<test::FieldState> before = test::field_states(w);
    const bool stepped = try_step_failing_at(w, k, stays_exhausted);
    if (!stepped) {
        EXPECT_EQ(differing_fields(test::field_states(w), before), "") << "allocation " << k;
    }
    return stepped;
}

// The states of `w` after each of kReplaySteps steps.
std::vector<std::string> states_stepping(World&& w) {
    std::vector<std::string> states;
    for (int i = 0; i < kReplaySteps; ++i) {
        w.step(kDt).value();
        states.push_back(state(w));
    }
    return states;
}

// `w`, which has taken `taken` of the steps of `expected` (none or one),
// takes the rest through the same states.
void expect_steps_through(World& w, int taken, const std::vector<std::string>& expected) {
    if (taken == 1) {
        ASSERT_TRUE(state(w) == expected[0]);
    }
    for (int i = taken; i < kReplaySteps; ++i) {
        ASSERT_TRUE(w.step(kDt).ok());
        ASSERT_TRUE(state(w) == expected[i]) << "step " << i;
    }
}

TEST(StepRollback, AFirstStepThatFailsAnywhereLeavesTheWorldAsBuiltAndReplaysExactly) {
    const std::vector<std::string> expected = states_stepping(furnished());
    World probe = furnished();
    const std::int64_t count = allocations_of([&] { probe.step(kDt).value(); });
    ASSERT_GT(count, 100);

    for (const bool stays_exhausted : {false, true}) {
        for (std::int64_t k = 0; k < count; k += stays_exhausted ? kExhaustedStride : once_stride(count)) {
            SCOPED_TRACE(k);
            World w = furnished();
            const int first = step_failing_at(w, k, stays_exhausted) ? 1 : 0;
            ASSERT_NO_FATAL_FAILURE(expect_steps_through(w, first, expected));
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
    const std::int64_t count = allocations_of([&] { probe.step(kDt).value(); });
    for (std::int64_t k = 0; k < count; k += 3) {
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

// `furnished`, stepped `steps` times, then given a ledge of 6 x 6 cells of
// 0.25 m beside the climber's ledge, each cell its own mesh: colliders
// that a step changes only while they are new.
World beside_many_meshes(int steps) {
    World w = furnished();
    for (int i = 0; i < steps; ++i) w.step(kDt).value();
    constexpr double kCell = 0.25;
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 6; ++k) {
            const double x = 2.5 + i * kCell;
            const double z = -0.75 + k * kCell;
            w.add_static_mesh({{x, 0.32, z}, {x, 0.32, z + kCell}, {x + kCell, 0.32, z + kCell}, {x + kCell, 0.32, z}},
                              0.6)
                .value();
        }
    }
    return w;
}

// A step copies only the colliders it may change: beside many meshes, just
// added or stepped with, a step that fails in turn at allocations all
// through it leaves the world as it was, and the world steps on from there
// exactly as one that never met the failure.
TEST(StepRollback, AStepBesideManyMeshesThatFailsIsTakenBackWhetherTheMeshesAreNewOrNot) {
    constexpr int kTrials = 40;
    for (const int before : {0, 3}) {
        SCOPED_TRACE(before);
        const std::vector<std::string> expected = states_stepping(beside_many_meshes(before));
        World probe = beside_many_meshes(before);
        const std::int64_t count = allocations_of([&] { probe.step(kDt).value(); });
        ASSERT_GT(count, 100);
        for (std::int64_t k = 0; k < count; k += count / kTrials) {
            SCOPED_TRACE(k);
            World w = beside_many_meshes(before);
            int first = step_failing_at(w, k, false) ? 1 : 0;
            // A second failure, after the first took the step back and
            // dropped the caches, in the step that rebuilds them.
            if (first == 0) first = step_failing_at(w, k / 2, false) ? 1 : 0;
            ASSERT_NO_FATAL_FAILURE(expect_steps_through(w, first, expected));
        }
    }
}

// The 36 cells beside the ledge are held joined from the step after they
// were added. A join that cannot have its memory, at any allocation, once
// or for good, refuses the step and leaves the world as it was (or, where
// the join gets past it, changes nothing it computes); the world then steps
// on exactly as one that never met the failure.
TEST(StepRollback, AJoinOfNewMeshesThatFailsRefusesTheStepAndLeavesTheWorldAsItWas) {
    for (const int before : {0, 3}) {
        SCOPED_TRACE(before);
        const std::vector<std::string> expected = states_stepping(beside_many_meshes(before));
        World probe = beside_many_meshes(before);
        ASSERT_TRUE(probe.terrain.joins_pending());
        const std::int64_t count = allocations_of([&] { probe.join_terrain_meshes().value(); });
        ASSERT_GT(count, 10);
        ASSERT_TRUE(probe.terrain.joins().joined(probe.terrain.surfaces().mesh_count() - 1));
        const std::vector<test::FieldState> joined = test::field_states(probe);
        for (const bool stays_exhausted : {false, true}) {
            for (std::int64_t k = 0; k < count; ++k) {
                SCOPED_TRACE(k);
                World w = beside_many_meshes(before);
                const std::vector<test::FieldState> built = test::field_states(w);
                const bool stepped = try_step_failing_at(w, k, stays_exhausted);
                // A buffer asked for without throwing only slows a sort; a
                // failure past the join leaves the join made.
                if (!stepped) {
                    EXPECT_EQ(differing_fields(test::field_states(w), w.terrain.joins_pending() ? built : joined), "");
                }
                ASSERT_NO_FATAL_FAILURE(expect_steps_through(w, stepped ? 1 : 0, expected));
            }
        }
    }
}

// A join refused for memory says what lets the next step through, after
// the words that callers match.
TEST(StepRollback, AJoinRefusedForMemorySaysWhatToDo) {
    World w = beside_many_meshes(0);
    std::optional<Outcome<>> refused;
    {
        const FailingAllocation failing(0, false);
        refused.emplace(w.step(kDt));
    }
    ASSERT_FALSE(refused->ok());
    const std::string& text = refused->refusal().message;
    const std::string_view head =
        "not enough memory to join the terrain's meshes before the step: the world is unchanged; ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("free some (drop other worlds or recorded frames) or raise its limit, then step again"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("fewer, larger meshes"), std::string::npos) << text;
    EXPECT_TRUE(w.terrain.joins_pending());
    EXPECT_TRUE(w.step(kDt).ok());
}

// The copy a step keeps is brought up to date where the last step may have
// changed the world's sets: after each step, with meshes added now and then
// and a piece failing, the copy matches the world again.
TEST(StepRollback, TheCopyOfTheSetsMatchesTheWorldAgainAfterEveryStep) {
    World w = beside_many_meshes(0);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        w.step(kDt).value();
        if (i % 20 == 10) {
            const double y = 0.05 * i;
            w.add_static_mesh({{-4, y, 3}, {-3, y, 3}, {-3, y, 4}, {-4, y, 4}}, 0.5).value();
        }
        w.rollback.match_sets(w);
        ASSERT_EQ(test::set_state(*w.rollback.copied_colliders()), test::set_state(w.colliders));
        ASSERT_EQ(test::set_state(*w.rollback.copied_bodies()), test::set_state(w.bodies));
        ASSERT_EQ(test::set_state(*w.rollback.copied_joints()), test::set_state(w.impulse_joints));
    }
    EXPECT_TRUE(w.gear[1].failed);
}

// The field table is World's members, one entry each, in declaration order:
// its count and types are checked where it is compiled, and here that each
// entry addresses the member at its place (two members of one type cannot
// swap entries unseen).
TEST(WorldFields, EachEntryNamesTheMemberInItsPlace) {
    World w(9.81);
    const auto members = world_members(w);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto expect_in_place = [&](const void* member, const void* entry, std::string_view name) {
            EXPECT_EQ(member, entry) << name;
        };
        (expect_in_place(&std::get<I>(members), &field_of(w, std::get<I>(kWorldFields)),
                         std::get<I>(kWorldFields).name),
         ...);
    }(std::make_index_sequence<std::tuple_size_v<WorldFields>>{});
}

// What the table says a step does not write, steps leave as they were, over
// half a second of the furnished world with edge contacts, the cam failing
// in it; what it says only a finished step writes, a step taken back in its
// middle leaves.
TEST(WorldFields, StepsWriteNoFieldTheTableCallsUnwritten) {
    World probe = furnished();
    probe.join_terrain_meshes().value();
    const std::int64_t count = allocations_of([&] { probe.step(kDt).value(); });
    World w = furnished();
    w.join_terrain_meshes().value();
    w.set_rope_edge_contacts({{0, 2.5, 0, 0.3}}).value();
    const auto unwritten = [](const World& world) {
        std::vector<test::FieldState> kept;
        for (test::FieldState& field : test::field_states(world)) {
            if (field.write == StepWrite::Unwritten) kept.push_back(std::move(field));
        }
        return kept;
    };
    const std::vector<test::FieldState> built = unwritten(w);
    ASSERT_FALSE(built.empty());
    ASSERT_GT(w.unstepped.links, 0u);

    bool refused = false;
    for (std::int64_t k = count / 2; !refused && k < count; ++k) {
        const test::FailingAllocation failing(k, false);
        refused = !w.step(kDt).ok();
    }
    ASSERT_TRUE(refused);
    EXPECT_GT(w.unstepped.links, 0u) << "a step taken back";
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(w.step(kDt).ok());
    ASSERT_TRUE(w.gear[1].failed);
    EXPECT_EQ(w.unstepped.links, 0u);
    EXPECT_EQ(differing_fields(unwritten(w), built), "");
}

}  // namespace
}  // namespace corvane::world
