#include "dynamics/data/coarena.hpp"

#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace corvane::dynamics {
namespace {

using Entries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Entries entries_of(const Coarena<std::uint32_t>& table) {
    Entries out;
    for (const auto& e : table.entries()) out.emplace_back(e.generation, e.value);
    return out;
}

constexpr std::uint32_t kDefault = 77;

// One table taken through every operation in turn; each step states the
// whole table afterwards.
class CoarenaSequence : public ::testing::Test {
protected:
    Coarena<std::uint32_t> table;
};

TEST_F(CoarenaSequence, GapsEntriesAndGenerations) {
    EXPECT_EQ(table.get({0, 0}), nullptr);

    // Insert fills the gap with unowned zero entries.
    table.insert({2, 0}, 5);
    EXPECT_EQ(entries_of(table), (Entries{{kU32Max, 0}, {kU32Max, 0}, {0, 5}}));
    EXPECT_EQ(table.get({1, 0}), nullptr);
    EXPECT_EQ(table.get({2, 1}), nullptr);
    EXPECT_EQ(*table.get({2, 0}), 5u);

    // Ensure fills the gap with the caller's default and claims its slot.
    std::uint32_t& e5 = table.ensure_element_exists({5, 0}, kDefault);
    EXPECT_EQ(e5, kDefault);
    e5 = 8;
    EXPECT_EQ(entries_of(table), (Entries{{kU32Max, 0}, {kU32Max, 0}, {0, 5}, {kU32Max, kDefault},
                                          {kU32Max, kDefault}, {0, 8}}));

    // The same handle finds the stored value; another generation resets it.
    EXPECT_EQ(table.ensure_element_exists({5, 0}, kDefault), 8u);
    EXPECT_EQ(table.ensure_element_exists({5, 3}, kDefault), kDefault);
    EXPECT_EQ(table.entries()[5].generation, 3u);
    EXPECT_EQ(table.get({5, 0}), nullptr);

    // Pair entries: slot 2 keeps its value, slot 7 is new (gap at 6).
    auto [a, b] = table.pair_entries({2, 0}, {7, 0}, kDefault);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, kDefault);
    a = 1;
    b = 2;
    EXPECT_EQ(table.len(), 8u);
    EXPECT_EQ(entries_of(table)[6], (std::pair<std::uint32_t, std::uint32_t>{kU32Max, kDefault}));
    EXPECT_EQ(*table.get({2, 0}), 1u);
    EXPECT_EQ(*table.get({7, 0}), 2u);

    // Handles given in either order return their own entries first to last.
    auto [c, d] = table.pair_entries({7, 0}, {2, 1}, kDefault);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(d, kDefault);

    // Two handles of one slot would alias, whatever their generations.
    EXPECT_STOPS_WITH(table.pair_entries({3, 0}, {3, 1}, kDefault), "Cannot index the same object twice.");
    EXPECT_STOPS_WITH(table.pair_entries({9, 0}, {9, 0}, kDefault), "Cannot index the same object twice.");
    EXPECT_EQ(table.len(), 8u);
}

TEST_F(CoarenaSequence, RemoveGivesTheEntryBackToNoHandle) {
    table.insert({1, 0}, 5);
    EXPECT_EQ(table.remove({1, 1}, kDefault), std::nullopt);
    EXPECT_EQ(table.remove({4, 0}, kDefault), std::nullopt);
    EXPECT_EQ(table.remove({1, 0}, kDefault), 5u);
    EXPECT_EQ(entries_of(table), (Entries{{kU32Max, 0}, {kU32Max, kDefault}}));
    EXPECT_EQ(table.get({1, 0}), nullptr);
    EXPECT_EQ(table.remove({1, 0}, kDefault), std::nullopt);
}

}  // namespace
}  // namespace corvane::dynamics
