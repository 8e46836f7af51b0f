/*
 * Tests record_steps, which runs a number of steps through a stepping callable and a pace and
 * keeps one frame of the world after each step; it also tests reserve_frames and step_dt. The
 * stepping callables here only advance the clock or set fields, so each frame can be checked
 * exactly against what the callable wrote. Refusals come before any step: a dt outside 1/480 s to
 * 1 s first, then a frame count too large for memory. A refusal from a step ends the run, and the
 * steps before it stay in the world.
 */
#include "world/frame_recording.hpp"

#include "world/frames.hpp"
#include "world/input_check.hpp"
#include "in_turn.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace corvane::world {
namespace {

// Each refusal of a dt, with the reason that fits the value refused.
constexpr const char* kDtNotANumber = "dt must be a number of seconds, from 1/480 s (0.0020833) to 1 s";
constexpr const char* kDtZero =
    "dt must be above 0: a step of 0 s advances nothing, and a step's forces are its impulses over dt; steps run "
    "from 1/480 s (0.0020833) to 1 s";
constexpr const char* kDtNegative =
    "dt must be above 0: the world does not step back in time; steps run from 1/480 s (0.0020833) to 1 s";
constexpr const char* kDtTooShort =
    "dt must be at least 1/480 s (0.0020833): a step is cut into solver substeps of about 1/6720 s, to which the "
    "rope's joints are tuned, and a shorter step would cut shorter ones, which change how stiff the rope is (a "
    "hanging rope of 0.1 m links stretched 13 % at dt 1e-5 s against 2.2 % at 1/480 s)";
constexpr const char* kDtTooLong =
    "dt must be at most 1 s: a step runs all its solver substeps (about 6720 per second of dt) in one call that "
    "Ctrl-C cannot stop before its end, and gives its forces only as means over all of it; take a longer time as "
    "several steps (step_n)";

// What a step does to the clock; the engine's part is left out.
void advance_clock(World& w, double dt) { w.total_time_s += dt; }

// Two steps of 0.25 s from a clock at 0 give frames stamped 250 and 500 ms. With no rope, gear or
// climber the lists are empty and the climber reads as the origin, and the JSON fixes each
// number's decimals.
TEST(RecordSteps, AnEmptyWorldWritesItsClockAndEmptyLists) {
    World w(9.81);
    const SimFrameData data = record_steps(w, 2, 0.25, advance_clock, test::InTurn{}).value();
    EXPECT_EQ(to_json(data),
              "{\"dt_s\":0.250000,\"total_s\":0.5000,\"frames\":["
              "{\"t\":250.000,\"anchor_kn\":0.0000,\"climber\":[0,0,0],\"rope\":[],\"gear\":[]},"
              "{\"t\":500.000,\"anchor_kn\":0.0000,\"climber\":[0,0,0],\"rope\":[],\"gear\":[]}]}");
}

// The stepping lambda stands in for the engine and changes the world by a known amount on each
// call, so frame k must show exactly the state after step k+1.
TEST(RecordSteps, EachFrameHoldsTheWorldAfterItsStep) {
    World w(9.81);
    const auto links = w.add_rope({0, 10, 0}, {0, 9, 0}, 1.5, 0.065, 0.5, 50, 5).value();
    const RigidBodyHandle bolt = w.add_bolt({0, 9.5, 0}, 25).value();
    w.add_bolt({1, 9.5, 0}, 25).value();
    w.clip_rope_to_gear(1, bolt).value();
    w.add_climber(links.back(), 80).value();
    int steps = 0;
    const auto step = [&](World& world, double dt) {
        ++steps;
        advance_clock(world, dt);
        // Link 1 starts at y = 9.5 (links at 10, 9.5 and 9 for 1.5 m of 0.5 m links), so the frame
        // after step 2 reads 9.25.
        world.bodies.get_mut(links[1])->pos.position.translation.y() -= 0.125f;
        test::set_impulse_on(world, bolt, Vector3(0, -0.5f * Real(steps), 0));
        world.bodies.get_mut(*world.climber)->velocity.linear = Vector3(0.25f, Real(-steps), 0);
        world.anchor_force_kn = 0.5 * steps;
        world.last_failures.clear();
        // Failures are cleared on each call and set only on the second, so only frame 1 carries
        // one, stamped from the clock at 0.25 s as 250 ms.
        if (steps == 2) world.last_failures = {FailureEvent{1, world.total_time_s * 1000, 3.5, 2.5}};
    };
    const SimFrameData data = record_steps(w, 3, 0.125, step, test::InTurn{}).value();
    EXPECT_EQ(steps, 3);
    ASSERT_EQ(data.frames.size(), 3u);
    EXPECT_EQ(data.dt_seconds, 0.125);
    EXPECT_EQ(data.total_time_seconds, 0.375);
    for (std::size_t k = 0; k < 3; ++k) {
        const SimFrame& f = data.frames[k];
        const double after = double(k + 1);
        EXPECT_EQ(f.timestamp_ms, 125.0 * after);
        ASSERT_EQ(f.rope_positions.size(), 3u);
        EXPECT_EQ(f.rope_positions[1][1], double(9.5f - 0.125f * Real(after)));
        // The climber only has his velocity set and no step integrates it, so his position is the
        // same in every frame.
        EXPECT_EQ(f.climber_position, (Point3{0, double(9.0f + (-0.5f - 0.4f)), 0}));
        EXPECT_EQ(f.climber_velocity, (Point3{0.25, -after, 0}));
        EXPECT_EQ(f.anchor_force_kn, 0.5 * after);
        // What the clip at the first bolt carried over dt; the second has none.
        ASSERT_EQ(f.per_gear_forces.size(), 2u);
        // The gear force is the clip's impulse over w.params.dt, in kN, worked in Real so the
        // rounding matches: after step 2, an impulse of 1.0 over that dt, divided by 1000.
        EXPECT_EQ(f.per_gear_forces[0], double((0.5f * Real(after)) / w.params.dt / 1000.0f));
        // EXPECT_EQ treats -0.0 as equal to 0.0, so the unclipped bolt passes with either sign of
        // zero.
        EXPECT_EQ(f.per_gear_forces[1], -0.0);
        EXPECT_EQ(f.failures.size(), k == 1 ? 1u : 0u);
    }
    EXPECT_EQ(data.frames[1].failures[0].timestamp_ms, 250.0);
}

TEST(RecordSteps, NoStepsNoFramesAndTheWorldUnchanged) {
    World w(9.81);
    const SimFrameData data = record_steps(w, 0, 0.25, [](World&, double) { FAIL() << "stepped"; }, test::InTurn{}).value();
    EXPECT_TRUE(data.frames.empty());
    EXPECT_EQ(data.total_time_seconds, 0.0);
    EXPECT_EQ(w.total_time_s, 0.0);
    EXPECT_EQ(to_json(data), "{\"dt_s\":0.250000,\"total_s\":0.0000,\"frames\":[]}");
}

TEST(RecordSteps, TotalTimeIsTheCountTimesDtNotTheClock) {
    World w(9.81);
    w.total_time_s = 7.0;
    // The clock starts at 7 s, so the last timestamp is 8000 ms while the total stays 240 × 1/240
    // s; EXPECT_NEAR allows for the rounding of 240 additions to the clock.
    const SimFrameData data = record_steps(w, 240, 1.0 / 240, advance_clock, test::InTurn{}).value();
    EXPECT_EQ(data.total_time_seconds, 240 * (1.0 / 240));
    EXPECT_NEAR(data.frames.back().timestamp_ms, 8000.0, 1e-9);
}

TEST(RecordSteps, ACountWhoseFramesCannotBeHadIsRefusedBeforeAnyStep) {
    World w(9.81);
    w.add_rope({0, 10, 0}, {0, 0, 0}, 10.0, 0.065, 0.01, 50, 5).value();
    const std::uint64_t limit = frame_limit(w);
    ASSERT_GT(limit, 0u);
    // Four times the limit: what the process can still allocate moves.
    for (const std::uint64_t n : {4 * limit, std::numeric_limits<std::uint64_t>::max()}) {
        // Both counts, the largest uint64 among them, are refused before the stepping lambda is
        // called, and the message names the limit found above.
        const auto refused = record_steps(w, n, 0.01, [](World&, double) { FAIL() << "stepped"; }, test::InTurn{});
        test::expect_refused_for_memory(refused, std::to_string(n) + " frames of this world cannot be recorded: at most ",
                                        " fit in memory", limit);
    }
    // A larger world fits fewer frames.
    w.add_rope({1, 10, 0}, {1, 0, 0}, 10.0, 0.065, 0.01, 50, 5).value();
    EXPECT_LT(frame_limit(w), limit);
}

TEST(RecordSteps, ADtOutOfRangeIsRefusedBeforeAnyStepAndBeforeTheFrameCount) {
    World w(9.81);
    const struct {
        double dt;
        const char* message;
    } cases[] = {{0.0, kDtZero}, {2.0, kDtTooLong}, {std::numeric_limits<double>::quiet_NaN(), kDtNotANumber}};
    for (const auto& c : cases) {
        for (const std::uint64_t n : {std::uint64_t(1), std::numeric_limits<std::uint64_t>::max()}) {
            // Even with the largest count the refusal is the dt's, so dt is checked before the
            // frame count.
            const auto refused = record_steps(w, n, c.dt, [](World&, double) { FAIL() << "stepped"; }, test::InTurn{});
            test::expect_refused(refused, Refusal::Kind::InvalidValue, c.message);
        }
    }
}

TEST(RecordSteps, ARefusedStepEndsTheRunWithItsRefusalTheStepsBeforeItDone) {
    World w(9.81);
    const Refusal refusal = out_of_memory("the step ran out of memory");
    int steps = 0;
    const auto step = [&](World& world, double dt) -> Outcome<> {
        // The third call fails before touching the clock, so two steps of 0.25 s leave it at 0.5
        // s, and the run returns the step's refusal unchanged.
        if (++steps == 3) return refusal;
        advance_clock(world, dt);
        return {};
    };
    const Outcome<SimFrameData> run = record_steps(w, 5, 0.25, step, test::InTurn{});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.refusal(), refusal);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(w.total_time_s, 0.5);
}

