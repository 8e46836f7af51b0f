#include "world/step_runs.hpp"

#include "in_turn.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace corvane::world {
namespace {

// Runs at most `most` units, as a pace that stops a run early does.
struct StopsAfter {
    std::uint64_t most;
    template <class Unit>
    void operator()(std::uint64_t n, Unit&& unit) const {
        for (std::uint64_t i = 0; i < n && i < most; ++i) {
            if (!unit()) return;
        }
    }
};

TEST(RunSteps, ARefusedStepEndsTheRunAndAnEarlyEndIsNoRefusal) {
    struct Case {
        const char* what;
        std::uint64_t n;
        // The step (from 1) that is refused; 0 for none.
        std::uint64_t refused_at;
        // How many units the pace runs at most; none for every one in turn.
        std::optional<std::uint64_t> paced_to;
        std::uint64_t steps_taken;
        bool ok;
    };
    const Case cases[] = {
        {"every step", 4, 0, std::nullopt, 4, true},
        {"no steps", 0, 0, std::nullopt, 0, true},
        {"refused third", 5, 3, std::nullopt, 3, false},
        {"refused last", 3, 3, std::nullopt, 3, false},
        {"pace ends after two", 5, 0, 2, 2, true},
        {"pace ends before the refused step", 5, 4, 2, 2, true},
        {"refused before the pace ends", 5, 2, 4, 2, false},
    };
    const Refusal refusal = out_of_memory("step refused");
    for (const Case& c : cases) {
        std::uint64_t taken = 0;
        const auto step = [&]() -> Outcome<> {
            ++taken;
            if (taken == c.refused_at) return refusal;
            return {};
        };
        const Outcome<> run =
            c.paced_to ? run_steps(c.n, step, StopsAfter{*c.paced_to}) : run_steps(c.n, step, test::InTurn{});
        EXPECT_EQ(taken, c.steps_taken) << c.what;
        ASSERT_EQ(run.ok(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(run.refusal(), refusal) << c.what;
        }
    }
}

}  // namespace
}  // namespace corvane::world
