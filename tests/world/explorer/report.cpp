/*
 * Folds scene results into per-class and per-check counts and prints them as tables. Tally::add
 * files each result under its class, bumps one of passed, failed or refused, and updates each of
 * its checks' run and failed counts and largest figure; it keeps failed and refused results whole.
 * scenes() and failed() sum over the classes. print writes the counts table and then a
 * largest-figures table for the measured checks, both in explorer_classes() order. It ends with
 * the failures sorted by class and seed, each through failure_text with its rerun_command.
 */
#include "report.hpp"

#include "scene.hpp"

#include <algorithm>
#include <cinttypes>

namespace corvane::world::explore {
namespace {

// The checks whose figure is a measure worth a column of its own.
const std::vector<std::string> kMeasured{kInRock, kThrough, kEnergy, kBolt, kOrderBolt, kSpeed};

// Joins the texts of the first `most` results and then a line counting the rest. For example, 5
// results with most 2 give two texts and "... and 3 more"; with most 0 only that last line is
// written.
std::string order_of(const std::vector<SceneResult>& list, std::size_t most) {
    std::string out;
    std::size_t n = 0;
    for (const SceneResult& r : list) {
        if (n++ == most) {
            out += "  ... and " + std::to_string(list.size() - most) + " more\n";
            break;
        }
        out += failure_text(r);
    }
    return out;
}

}  // namespace

// The --size flag is left out for Size::Full.
std::string rerun_command(const SceneResult& r) {
    return "explorer --class " + r.cls + " --seed " + std::to_string(r.seed) +
           (r.size == Size::Full ? "" : " --size " + size_name(r.size));
}

std::string failure_text(const SceneResult& r) {
    std::string out =
        r.cls + " seed " + std::to_string(r.seed) + (r.size == Size::Full ? "" : " (" + size_name(r.size) + ")") + ":";
    for (const Check& c : r.checks) {
        if (c.passed) continue;
        char figure[96];
        std::snprintf(figure, sizeof figure, " [%s %.4g, limit %.4g] ", c.name.c_str(), c.figure, c.limit);
        out += figure + c.note + ";";
    }
    out += "\n    scene: " + r.about + "\n    again: " + rerun_command(r) + "\n";
    return out;
}

void Tally::add(const SceneResult& r) {
    ClassTally& t = by_class[r.cls];
    ++t.scenes;
    t.wall_s += r.wall_s;
    // A result that both failed and was refused is counted as failed only, so each scene adds to
    // exactly one of the three counts.
    if (r.failed()) {
        ++t.failed;
        failures.push_back(r);
    } else if (r.refused) {
        ++t.refused;
        refusals.push_back(r);
    } else {
        ++t.passed;
    }
    // Checks are tallied whatever the scene's outcome.
    for (const Check& c : r.checks) {
        CheckTally& k = t.checks[c.name];
        ++k.run;
        if (!c.passed) ++k.failed;
        // `any` lets the first figure set `worst` even when it is negative or zero.
        if (!k.any || c.figure > k.worst) {
            k.worst = c.figure;
            k.worst_seed = r.seed;
            k.any = true;
        }
    }
}

int Tally::scenes() const {
    int n = 0;
    for (const auto& [name, t] : by_class) n += t.scenes;
    return n;
}

int Tally::failed() const {
    int n = 0;
    for (const auto& [name, t] : by_class) n += t.failed;
    return n;
}

void Tally::print(std::FILE* out, std::size_t most_failures) const {
    // Classes in the table's order.
    std::vector<std::string> names;
    // Only classes that ran are listed, in the table's order. A class in by_class that is missing
    // from explorer_classes() is not printed.
    for (const ExplorerClass& c : explorer_classes()) {
        if (by_class.count(c.name)) names.push_back(c.name);
    }
    std::fprintf(out, "%-14s %6s %6s %6s %7s %7s", "class", "scenes", "passed", "failed", "refused", "s/scene");
    for (const std::string& c : check_names()) std::fprintf(out, " %10s", c.c_str());
    std::fprintf(out, "\n");
    ClassTally all;
    for (const std::string& name : names) {
        const ClassTally& t = by_class.at(name);
        // t.scenes is never zero here, since add creates a class's entry and increments its count
        // in the same call.
        std::fprintf(out, "%-14s %6d %6d %6d %7d %7.2f", name.c_str(), t.scenes, t.passed, t.failed, t.refused,
                     t.wall_s / t.scenes);
        all.scenes += t.scenes;
        all.wall_s += t.wall_s;
        all.passed += t.passed;
        all.failed += t.failed;
        all.refused += t.refused;
        for (const std::string& c : check_names()) {
            const auto k = t.checks.find(c);
            // A "-" means the class never ran that check.
            if (k == t.checks.end()) {
                std::fprintf(out, " %10s", "-");
                continue;
            }
            char cell[32];
            std::snprintf(cell, sizeof cell, "%d/%d", k->second.failed, k->second.run);
            std::fprintf(out, " %10s", cell);
            all.checks[c].run += k->second.run;
            all.checks[c].failed += k->second.failed;
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "%-14s %6d %6d %6d %7d %7.2f", "all", all.scenes, all.passed, all.failed, all.refused,
                 all.scenes > 0 ? all.wall_s / all.scenes : 0.0);
    for (const std::string& c : check_names()) {
        char cell[32];
        // operator[] makes a zero entry for a check that no class ran, which prints as 0/0.
        std::snprintf(cell, sizeof cell, "%d/%d", all.checks[c].failed, all.checks[c].run);
        std::fprintf(out, " %10s", cell);
    }
    std::fprintf(out,
                 "\n(each check: scenes failed / scenes it was checked in; s/scene: mean wall-clock seconds a scene "
                 "took, both arrangements)\n\nlargest figures (seed):\n");
    std::fprintf(out, "%-14s", "class");
    for (const std::string& c : kMeasured) std::fprintf(out, " %20s", c.c_str());
    std::fprintf(out, "\n");
    for (const std::string& name : names) {
        const ClassTally& t = by_class.at(name);
        std::fprintf(out, "%-14s", name.c_str());
        for (const std::string& c : kMeasured) {
            const auto k = t.checks.find(c);
            if (k == t.checks.end()) {
                std::fprintf(out, " %20s", "-");
                continue;
            }
            char cell[48];
            std::snprintf(cell, sizeof cell, "%.4g (%" PRIu64 ")", k->second.worst, k->second.worst_seed);
            std::fprintf(out, " %20s", cell);
        }
        std::fprintf(out, "\n");
    }
    // Failures are kept in the order they were added, so they are sorted on a copy.
    std::vector<SceneResult> sorted = failures;
    std::sort(sorted.begin(), sorted.end(), [](const SceneResult& a, const SceneResult& b) {
        return a.cls != b.cls ? a.cls < b.cls : a.seed < b.seed;
    });
    std::fprintf(out, "\n%zu failed scene(s):\n%s", sorted.size(), order_of(sorted, most_failures).c_str());
}

}  // namespace corvane::world::explore
