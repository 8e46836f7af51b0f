#pragma once
// Runs explorer scenes each in a process of its own, several at once: a
// scene that never ends, runs out of memory or ends its process (an abort,
// a crash) is then one failed scene, named by its seed, and the rest run
// on. Each process runs one world; the parent only counts.
#include "result.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane::world::explore {

struct Job {
    std::string cls;
    std::uint64_t seed = 0;
    Size size = Size::Full;
};

struct RunLimits {
    // A call of the world still running after this long is a hang, s.
    double call_s = 60;
    // A scene's process still running after this long is ended, s: a
    // backstop behind the call's limit.
    double scene_s = 1800;
    // Each scene's address space, GB (left unlimited under the address
    // sanitizer, which reserves far more than it uses); 0 for none.
    double memory_gb = 4;
};

// Runs `jobs` in child processes, at most `parallel` at once, handing each
// result to `done` as its process ends (not in the jobs' order).
void run_isolated(const std::vector<Job>& jobs, int parallel, const RunLimits& limits,
                  const std::function<void(const SceneResult&)>& done);

// Runs one job in this process; a hang prints what hung and ends the
// process.
SceneResult run_here(const Job& job, const RunLimits& limits, double trace_every_s = 0);

// Whether this build runs under the address sanitizer.
bool under_address_sanitizer();

}  // namespace corvane::world::explore
