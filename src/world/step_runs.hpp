#pragma once
// A run of world steps, as both a recording and a pendulum fall make one:
// the steps follow one another, and a refused step ends the run with its
// refusal, the steps before it staying done. How the steps are paced is the
// caller's: one after another on this thread (`InTurn`), or, on the Python
// face, with the interpreter lock released and the signal handlers run
// between steps, which may end the run early.
#include "world/refusal.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::world {

// Calls unit() up to n times, one after another, stopping at the first that
// returns false.
struct InTurn {
    template <class Unit>
    void operator()(std::uint64_t n, Unit&& unit) const {
        for (std::uint64_t i = 0; i < n; ++i) {
            if (!unit()) return;
        }
    }
};

// n steps, each `step()` returning an Outcome<>, paced by `pace(n, unit)`
// (as `InTurn` is). A pace that ends the run early ends it without a
// refusal.
template <class Step, class Pace = InTurn>
Outcome<> run_steps(std::uint64_t n, Step&& step, Pace&& pace = {}) {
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