TEST(RecordSteps, APaceThatEndsTheRunEarlyLeavesTheFramesOfTheStepsDone) {
    World w(9.81);
    // A pace gets the step count and a unit of work that returns false to stop. This one runs at
    // most two units, so five requested steps give two frames.
    const auto two_at_most = [](std::uint64_t n, auto&& unit) {
        for (std::uint64_t i = 0; i < n && i < 2; ++i) {
            if (!unit()) return;
        }
    };
    const SimFrameData data = record_steps(w, 5, 0.25, advance_clock, two_at_most).value();
    ASSERT_EQ(data.frames.size(), 2u);
    EXPECT_EQ(data.frames.back().timestamp_ms, 500.0);
    EXPECT_EQ(w.total_time_s, 0.5);
}

TEST(ReserveFrames, TakesABoundedChunkUpFront) {
    World w(9.81);
    EXPECT_EQ(reserve_frames(w, 10, 0.01).value().frames.capacity(), 10u);
    // A large count reserves only kFrameReserveChunk up front; a smaller count reserves exactly
    // that many, and 0 reserves nothing.
    EXPECT_EQ(reserve_frames(w, 1'000'000, 0.01).value().frames.capacity(), kFrameReserveChunk);
    EXPECT_EQ(reserve_frames(w, 0, 0.01).value().frames.capacity(), 0u);
}

