// The figures of the world's memory rule hold what a stepped world really
// keeps, with room to spare: a change that makes a step keep more per link,
// per overlapping pair or per mesh triangle fails here before a rope the rule
// accepts could fail to step. And the search for the count a refusal names
// finds the largest count accepted.
#include "world/memory_budget.hpp"
#include "world/start_overlaps.hpp"
#include "world/world.hpp"
#include "world_test_support.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvane::world {
namespace {

using test::fan;

std::uint64_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// What a world furnished by `furnish` keeps over its build and two steps:
// heap bytes, and what the rule counted for it.
struct Kept {
    double bytes;
    MemoryNeed need;
};

Kept kept_by(const std::function<void(World&)>& furnish) {
    const std::uint64_t before = heap_in_use();
    Kept kept{};
    {
        World w(9.81);
        furnish(w);
        kept.need = w.unstepped;
        w.step(1.0 / 240).value();
        w.step(1.0 / 240).value();
        kept.bytes = static_cast<double>(heap_in_use() - before);
    }
    return kept;
}

void hang(World& w, const Point3& start, double link, std::uint64_t links, double spacing = 1.0) {
    const double drop = link * spacing * static_cast<double>(links - 1);
    w.add_rope(start, {start[0], start[1] - drop, start[2]}, link * static_cast<double>(links), 0.065, link, 50, 5)
        .value();
}

// What the figures keep beyond the heap measured here: the margin of 1.5 less
// what the address space adds to the heap (page and allocator rounding).
constexpr double kHeadroom = 1.25;

TEST(MemoryBudget, AStepKeepsWithinTheFigurePerLink) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    constexpr std::uint64_t kLinks = 10000;
    const Kept hanging = kept_by([](World& w) { hang(w, {0, 0, 0}, 0.25, kLinks); });
    ASSERT_EQ(hanging.need, MemoryNeed{.links = kLinks});
    const double per_link = hanging.bytes / kLinks;
    EXPECT_LE(per_link * kHeadroom, double(kLinkBytes)) << per_link << " bytes per link";
}

// Each scene twice: with its overlaps and laid apart, the same links and
// bodies. What the overlaps add to the heap stays within what the figures
// give the pairs and mesh triangles counted for them.
TEST(MemoryBudget, AStepKeepsWithinTheFiguresPerOverlappingPairAndMeshTriangle) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    struct Scene {
        std::string name;
        std::function<void(World&, bool)> furnish;
        // Least the scene must count, so that it weighs the figure it is for.
        MemoryNeed least;
    };
    const std::vector<Scene> scenes = {
        {"ropes laid together",
         [](World& w, bool together) {
             hang(w, {0, 0, 0}, 0.25, 5000);
             hang(w, {together ? 0.0 : 1.0, 0, 0}, 0.25, 5000);
         },
         {.pairs = 14900}},
        {"ropes of short links laid together",
         [](World& w, bool together) {
             hang(w, {0, 0, 0}, 0.01, 5000);
             hang(w, {together ? 0.0 : 1.0, 0, 0}, 0.01, 5000);
         },
         {.pairs = 24900}},
        // A rope's own pairs: short ropes each heaped on a point.
        {"heaps",
         [](World& w, bool heaped) {
             for (int i = 0; i < 100; ++i) hang(w, {double(i), 0, 0}, 0.25, 40, heaped ? 0.0 : 1.0);
         },
         {.pairs = 10000}},
        // Links lying over slivers of a mesh whose boxes reach under them,
        // most not touching them.
        {"a rope along a ledge of slivers",
         [](World& w, bool under) {
             std::vector<Point3> slivers = {{-1, under ? 0.0 : -5.0, -1}};
             for (int k = 0; k <= 100; ++k) slivers.push_back({-1 + 6.0 * k, under ? 0.0 : -5.0, 1});
             w.add_static_mesh(slivers, 0.6).value();
             w.add_rope({-2, 0.004, 0}, {497.75, 0.004, 0}, 500, 0.065, 0.25, 50, 5).value();
         },
         {.pairs = 1900, .mesh_parts = 90000}},
        // Links lying across the corner of fans, touching most triangles
        // under them.
        {"ropes across fans",
         [](World& w, bool under) {
             for (int c = 0; c < 200; ++c) {
                 w.add_static_mesh(fan({10.0 * c, under ? 0.0 : -5.0, 0}, 256), 0.6).value();
                 w.add_rope({10.0 * c + 0.9, 0.004, -0.125}, {10.0 * c + 0.9, 0.004, 0.125}, 0.5, 0.065, 0.25, 50, 5)
                     .value();
             }
         },
         {.pairs = 400, .mesh_parts = 80000}},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const Kept apart = kept_by([&](World& w) { s.furnish(w, false); });
        const Kept overlapping = kept_by([&](World& w) { s.furnish(w, true); });
        ASSERT_EQ(apart.need.links, overlapping.need.links);
        const MemoryNeed added{.pairs = overlapping.need.pairs - apart.need.pairs,
                               .mesh_parts = overlapping.need.mesh_parts - apart.need.mesh_parts};
        ASSERT_GE(added.pairs, s.least.pairs);
        ASSERT_GE(added.mesh_parts, s.least.mesh_parts);
        const double extra = overlapping.bytes - apart.bytes;
        EXPECT_LE(extra * kHeadroom, double(added.total_bytes()))
            << extra << " bytes for " << added.pairs << " pairs and " << added.mesh_parts << " mesh triangles";
    }
}

