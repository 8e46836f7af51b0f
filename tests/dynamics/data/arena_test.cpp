/*
 * Tests follow how Arena hands out slots. Inserts take free slots in index order, and the capacity
 * doubles once none is left. A capacity of zero is raised to one. Slots added by reserve go ahead
 * of older free slots. Lookups miss on free, out-of-range or wrong-generation handles. Iteration
 * visits only occupied slots, in index order, whatever the free-list order.
 */
#include "dynamics/data/arena.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::dynamics {
namespace {

// Trace: inserts 0 to 3 fill the four slots; the fifth insert doubles the capacity to 8, and the
// ninth doubles it to 16.
TEST(Arena, HandsOutSlotsInOrderAndDoublesWhenFull) {
    auto arena = Arena<int>::with_capacity(4);
    EXPECT_EQ(arena.capacity(), 4u);
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(arena.insert(i * 10), (ArenaIndex{std::uint32_t(i), 0}));
        capacities.push_back(arena.capacity());
    }
    const std::vector<std::size_t> expected{4, 4, 4, 4, 8, 8, 8, 8, 16};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(arena.len(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(arena[(ArenaIndex{i, 0})], int(i) * 10);
}

// The first insert fills the single slot; the second doubles the capacity to 2.
TEST(Arena, ZeroCapacityStillHasOneSlot) {
    auto arena = Arena<int>::with_capacity(0);
    EXPECT_EQ(arena.capacity(), 1u);
    EXPECT_EQ(arena.insert(1), (ArenaIndex{0, 0}));
    EXPECT_EQ(arena.insert(2), (ArenaIndex{1, 0}));
    EXPECT_EQ(arena.capacity(), 2u);
}

// After two inserts, slots 2 and 3 are free. reserve(3) grows the capacity from 4 to 7 and puts 4,
// 5, 6 at the head of the free list. Once all five are used the list is empty, so the next insert
// doubles 7 to 14 and takes slot 7.
TEST(Arena, ReservedSlotsComeBeforeOlderFreeSlots) {
    auto arena = Arena<int>::with_capacity(4);
    arena.insert(0);
    arena.insert(1);
    arena.reserve(3);  // slots 4, 5, 6 go ahead of the free slots 2 and 3
    EXPECT_EQ(arena.capacity(), 7u);
    std::vector<std::uint32_t> order;
    for (int i = 0; i < 5; ++i) order.push_back(arena.insert(i).index);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 5, 6, 2, 3}));
    EXPECT_FALSE(arena.free_list_head().has_value());
    EXPECT_EQ(arena.insert(9).index, 7u);
    EXPECT_EQ(arena.capacity(), 14u);
}

TEST(Arena, LookupsFindOnlyOccupiedSlotsOfTheirGeneration) {
    auto arena = Arena<std::string>::with_capacity(4);
    const ArenaIndex a = arena.insert("a");
    arena.insert("b");
    struct Case {
        const char* name;
        ArenaIndex handle;
    };
    // Each miss differs from the stored slot 0 in one way: a free slot, an index past the
    // capacity, the largest index, or a wrong generation.
    const Case misses[] = {
        {"free slot", {2, 0}},
        {"beyond the end", {4, 0}},
        {"far beyond the end", {kU32Max, 0}},
        {"other generation", {0, 1}},
    };
    for (const Case& c : misses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(arena.get(c.handle), nullptr);
        EXPECT_EQ(arena.get_mut(c.handle), nullptr);
        EXPECT_FALSE(arena.contains(c.handle));
        // Unlike get and get_mut, which return null, operator[] stops on a miss.
        EXPECT_STOPS_WITH(arena[c.handle], "No element at index");
    }
    ASSERT_NE(arena.get_mut(a), nullptr);
    *arena.get_mut(a) = "changed";
    EXPECT_EQ(arena[a], "changed");
}

// Slot 0 holds 10. reserve(2) grows the capacity to 4 and puts slots 2 and 3 ahead of slot 1, so
// 30 lands in slot 2. iter_mut still yields 0 then 2, and its values are references, so the +1
// stays: 11 + 31 = 42.
TEST(Arena, IteratesOccupiedSlotsInIndexOrder) {
    auto arena = Arena<int>::with_capacity(2);
    arena.insert(10);
    arena.reserve(2);  // slots 2, 3 now come before slot 1
    arena.insert(30);
    std::vector<std::pair<std::uint32_t, int>> seen;
    for (auto [handle, value] : arena.iter_mut()) {
        value += 1;
        seen.emplace_back(handle.index, value);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, int>>{{0, 11}, {2, 31}}));
    int sum = 0;
    for (auto [handle, value] : arena.iter()) sum += value;
    EXPECT_EQ(sum, 42);
}

}  // namespace
}  // namespace corvane::dynamics