// Steps from 1/480 s to 1 s are taken. Each refusal says why its value is
// refused: not a number; not above 0; shorter than 1/480 s, which would cut
// the solver's substeps shorter than the rope is tuned to; longer than 1 s,
// one call too long to stop.
TEST(StepDt, OnlyADtFrom1Over480ToASecondIsTakenAndEachRefusalSaysWhy) {
    EXPECT_EQ(step_dt(1.0 / 240).value(), 1.0f / 240.0f);
    EXPECT_EQ(step_dt(1.0 / 480).value(), 1.0f / 480.0f);
    EXPECT_EQ(step_dt(1.0).value(), 1.0f);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // At the edges, -0.0 gets the zero message and -NaN the not-a-number one. The smallest
    // negative double counts as negative and the smallest positive one as too short, and the
    // doubles just below 1/480 s and just above 1 s are refused.
    const struct {
        double dt;
        const char* message;
    } refused[] = {
        {std::numeric_limits<double>::quiet_NaN(), kDtNotANumber},
        {-std::numeric_limits<double>::quiet_NaN(), kDtNotANumber},
        {0.0, kDtZero},
        {-0.0, kDtZero},
        {-1.0 / 240, kDtNegative},
        {-5e-324, kDtNegative},
        {-kInf, kDtNegative},
        {5e-324, kDtTooShort},
        {1e-50, kDtTooShort},
        {1e-5, kDtTooShort},
        {std::nextafter(1.0 / 480, 0.0), kDtTooShort},
        {std::nextafter(1.0, 2.0), kDtTooLong},
        {1.5, kDtTooLong},
        {kInf, kDtTooLong},
    };
    for (const auto& c : refused) {
        const Outcome<Real> out = step_dt(c.dt);
        ASSERT_FALSE(out.ok()) << c.dt;
        // The whole refusal must equal an InvalidValue with the message, so any change in wording
        // must be made in these constants too.
        EXPECT_EQ(out.refusal(), invalid_value(c.message)) << c.dt;
    }
}

}  // namespace
}  // namespace corvane::world