// The process's resident memory and its peak since the last reset, bytes.
struct Resident {
    std::uint64_t now = 0, peak = 0;
};

Resident resident() {
    std::ifstream status("/proc/self/status");
    Resident r;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) r.now = std::stoull(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) r.peak = std::stoull(line.substr(6)) * 1024;
    }
    return r;
}

bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// Ropes laid on a ledge side by side one after another, a step after each:
// every step finds more contacts than the last. What it takes for a while
// beyond what it keeps stays within the figure for the contacts solved
// before it.
TEST(MemoryBudget, AStepThatFindsMoreContactsTakesForAWhileWithinTheFigurePerContactItSolved) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    if (!reset_peak()) GTEST_SKIP() << "the peak of the resident memory cannot be reset here";
    World w(9.81);
    w.add_static_mesh({{-10, 0, -10}, {110, 0, -10}, {110, 0, 10}, {-10, 0, 10}}, 0.5).value();
    std::uint64_t weighed = 0;
    for (int rope = 0; rope < 9; ++rope) {
        SCOPED_TRACE(rope);
        const std::uint64_t contacts = solved_contacts(w.narrow_phase);
        // 1,000 links of 0.1 m resting on the ledge along x.
        const double z = 0.5 * rope;
        w.add_rope({0, 0.005, z}, {99.9, 0.005, z}, 100, 0.065, 0.1, 50, 5).value();
        ASSERT_TRUE(reset_peak());
        w.step(1.0 / 240).value();
        const Resident r = resident();
        if (contacts < 10000) continue;
        ++weighed;
        const double moved = static_cast<double>(r.peak - r.now);
        EXPECT_LE(moved * kHeadroom, double(MemoryNeed{.moved_contacts = contacts}.total_bytes()))
            << moved << " bytes for " << contacts << " contacts";
    }
    EXPECT_GE(weighed, 5u);
}

