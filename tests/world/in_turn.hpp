#pragma once
// The plainest pace of a run of world steps (world/step_runs.hpp), for the
// tests that run one on this thread: every step in turn, until one is
// refused.
#include <cstdint>

namespace corvane::world::test {

struct InTurn {
    template <class Unit>
    void operator()(std::uint64_t n, Unit&& unit) const {
        for (std::uint64_t i = 0; i < n; ++i) {
            if (!unit()) return;
        }
    }
};

}  // namespace corvane::world::test
