#pragma once
// The counts of a run of the explorer, class by class and check by check,
// and every failure with what reproduces it.
#include "result.hpp"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corvane::world::explore {

struct CheckTally {
    int run = 0, failed = 0;
    // The largest figure seen and its seed.
    double worst = 0;
    std::uint64_t worst_seed = 0;
    bool any = false;
};

struct ClassTally {
    int scenes = 0, passed = 0, failed = 0, refused = 0;
    // Wall-clock seconds the scenes took, summed: reported, never checked.
    double wall_s = 0;
    std::map<std::string, CheckTally> checks;
};

class Tally {
public:
    void add(const SceneResult& r);
    // The table of counts, the largest figures, and the failures (all of
    // them, or the first `most_failures` by class and seed).
    void print(std::FILE* out, std::size_t most_failures) const;
    int scenes() const;
    int failed() const;

    std::map<std::string, ClassTally> by_class;
    std::vector<SceneResult> failures;
    std::vector<SceneResult> refusals;
};

// The command that runs one scene again.
std::string rerun_command(const SceneResult& r);

// One failure's lines: which checks failed, with figure, limit and note.
std::string failure_text(const SceneResult& r);

}  // namespace corvane::world::explore
