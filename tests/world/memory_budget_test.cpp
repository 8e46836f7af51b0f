// The figures of the world's memory rule hold what a stepped rope really
// keeps, with room to spare: a change that makes a step keep more per link
// fails here before a rope the rule accepts could fail to step.
#include "world/memory_budget.hpp"
#include "world/world.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <limits>

namespace corvane::world {
namespace {

std::uint64_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Heap bytes per link of a rope of `links` links of 0.25 m hanging from the
// origin at `spacing` link lengths apart, over its build and two steps.
double bytes_per_link(std::uint64_t links, double spacing) {
    const std::uint64_t before = heap_in_use();
    double per_link = 0;
    {
        World w(9.81);
        const double drop = 0.25 * spacing * static_cast<double>(links - 1);
        w.add_rope({0, 0, 0}, {0, -drop, 0}, 0.25 * static_cast<double>(links), 0.065, 0.25, 50, 5).value();
        w.step(1.0 / 240).value();
        w.step(1.0 / 240).value();
        per_link = static_cast<double>(heap_in_use() - before) / static_cast<double>(links);
    }
    return per_link;
}

// What the figures keep beyond the heap measured here: the margin of 1.5 less
// what the address space adds to the heap (page and allocator rounding).
constexpr double kHeadroom = 1.25;

TEST(MemoryBudget, AStepKeepsWithinTheFiguresPerLinkAndPerOverlappingPair) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
#endif
    constexpr std::uint64_t kLinks = 10000;
    const double hanging = bytes_per_link(kLinks, 1.0);
    EXPECT_LE(hanging * kHeadroom, double(kLinkBytes)) << hanging << " bytes per link";
    // Half a link length apart, each link also overlaps the link two further.
    const double overlapping = bytes_per_link(kLinks, 0.5);
    const double pairs = double(start_overlap_pairs(kLinks, Vector3(0, -0.125f * (kLinks - 1), 0),
                                                    Vector3(0.006f, 0.131f, 0.006f)));
    ASSERT_GT(pairs, 0.9 * kLinks);
    const double per_pair = (overlapping - hanging) * kLinks / pairs;
    EXPECT_LE(per_pair * kHeadroom, double(kOverlapPairBytes)) << per_pair << " bytes per pair";
}

TEST(MemoryNeed, WeighsEachTermByItsFigureAndSaturates) {
    EXPECT_EQ((MemoryNeed{.links = 2, .pairs = 3, .bytes = 7}).total_bytes(),
              2 * kLinkBytes + 3 * kOverlapPairBytes + 7);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ((MemoryNeed{.links = kMax / 2}).total_bytes(), kMax);
    EXPECT_EQ((MemoryNeed{.pairs = 1, .bytes = kMax - 1}).total_bytes(), kMax);

    // Beside 3 links held, 17 more fit in the bytes of 20.
    EXPECT_EQ(most_that_fit(MemoryNeed{.links = 1}, MemoryNeed{.links = 3}, 20 * kLinkBytes + 1), 17u);
    EXPECT_EQ(most_that_fit(MemoryNeed{.links = 1}, MemoryNeed{.links = 30}, 20 * kLinkBytes), 0u);
    EXPECT_EQ(most_that_fit(MemoryNeed{.bytes = 100}, {}, 1050), 10u);
    EXPECT_TRUE(fits(MemoryNeed{.links = 20}, 20 * kLinkBytes));
    EXPECT_FALSE(fits(MemoryNeed{.links = 20, .bytes = 1}, 20 * kLinkBytes));
}

}  // namespace
}  // namespace corvane::world