TEST(MemoryNeed, WeighsEachTermByItsFigureAndSaturates) {
    EXPECT_EQ((MemoryNeed{.links = 2, .pairs = 3, .mesh_parts = 5, .moved_contacts = 11, .bytes = 7}).total_bytes(),
              2 * kLinkBytes + 3 * kOverlapPairBytes + 5 * kMeshPartBytes + 11 * kMovedContactBytes + 7);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ((MemoryNeed{.links = kMax / 2}).total_bytes(), kMax);
    EXPECT_EQ((MemoryNeed{.pairs = 1, .bytes = kMax - 1}).total_bytes(), kMax);
    MemoryNeed sum{.links = kMax, .pairs = 1};
    sum += MemoryNeed{.links = 1, .pairs = 2};
    EXPECT_EQ(sum, (MemoryNeed{.links = kMax, .pairs = 3}));

    // Beside 3 links held, 17 more fit in the bytes of 20.
    EXPECT_EQ(most_that_fit(MemoryNeed{.links = 1}, MemoryNeed{.links = 3}, 20 * kLinkBytes + 1), 17u);
    EXPECT_EQ(most_that_fit(MemoryNeed{.links = 1}, MemoryNeed{.links = 30}, 20 * kLinkBytes), 0u);
    EXPECT_EQ(most_that_fit(MemoryNeed{.bytes = 100}, {}, 1050), 10u);
    EXPECT_TRUE(fits(MemoryNeed{.links = 20}, 20 * kLinkBytes));
    EXPECT_FALSE(fits(MemoryNeed{.links = 20, .bytes = 1}, 20 * kLinkBytes));
    EXPECT_EQ(named_count_budget(3200), 3100u);
}

// A count whose bytes grow with it, as a rope's do, and the weighings taken.
struct Weigher {
    std::function<std::uint64_t(std::uint64_t)> bytes;
    std::function<bool(std::uint64_t)> other_refusal = [](std::uint64_t) { return false; };
    std::uint64_t budget;
    std::vector<std::uint64_t> weighed;

    Weighed operator()(std::uint64_t c) {
        weighed.push_back(c);
        return {bytes(c) <= budget && !other_refusal(c), bytes(c)};
    }
};

TEST(LargestAccepted, FindsTheLargestCountAcceptedInFewWeighings) {
    struct Case {
        std::string name;
        std::function<std::uint64_t(std::uint64_t)> bytes;
        std::function<bool(std::uint64_t)> other_refusal;
        std::uint64_t budget, lo, hi;
        // Most weighings allowed: a few where the bytes grow evenly, twice
        // the halvings at worst.
        std::size_t most_weighings;
    };
    const auto linear = [](std::uint64_t c) { return 1000 * c + 17; };
    const auto none = [](std::uint64_t) { return false; };
    const std::vector<Case> cases = {
        {"even growth", linear, none, 1000 * 123456 + 17, 2, 10000000, 4},
        // Pairs that grow with the square of the count past some point.
        {"square growth", [](std::uint64_t c) { return 1000 * c + (c > 5000 ? (c - 5000) * (c - 5000) : 0); }, none,
         100000000, 2, 10000000, 48},
        // Refused for another reason from 46 on, whatever the bytes.
        {"refused past 45", linear, [](std::uint64_t c) { return c > 45; }, 1000000000, 2, 10000000, 48},
        {"only the lowest", linear, none, 2017, 2, 1000, 2},
        {"not even the lowest", linear, none, 2016, 2, 1000, 1},
        {"an empty range", linear, none, 1000000, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weigher weigh{c.bytes, c.other_refusal, c.budget, {}};
        const std::optional<std::uint64_t> found = largest_accepted(c.lo, c.hi, c.bytes(c.hi), c.budget, weigh);
        // Each case accepts the counts up to some count and refuses the rest.
        std::optional<std::uint64_t> largest;
        Weigher each{c.bytes, c.other_refusal, c.budget, {}};
        for (std::uint64_t n = c.hi; n > c.lo && !largest; --n) {
            if (each(n - 1).accepted) largest = n - 1;
        }
        EXPECT_EQ(found, largest);
        EXPECT_LE(weigh.weighed.size(), c.most_weighings);
        for (const std::uint64_t w : weigh.weighed) {
            EXPECT_GE(w, c.lo);
            EXPECT_LT(w, c.hi);
        }
    }
}

}  // namespace
}  // namespace corvane::world
