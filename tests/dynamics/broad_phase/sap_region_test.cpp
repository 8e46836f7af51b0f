/*
 * Exercises one SapRegion in isolation, together with the PresentSet of its members and the
 * SapProxies free list. RegionFixture holds a region spanning -10 to 10 on every axis. insert adds
 * a collider proxy and queues it, as proper when its depth is 0 or less, and update runs the
 * region's update and drains the pairs it reported. The tests cover pair reports from batch
 * insertion and from moves, touching faces, proxies that leave the region, the assertions on
 * inverted or out-of-range boxes, a PresentSet compared against std::set under random churn, and
 * last-freed-first reuse of proxy ids.
 */
#include "dynamics/broad_phase/sap_region.hpp"

#include "dynamics/broad_phase/sap_fixtures.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace corvane::dynamics {
namespace {

using testing::add_collider;
using testing::box;
using testing::cube;

using Pair = std::pair<std::uint32_t, bool>;

// The pairs of one update, as (smaller id * 100 + larger id, began).
std::vector<Pair> drain(ReportedPairs& reported) {
    std::vector<Pair> out;
    // Pair (0, 1) becomes 1 and pair (2, 3) becomes 203, so this only works while ids stay below
    // 100.
    for (const auto& e : reported.sorted()) out.push_back({e.first * 100 + e.second, e.began});
    // Clearing means each call returns only the pairs of that one update.
    reported.clear();
    return out;
}

struct RegionFixture : ::testing::Test {
    SapProxies proxies;
    std::unique_ptr<SapRegion> region = SapRegion::create(box({-10, -10, -10}, {10, 10, 10}));
    ReportedPairs reported;

