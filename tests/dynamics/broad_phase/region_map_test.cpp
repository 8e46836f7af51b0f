#include "dynamics/broad_phase/region_map.hpp"
#include "dynamics/broad_phase/reported_pairs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::dynamics {
namespace {

std::vector<RegionMap::Entry> expected_order(const std::map<CellKey, std::uint32_t>& reference) {
    return {reference.begin(), reference.end()};
}

// Regions come and go cell by cell as boxes cross cell borders, often in the
// cell they just left: the visit order must stay the key order of exactly the
// live regions, whatever the mix of inserts, erasures and replacements
// between two visits.
TEST(RegionMap, VisitsTheLiveRegionsInKeyOrderThroughChurn) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-2, 2);
    std::uniform_int_distribution<int> operation(0, 9);
    RegionMap map;
    std::map<CellKey, std::uint32_t> reference;
    std::uint32_t next_id = 0;
    for (int round = 0; round < 400; ++round) {
        const int changes = operation(random) % 6;
        for (int c = 0; c < changes; ++c) {
            const CellKey key{coordinate(random), coordinate(random), coordinate(random) % 2};
            const int op = operation(random);
            if (op < 5) {
                map.insert(key, next_id);
                reference[key] = next_id++;
            } else {
                map.erase(key);
                reference.erase(key);
            }
            // Lookups between visits see every change at once.
            const auto found = map.find(key);
            if (reference.contains(key)) {
                ASSERT_TRUE(found.has_value());
                EXPECT_EQ(*found, reference[key]);
            } else {
                EXPECT_FALSE(found.has_value());
            }
        }
        ASSERT_EQ(map.ordered(), expected_order(reference)) << "round " << round;
        ASSERT_EQ(map.size(), reference.size());
    }
}

TEST(RegionMap, ARegionRemovedAndCreatedAgainBetweenVisitsIsVisitedOnceWithItsNewId) {
    RegionMap map;
    map.insert({0, 0, 0}, 4);
    map.insert({1, 0, 0}, 5);
    ASSERT_EQ(map.ordered().size(), 2u);
    // Removed and recreated under the same id, and under another one.
    map.erase({0, 0, 0});
    map.insert({0, 0, 0}, 4);
    map.erase({1, 0, 0});
    map.insert({1, 0, 0}, 9);
    const std::vector<RegionMap::Entry> expected = {{{0, 0, 0}, 4}, {{1, 0, 0}, 9}};
    EXPECT_EQ(map.ordered(), expected);
    // Replaced in place, then erased for good.
    map.insert({0, 0, 0}, 7);
    map.erase({1, 0, 0});
    const std::vector<RegionMap::Entry> after = {{{0, 0, 0}, 7}};
    EXPECT_EQ(map.ordered(), after);
}

// The pair events of a layer follow the sorted pairs, each pair once with the
// value it was reported with last: for a handful of pairs and for many.
TEST(ReportedPairs, SortedKeepsEachPairOnceWithItsLatestValueInIdOrder) {
    for (const int count : {0, 1, 5, 32, 33, 200}) {
        std::mt19937 random(static_cast<std::uint32_t>(count));
        std::uniform_int_distribution<std::uint32_t> id(0, 9);
        ReportedPairs reported;
        std::map<std::pair<std::uint32_t, std::uint32_t>, bool> latest;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t a = id(random);
            const std::uint32_t b = id(random);
            const bool began = (random() & 1) != 0;
            reported.insert(a, b, began);
            latest[{std::min(a, b), std::max(a, b)}] = began;
        }
        std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>> got;
        for (const ReportedPairs::Entry& e : reported.sorted()) got.emplace_back(e.first, e.second, e.began);
        std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>> expected;
        for (const auto& [key, began] : latest) expected.emplace_back(key.first, key.second, began);
        EXPECT_EQ(got, expected) << count << " reports";
    }
}

}  // namespace
}  // namespace corvane::dynamics
