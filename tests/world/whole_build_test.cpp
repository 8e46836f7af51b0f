// A builder that runs out of memory part of the way changes nothing: every
// allocation of a build is made to fail in turn, and the world must then be
// as it was (refused for memory) or as a build that met no failure left it
// (the failure met where the build could finish all the same), and step on
// exactly as the matching twin.
#include "failing_allocation.hpp"
#include "world/world.hpp"
#include "world_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using test::allocations_of;
using test::FailingAllocation;
using test::once_stride;
using test::world_state;

constexpr double kDt = 1.0 / 240;
constexpr int kReplaySteps = 3;
// Every allocation fails in turn, once (once_stride); every fifth stays
// failed.
constexpr std::int64_t kExhaustedStride = 5;

// A rope of six links hanging from a bolt it is clipped to, a climber under
// it and a ledge below; stepped a few times or never (a builder's first call
// after a step copies the engine sets, later ones need not).
World furnished(bool stepped) {
    World w(9.81);
    const auto links = w.add_rope({0, 3, 0}, {0, 1.75, 0}, 1.5, 0.065, 0.25, 50, 5).value();
    // Where links 0 and 1 meet.
    const RigidBodyHandle bolt = w.add_bolt({0, 2.875, 0}, 25).value();
    w.clip_rope_to_gear(1, bolt).value();
    w.add_climber(links.back(), 80).value();
    w.add_static_mesh({{-2, 0.32, -2}, {2, 0.32, -2}, {2, 0.32, 2}, {-2, 0.32, 2}}, 0.6).value();
    for (int i = 0; stepped && i < 2; ++i) w.step(kDt).value();
    return w;
}

// A builder call; the refusal it met, if any.
using Call = std::function<std::optional<Refusal>(World&)>;

template <class T>
std::optional<Refusal> refusal_of(const Outcome<T>& outcome) {
    if (outcome.ok()) return std::nullopt;
    return outcome.refusal();
}

struct BuildCase {
    const char* name;
    Call call;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

const std::vector<BuildCase>& build_cases() {
    static const std::vector<BuildCase> cases = {
        {"rope laid closed",
         [](World& w) { return refusal_of(w.add_rope({1, 3, 0}, {1, 1.75, 0}, 1.5, 0.065, 0.25, 50, 5)); }},
        {"rope laid open",
         [](World& w) { return refusal_of(w.add_rope({1, 3, 0}, {1, 1.5, 0}, 1.5, 0.065, 0.25, 50, 5)); }},
        {"bolt", [](World& w) { return refusal_of(w.add_bolt({0.5, 2, 0}, 25)); }},
        {"cam", [](World& w) { return refusal_of(w.add_cam({0.5, 2, 0}, 12, 0.5, {0, -1, 1})); }},
        {"climber", [](World& w) { return refusal_of(w.add_climber(w.rope_links[3], 70)); }},
        {"belayer", [](World& w) { return refusal_of(w.add_belayer({2, 1, 0}, 70, "grigri", true)); }},
        {"ledge",
         [](World& w) {
             return refusal_of(w.add_static_mesh({{3, 0, 0}, {4, 0, 0}, {4, 0, 1}, {3, 0, 1}, {3, 0, 2}}, 0.5));
         }},
        {"clip", [](World& w) { return refusal_of(w.clip_rope_to_gear(0, w.gear[0].body)); }},
        {"edge contacts", [](World& w) { return refusal_of(w.set_rope_edge_contacts({{0, 2.5, 0, 0.5}})); }},
        {"pendulum rope", [](World& w) { return refusal_of(w.start_pendulum_fall({1.5, 2, 0}, {0, 3, 0}, 1)); }},
    };
    return cases;
}

// The state after each of a few steps.
std::vector<std::string> replay(World& w) {
    std::vector<std::string> states;
    for (int i = 0; i < kReplaySteps; ++i) {
        EXPECT_TRUE(w.step(kDt).ok());
        states.push_back(world_state(w));
    }
    return states;
}

class WholeBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(WholeBuild, RunningOutOfMemoryAnywhereLeavesTheWorldAsItWasOrBuiltWhole) {
    const Call& call = GetParam().call;
    int finished_on_the_copy = 0;
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "after steps" : "never stepped");
        World without = furnished(stepped);
        const std::vector<std::string> replay_without = replay(without);
        World with = furnished(stepped);
        ASSERT_FALSE(call(with).has_value());
        const std::string built = world_state(with);
        const std::vector<std::string> replay_with = replay(with);

        World probe = furnished(stepped);
        const std::int64_t count = allocations_of([&] { ASSERT_FALSE(call(probe).has_value()); });
        ASSERT_GT(count, 0);

        int refused = 0;
        for (const bool stays_exhausted : {false, true}) {
            for (std::int64_t k = 0; k < count; k += stays_exhausted ? kExhaustedStride : once_stride(count)) {
                SCOPED_TRACE(::testing::Message() << "allocation " << k << (stays_exhausted ? ", stays short" : ""));
                World w = furnished(stepped);
                const std::string before = world_state(w);
                std::optional<Refusal> refusal;
                bool escaped = false;
                try {
                    const FailingAllocation failing(k, stays_exhausted);
                    refusal = call(w);
                } catch (const std::bad_alloc&) {
                    // Memory too short for the refusal's text, which is made
                    // before anything changes: the world is as it was.
                    escaped = true;
                }
                if (refusal || escaped) {
                    ++refused;
                    if (refusal) {
                        EXPECT_EQ(refusal->kind, Refusal::Kind::OutOfMemory);
                        // A rope's refusal goes on to say what fits now.
                        EXPECT_NE(refusal->message.find(": the world is unchanged"), std::string::npos) << refusal->message;
                    }
                    ASSERT_TRUE(world_state(w) == before);
                    ASSERT_TRUE(replay(w) == replay_without);
                } else {
                    ++finished_on_the_copy;
                    ASSERT_TRUE(world_state(w) == built);
                    ASSERT_TRUE(replay(w) == replay_with);
                }
            }
        }
        EXPECT_GT(refused, 0);
    }
    // Failures met on the copy are refused; those met on the world (which
    // may have room for everything a build adds) finish with the copy's sets.
    EXPECT_GT(finished_on_the_copy, 0);
}

INSTANTIATE_TEST_SUITE_P(Builders, WholeBuild, ::testing::ValuesIn(build_cases()),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) c = c == ' ' ? '_' : c;
                             return name;
                         });

}  // namespace
}  // namespace corvane::world
