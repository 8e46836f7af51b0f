// The explorer of the rock users build: seeded scenes of every kind of rock
// with every kind of body on it (tests/world/explorer), each checked for
// what must hold, run in processes of their own several at once. Prints the
// counts per class and check and every failure with the command that runs
// it again. Every check is on for every class; the tests' table of known
// open classes does not apply here.
//
//   explorer [--class LIST] [--seeds FIRST-LAST | --seed N] [--size SIZE] [-j N]
//            [--call-limit S] [--scene-limit S] [--memory-gb G] [--here]
//            [--trace S] [--failures N] [--list]
//
// LIST is comma-separated: "all" (the default), a class (lip.toprope), a
// rock (lip: every body on it) or a body (toprope: every rock under it).
// One class and one seed (--seed) print every check of that scene.
#include "report.hpp"
#include "runner.hpp"
#include "scene.hpp"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace corvane::world::explore;

namespace {

void usage() {
    std::printf(
        "explorer [--class LIST] [--seeds FIRST-LAST | --seed N] [--size SIZE] [-j N] [--call-limit S]\n"
        "         [--scene-limit S] [--memory-gb G] [--here] [--trace S] [--failures N] [--list]\n"
        "  --class LIST     comma-separated classes, rocks or bodies (default all; --list shows them)\n"
        "  --seeds A-B      seeds A to B (default 1-100); --seed N one seed\n"
        "  --size SIZE      full (the default), small (the tests' scenes: coarser, shorter) or tiny (the\n"
        "                   sanitizer build's: smaller still, each run cut to 0.25 s); --small for small\n"
        "  -j N, -jN        scenes at once, each in a process of its own (default: half the cores)\n"
        "  --call-limit S   a call of the world running longer is a hang (default 60 s)\n"
        "  --scene-limit S  a scene's process is ended after this (default 1800 s)\n"
        "  --memory-gb G    each scene's address space (default 4; 0 for none)\n"
        "  --here           run in this process, one scene after another (for a debugger)\n"
        "  --trace S        --here, printing every S s of each run where the climber is, the bolt, the energy\n"
        "  --failures N     list at most N failures (default all)\n");
}

void print_scene(const SceneResult& r) {
    std::printf("%s seed %" PRIu64 " (%s): %s\n  %s\n", r.cls.c_str(), r.seed, size_name(r.size).c_str(),
                r.failed() ? "FAILED" : r.refused ? "refused" : "passed", r.about.c_str());
    if (r.refused) std::printf("  refused: %s\n", r.refusal.c_str());
    for (const Check& c : r.checks) {
        std::printf("  %-10s %s %.6g (limit %.4g) %s\n", c.name.c_str(), c.passed ? "pass" : "FAIL", c.figure, c.limit,
                    c.note.c_str());
    }
    std::printf("  %.2f s wall, first step %.4f s\n", r.wall_s, r.first_step_s);
}

}  // namespace

int main(int argc, char** argv) {
    std::string list = "all";
    std::uint64_t first = 1, last = 100;
    bool here = false;
    Size size = Size::Full;
    double trace_every_s = 0;
    int parallel = std::max(1, int(std::thread::hardware_concurrency()) / 2);
    std::size_t most_failures = std::size_t(-1);
    RunLimits limits;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--class") {
            list = value();
        } else if (a == "--seed") {
            first = last = std::strtoull(value().c_str(), nullptr, 10);
        } else if (a == "--seeds") {
            const std::string v = value();
            const std::size_t dash = v.find('-');
            first = std::strtoull(v.substr(0, dash).c_str(), nullptr, 10);
            last = dash == std::string::npos ? first : std::strtoull(v.substr(dash + 1).c_str(), nullptr, 10);
        } else if (a == "--small") {
            size = Size::Small;
        } else if (a == "--size") {
            const std::optional<Size> named = size_named(value());
            if (!named) {
                usage();
                return 2;
            }
            size = *named;
        } else if (a == "-j") {
            parallel = std::atoi(value().c_str());
        } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0) {
            parallel = std::atoi(a.c_str() + 2);
        } else if (a == "--call-limit") {
            limits.call_s = std::strtod(value().c_str(), nullptr);
        } else if (a == "--scene-limit") {
            limits.scene_s = std::strtod(value().c_str(), nullptr);
        } else if (a == "--memory-gb") {
            limits.memory_gb = std::strtod(value().c_str(), nullptr);
        } else if (a == "--here") {
            here = true;
        } else if (a == "--trace") {
            trace_every_s = std::strtod(value().c_str(), nullptr);
            here = true;
        } else if (a == "--failures") {
            most_failures = std::strtoull(value().c_str(), nullptr, 10);
        } else if (a == "--list") {
            for (const ExplorerClass& c : explorer_classes()) std::printf("%s\n", c.name.c_str());
            return 0;
        } else {
            usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    std::vector<std::string> unknown;
    const std::vector<std::string> classes = classes_named(list, &unknown);
    if (!unknown.empty() || classes.empty() || last < first) {
        for (const std::string& u : unknown) std::fprintf(stderr, "no class, rock or body named \"%s\"\n", u.c_str());
        usage();
        return 2;
    }
    std::vector<Job> jobs;
    for (const std::string& c : classes) {
        for (std::uint64_t s = first; s <= last; ++s) jobs.push_back(Job{c, s, size});
    }
    const bool one = jobs.size() == 1;
    const auto began = std::chrono::steady_clock::now();
    Tally tally;
    std::size_t done = 0;
    const auto take = [&](const SceneResult& r) {
        tally.add(r);
        ++done;
        if (one) {
            print_scene(r);
        } else if (r.failed()) {
            std::fprintf(stderr, "[%zu/%zu] %s", done, jobs.size(), failure_text(r).c_str());
        } else if (done % 100 == 0) {
            std::fprintf(stderr, "[%zu/%zu]\n", done, jobs.size());
        }
    };
    if (here) {
        for (const Job& j : jobs) take(run_here(j, limits, trace_every_s));
    } else {
        run_isolated(jobs, parallel, limits, take);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!one) {
        std::printf("explorer: %zu scenes (seeds %" PRIu64 "-%" PRIu64 "%s) in %.1f s wall, %d at once\n\n", jobs.size(),
                    first, last, (", " + size_name(size)).c_str(), wall, here ? 1 : parallel);
        tally.print(stdout, most_failures);
    }
    return tally.failed() == 0 ? 0 : 1;
}
