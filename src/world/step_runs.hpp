#pragma once
// A run of world steps, as both a recording and a pendulum fall make one:
// the steps follow one another, and a refused step ends the run with its
// refusal, the steps before it staying done. How the steps are paced is the
// caller's: the Python face runs them with the interpreter lock released and
// the signal handlers run between steps, which may end the run early.
#include "world/refusal.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::world {

// n steps, each `step()` returning an Outcome<>, paced by `pace(n, unit)`:
// the pace calls unit() up to n times, one after another, stopping at the
// first that returns false, and may end the run sooner, which ends it
// without a refusal.
template <class Step, class Pace>
Outcome<> run_steps(std::uint64_t n, Step&& step, Pace&& pace) {
    std::optional<Refusal> refused;
    std::forward<Pace>(pace)(n, [&] {
        Outcome<> stepped = step();
        if (stepped) return true;
        refused = stepped.refusal();
        return false;
    });
    if (refused) return std::move(*refused);
    return {};
}

}  // namespace corvane::world