    std::vector<Pair> update(std::int8_t depth = 0) {
        region->update(proxies, depth, reported);
        return drain(reported);
    }
    std::uint32_t insert(const geometry::Aabb& b, std::int8_t depth = 0) {
        const std::uint32_t id = add_collider(proxies, b, depth);
        // Proxies of depth 0 or less are queued as proper and counted in sub_proper_count; proxies
        // from coarser depths are not.
        region->queue_proxy(id, depth <= 0);
        return id;
    }
    // Endpoint proxy ids of one axis, sentinels left out.
    std::vector<std::uint32_t> axis_ids(int d) const {
        std::vector<std::uint32_t> ids;
        // Each axis also holds sentinel endpoints at its ends, which are skipped here.
        for (const SapEndpoint& e : region->axes[d].endpoints()) {
            if (!e.is_sentinel()) ids.push_back(e.proxy());
        }
        return ids;
    }
};

TEST_F(RegionFixture, BatchInsertionReportsOverlapsAmongNewAndOldProxies) {
    const std::uint32_t a = insert(cube({0, 0, 0}, 1));
    const std::uint32_t b = insert(cube({1.5f, 0, 0}, 1));
    insert(cube({5, 0, 0}, 1));
    // a spans x from -1 to 1, b from 0.5 to 2.5, and the third box from 4 to 6. Axis 0 then orders
    // a start, b start, a end, b end, then the third box's two ends.
    EXPECT_EQ(update(), (std::vector<Pair>{{a * 100 + b, true}}));
    EXPECT_EQ(axis_ids(0), (std::vector<std::uint32_t>{0, 1, 0, 1, 2, 2}));

    // A later arrival overlapping an old box; touching faces on y count.
    const std::uint32_t c = insert(box({5.5f, 1, -1}, {6.5f, 2, 1}));
    EXPECT_EQ(update(), (std::vector<Pair>{{2 * 100 + c, true}}));
    EXPECT_EQ(region->update_count, 1);
}

// A new start equal to an old end lands after it on axis 0 and is not
// reported; the pair is found when the start next crosses that end.
TEST_F(RegionFixture, BatchInsertionMissesAStartEqualToAnOldEndUntilTheNextCrossing) {
    const std::uint32_t a = insert(cube({0, 0, 0}, 1));
    update();
    // b's start at 1 equals a's end at 1 on axis 0.
    const std::uint32_t b = insert(box({1, -1, -1}, {3, 1, 1}));
    EXPECT_TRUE(update().empty());

    // The start moves to 0.9 and crosses a's end, so the pair is added.
    proxies.set_box(b, box({0.9f, -1, -1}, {2.9f, 1, 1}));
    EXPECT_EQ(update(), (std::vector<Pair>{{a * 100 + b, true}}));
}

TEST_F(RegionFixture, TouchingFacesStayPairedUntilAGapOpens) {
    const std::uint32_t a = insert(cube({0, 0, 0}, 1));
    const std::uint32_t b = insert(cube({3.5f, 0, 0}, 1));
    update();
    const auto move_b = [&](Real x) {
        proxies.set_box(b, cube({x, 0, 0}, 1));
        // Flags the region for an update, as a layer would for a moved member.
        region->update_count = 1;
        return update();
    };
    // At 1.8, b spans 0.8 to 2.8 and overlaps a, which ends at 1. At 2 the faces touch with no
    // event, and at 2.1 a gap opens and the pair ends.
    EXPECT_EQ(move_b(1.8f), (std::vector<Pair>{{a * 100 + b, true}}));
    EXPECT_TRUE(move_b(2).empty());  // faces touch at x = 1
    EXPECT_EQ(move_b(2.1f), (std::vector<Pair>{{a * 100 + b, false}}));
}

TEST_F(RegionFixture, QueuingAPresentProxyAgainOnlyRaisesTheUpdateCount) {
    const std::uint32_t a = insert(cube({0, 0, 0}, 1));
    update();
    // The proxy is already present, so it is not queued again and keeps its single pair of
    // endpoints.
    region->queue_proxy(a, true);
    EXPECT_TRUE(region->to_insert.empty());
    EXPECT_EQ(region->update_count, 2);
    EXPECT_EQ(region->sub_proper_count, 1u);
    EXPECT_EQ(axis_ids(0).size(), 2u);
}

TEST_F(RegionFixture, AProxyThatLeavesLosesItsEndpointsAndOnlyASubProperOneItsCount) {
    const std::uint32_t own = insert(cube({0, 0, 0}, 1));
    // Depth 1 makes it not proper, so the count of 2 covers own and stays.
    const std::uint32_t pushed = insert(cube({2, 0, 0}, 1), 1);  // from a coarser layer
    const std::uint32_t stays = insert(cube({-2, 0, 0}, 1));
    update();
    EXPECT_EQ(region->sub_proper_count, 2u);

    // Leaving removes it from the present set but leaves the count alone, since it was never
    // proper.
    proxies.set_box(pushed, cube({0, 30, 0}, 1));  // wholly above on y
    region->update_count = 1;
    update();
    EXPECT_FALSE(region->present.contains(pushed));
    EXPECT_EQ(region->sub_proper_count, 2u);

    // A proper member leaving drops the count to 1, and only stays keeps its endpoints on each
    // axis.
    proxies.set_box(own, cube({-30, 0, 0}, 1));  // wholly below on x
    region->update_count = 1;
    update();
    EXPECT_FALSE(region->present.contains(own));
    EXPECT_EQ(region->sub_proper_count, 1u);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(axis_ids(d), (std::vector<std::uint32_t>{stays, stays}));
}

TEST_F(RegionFixture, AnInvertedBoxStops) {
    const std::uint32_t a = insert(cube({0, 0, 0}, 1));
    update();
    // Min x 1 exceeds max x 0.5.
    proxies.set_box(a, box({1, -1, -1}, {0.5f, 1, 1}));
    EXPECT_STOPS_WITH(update(), "assertion failed: a proxy's box is inverted");
}

// Random inserts, removals and clears against a std::set, over ids that
// collide on their home slots, through every growth of the table: after each
// change the set holds exactly the reference's ids, and nothing past its size.
TEST(PresentSet, HoldsWhatASetHoldsUnderChurn) {
    // A fixed seed keeps the churn reproducible.
    std::mt19937 rng(11);
    PresentSet present;
    std::set<std::size_t> reference;
    std::size_t size = 0, largest = 0;
    const auto expect_same = [&](int change) {
        // Probing 8 ids past the current range checks that ids beyond it read as absent.
        for (std::size_t id = 0; id < size + 8; ++id) {
            ASSERT_EQ(present.contains(id), reference.contains(id)) << "id " << id << " after change " << change;
        }
    };
    for (int change = 0; change < 3000; ++change) {
        // The ids run over a range that grows, as the proxy table does.
        if (change % 500 == 0) {
            size += 100;
            present.grow(size);
        }
        const std::size_t id = std::uniform_int_distribution<std::size_t>(0, size - 1)(rng);
        const int action = std::uniform_int_distribution<int>(0, 999)(rng);
        // About 55% inserts, 45% removals and 0.2% clears, so the set fills beyond 200 ids and the
        // growth is really exercised.
        if (action < 550) {
            present.insert(id);
            reference.insert(id);
        } else if (action < 998) {
            present.remove(id);
            reference.erase(id);
        } else {
            present.clear();
            reference.clear();
        }
        largest = std::max(largest, reference.size());
        expect_same(change);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(present.size(), size);
    EXPECT_GT(largest, 200u);
}

TEST(SapAxis, BatchInsertionOfABoxOutsideTheRegionStops) {
    SapProxies proxies;
    // above's min x 10.5 is past the axis maximum of 10 on axis 0, and below's max z -0.25 is
    // under the minimum of 0 on axis 2.
    const std::uint32_t above = add_collider(proxies, box({10.5f, 0, 0}, {11, 1, 1}));
    const std::uint32_t below = add_collider(proxies, box({0, 0, -3}, {1, 1, -0.25f}));
    SapAxis axis = SapAxis::create(0, 10);
    const std::array<std::uint32_t, 1> first{above}, second{below};
    EXPECT_STOPS_WITH(axis.batch_insert(0, first, proxies, nullptr),
                      "proxy.aabb.mins 10.5 (in Aabb { mins: [10.5, 0.0, 0.0], maxs: [11.0, 1.0, 1.0] }) "
                      "<= max_bound 10");
    EXPECT_STOPS_WITH(axis.batch_insert(2, second, proxies, nullptr),
                      "proxy.aabb.maxs -0.25 (in Aabb { mins: [0.0, 0.0, -3.0], maxs: [1.0, 1.0, -0.25] }) "
                      ">= min_bound 0");
    // An axis with min 1 above max 0 must stop.
    EXPECT_STOPS_WITH(SapAxis::create(1, 0), "assertion failed: min_bound <= max_bound");
}

TEST(SapProxies, FreedIdsAreReusedLastFreedFirst) {
    SapProxies proxies;
    for (int i = 0; i < 4; ++i) add_collider(proxies, cube({0, 0, 0}, 1));
    // Freeing 1 and then 3 leaves 3 at the head of the list, linked to 1. Ids are reused as 3,
    // then 1, then a fresh 4, which empties the list.
    proxies.remove(1);
    proxies.remove(3);
    EXPECT_EQ(proxies.first_free, 3u);
    EXPECT_EQ(proxies[3].next_free, 1u);
    EXPECT_EQ(add_collider(proxies, cube({0, 0, 0}, 1)), 3u);
    EXPECT_EQ(add_collider(proxies, cube({0, 0, 0}, 1)), 1u);
    EXPECT_EQ(add_collider(proxies, cube({0, 0, 0}, 1)), 4u);
    EXPECT_EQ(proxies.first_free, kNoProxy);
}

}  // namespace
}  // namespace corvane::dynamics
