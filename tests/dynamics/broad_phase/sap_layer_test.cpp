/*
 * Drives BroadPhaseMultiSap layer by layer with boxes given directly, then checks the regions,
 * proxies and pairs left behind. LayerFixture feeds a collider's box through set_box, which
 * propagates new regions when the call creates something. step runs update_layers and then
 * complete_removals, and remove marks a proxy deleted, steps, and only then frees its id. The
 * tests cover how layers are created and linked by depth, with widths of 1, 5, 25 and 125 for
 * depths 0 to 3. They also cover regions made and removed as boxes cross cells, parent regions in
 * coarser layers, a layer inserted between two others, and a one-pass far move matching two
 * separate registrations.
 */
#include "dynamics/broad_phase/sap_layer.hpp"

#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/broad_phase/sap_fixtures.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvane::dynamics {
namespace {

using testing::cube;

// Layers driven through the update's stages with boxes given directly.
struct LayerFixture : ::testing::Test {
    // Owns the layers, the proxy table and the pool of spare regions.
    BroadPhaseMultiSap bp;
    // Maps collider index n to its proxy id; kNoProxy means the collider has no proxy.
    std::vector<std::uint32_t> proxy_index;
    // Holds the pair events of the latest step only.
    std::vector<BroadPhasePairEvent> events;

    // Collider n (a handle of index n) gets `box`.
    void set_box(std::uint32_t n, const geometry::Aabb& box) {
        // New slots start as kNoProxy, so colliders never given a box read as absent.
        if (proxy_index.size() <= n) proxy_index.resize(n + 1, kNoProxy);
        bool created = false;
        // When the call reports something created, its new regions are registered in coarser
        // layers before the next step.
        bp.set_collider_box({n, 0}, proxy_index[n], box, false, created);
        if (created) bp.propagate_new_regions();
    }
    void step() {
        events.clear();
        // Layers are updated before removals complete, so deleted proxies have left every region's
        // axes when they are finished.
        bp.update_layers(events);
        bp.complete_removals();
    }
    void remove(std::uint32_t n) {
        // The id is read first because the slot is cleared to kNoProxy at the end.
        const std::uint32_t id = proxy_index[n];
        // The proxy is marked in its own layer and a step is run before the id goes back to the
        // free list.
        bp.layers[bp.proxies[id].layer_id].mark_proxy_deleted(id, bp.proxies);
        step();
        bp.proxies.remove(id);
        proxy_index[n] = kNoProxy;
    }
    SapLayer& layer_of_depth(std::int8_t depth) {
        for (SapLayer& layer : bp.layers) {
            if (layer.depth == depth) return layer;
        }
        // Tests only ask for depths they have already populated.
        throw std::logic_error("no layer of that depth");
    }
    // Dereferences the lookup unchecked, so the region must exist.
    std::uint32_t region_at(std::int8_t depth, CellKey key) { return *layer_of_depth(depth).regions.find(key); }
    SapRegion& region(std::uint32_t id) { return bp.proxies.region(id); }
    bool holds_region_endpoints(std::uint32_t region_id) {
        for (const SapAxis& axis : region(region_id).axes) {
            for (const SapEndpoint& e : axis.endpoints()) {
                // Sentinels carry no proxy. Only region proxies count, which tells whether a
                // coarse region still holds a finer region's endpoints.
                if (!e.is_sentinel() && bp.proxies[e.proxy()].data.is_region()) return true;
            }
        }
        return false;
    }
};

// Layer indices follow the order of creation, and asking for depth 0 again returns the existing
// layer 1. The smaller and larger links follow depth instead: 1 (depth 0), then 2 (depth 1), then
// 0 (depth 2).
TEST_F(LayerFixture, LayersForDepthsTwoZeroOneAndThenThree) {
    EXPECT_EQ(bp.layer_for_depth(2), 0);
    EXPECT_EQ(bp.layer_for_depth(0), 1);
    EXPECT_EQ(bp.layer_for_depth(1), 2);
    EXPECT_EQ(bp.layer_for_depth(0), 1);
    EXPECT_EQ(bp.smallest_layer, 1);
    EXPECT_EQ(bp.largest_layer, 0);
    EXPECT_EQ(bp.layers[0].region_width, 25);
    EXPECT_EQ(bp.layers[1].region_width, 1);
    EXPECT_EQ(bp.layers[2].region_width, 5);
    EXPECT_EQ(bp.layers[1].smaller_layer, std::nullopt);
    EXPECT_EQ(bp.layers[1].larger_layer, 2);
    EXPECT_EQ(bp.layers[2].smaller_layer, 1);
    EXPECT_EQ(bp.layers[2].larger_layer, 0);
    EXPECT_EQ(bp.layers[0].smaller_layer, 2);
    EXPECT_EQ(bp.layers[0].larger_layer, std::nullopt);

    // A new deepest depth is appended as index 3 and linked after layer 0 as the largest layer.
    EXPECT_EQ(bp.layer_for_depth(3), 3);
    EXPECT_EQ(bp.largest_layer, 3);
    EXPECT_EQ(bp.layers[0].larger_layer, 3);
    EXPECT_EQ(bp.layers[3].smaller_layer, 0);
    EXPECT_EQ(bp.layers[3].larger_layer, std::nullopt);
    EXPECT_EQ(bp.layers[3].region_width, 125);
}

TEST(LayerDepth, PointSizedAndVastBoxesTakeTheEndsOfTheRange) {
    // A point-sized box takes the lowest int8 depth, and a box at the coordinate limit takes the
    // highest.
    EXPECT_EQ(layer_depth_of(cube({1, 2, 3}, 0)), -128);
    EXPECT_EQ(layer_depth_of(cube({0, 0, 0}, kCoordinateLimit)), 127);
}

TEST_F(LayerFixture, ABoxLeavingOneOfItsTwoCellsLeavesThatRegionWhichIsRemovedAndPooled) {
    // Spans x from 0.95 to 1.05, so it touches cells 0 and 1.
    set_box(0, cube({1, 0.5f, 0.5f}, 0.05f));  // cells x = 0 and 1 of the 1 m grid
    step();
    const std::uint32_t left = region_at(0, {0, 0, 0});
    const std::uint32_t right = region_at(0, {1, 0, 0});
    EXPECT_TRUE(region(left).present.contains(proxy_index[0]));
    EXPECT_TRUE(region(right).present.contains(proxy_index[0]));

    // The box now spans 1.15 to 1.25, so cell 0 is left; its region is flagged at once, before any
    // step.
    set_box(0, cube({1.2f, 0.5f, 0.5f}, 0.05f));
    EXPECT_EQ(region(left).update_count, 1);
    step();
    // The emptied region's proxy id heads the free list, its box is marked deleted and the region
    // object goes to the pool. Cell 1 keeps the collider as its one proper member.
    EXPECT_FALSE(layer_of_depth(0).regions.find({0, 0, 0}));
    EXPECT_EQ(bp.proxies.first_free, left);
    EXPECT_TRUE(is_deleted(bp.proxies[left].aabb()));
    EXPECT_EQ(bp.region_pool.size(), 1u);
    EXPECT_EQ(region(right).sub_proper_count, 1u);
}

TEST_F(LayerFixture, DeletingAProxyFlagsTheRegionsItCoveredAndCreatesNone) {
    // A second collider gives the layer a region at cell 5 as well.
    set_box(0, cube({0.5f, 0.5f, 0.5f}, 0.05f));
    set_box(1, cube({5.5f, 0.5f, 0.5f}, 0.05f));
    step();
    step();
    const std::uint32_t id = proxy_index[0];
    // Stretched over cells of which only the first has a region.
    bp.proxies.set_box(id, geometry::Aabb{{0.4f, 0.4f, 0.4f}, {3.5f, 0.6f, 0.6f}});
    const std::size_t regions = layer_of_depth(0).regions.size();
    layer_of_depth(0).mark_proxy_deleted(id, bp.proxies);
    EXPECT_EQ(layer_of_depth(0).regions.size(), regions);
    EXPECT_TRUE(is_deleted(bp.proxies[id].aabb()));
    EXPECT_EQ(region(region_at(0, {0, 0, 0})).update_count, 1);
    EXPECT_EQ(region(region_at(0, {5, 0, 0})).update_count, 0);
}

TEST_F(LayerFixture, RemovingARegionCleansAndRemovesItsParentInTheSameStep) {
    // A half extent of 0.25 gives depth 1, whose cells are 5 wide, and the centre at x 102.5 lies
    // in cell 20. The depth-1 region at cell 0 therefore exists only as the parent of the fine
    // region.
    set_box(0, cube({102.5f, 2.5f, 2.5f}, 0.25f));  // depth 1: the coarser layer
    set_box(1, cube({0.5f, 0.5f, 0.5f}, 0.05f));  // depth 0
    step();
    const std::uint32_t fine = region_at(0, {0, 0, 0});
    const std::uint32_t parent = region_at(1, {0, 0, 0});
    EXPECT_EQ(region(parent).subregions, std::vector<std::uint32_t>{fine});
    EXPECT_EQ(region(fine).parent_slot, 0u);

    // Registering it again changes nothing.
    layer_of_depth(1).add_smaller_region(fine, bp.proxies, bp.region_pool);
    EXPECT_EQ(region(parent).subregions.size(), 1u);
    EXPECT_TRUE(region(parent).to_insert.empty());
    EXPECT_EQ(region(parent).sub_proper_count, 1u);

    // Emptying the fine region also empties its parent, and both go to the pool in the same step.
    // The parent's proxy data still marks a region but no longer holds one.
    remove(1);
    EXPECT_TRUE(layer_of_depth(0).regions.empty());
    EXPECT_FALSE(layer_of_depth(1).regions.find({0, 0, 0}));
    EXPECT_EQ(layer_of_depth(1).regions.size(), 1u);
    EXPECT_EQ(bp.region_pool.size(), 2u);
    EXPECT_TRUE(bp.proxies[parent].data.is_region());
    EXPECT_FALSE(bp.proxies[parent].data.region);
}

TEST_F(LayerFixture, ALayerInsertedBetweenTakesOverTheFinerRegions) {
    // A half extent of 1 gives depth 2, with 25-wide cells. The two boxes overlap, so exactly one
    // pair is added.
    set_box(0, cube({0.5f, 0.5f, 0.5f}, 1));      // depth 2
    set_box(1, cube({0.5f, 0.5f, 0.5f}, 0.05f));  // depth 0
    step();
    ASSERT_EQ(events.size(), 1u);
    const std::uint32_t fine = region_at(0, {0, 0, 0});
    const std::uint32_t coarse = region_at(2, {0, 0, 0});
    EXPECT_EQ(region(coarse).subregions, std::vector<std::uint32_t>{fine});
    // Two proper members: the coarse collider itself and the fine region.
    EXPECT_EQ(region(coarse).sub_proper_count, 2u);

    // Creating depth 1 moves the fine region under the new middle region at once. The fine
    // region's endpoints leave the coarse region's axes, and its count drops to 1.
    bp.layer_for_depth(1);  // between the two
    EXPECT_TRUE(region(coarse).subregions.empty());
    EXPECT_FALSE(holds_region_endpoints(coarse));
    EXPECT_EQ(region(coarse).sub_proper_count, 1u);
    const std::uint32_t middle = region_at(1, {0, 0, 0});
    EXPECT_EQ(region(middle).subregions, std::vector<std::uint32_t>{fine});
    EXPECT_EQ(region(fine).parent_slot, 0u);

    // The middle region joins the coarse one, and the pair found before stays
    // without a second report.
    bp.propagate_new_regions();
    step();
    // The middle region is merged into the coarse region without the existing pair being reported
    // again.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(region(coarse).subregions, std::vector<std::uint32_t>{middle});
    EXPECT_TRUE(holds_region_endpoints(coarse));
}

// A far move registered in one pass over both cell ranges leaves every region
// of the layer as registering the new box alone and then the old box with the
// new one as actual box does.
TEST(SapLayerRegistration, AFarMoveInOnePassMatchesTheTwoRegistrations) {
    // A fixed seed keeps the trials reproducible.
    std::mt19937 rng(5);
    std::uniform_real_distribution<Real> place(0, 4), half(0.01f, 0.8f), shift(-1.5f, 1.5f);
    for (int trial = 0; trial < 300; ++trial) {
        const geometry::Aabb old = geometry::Aabb::from_half_extents(
            {place(rng), place(rng), place(rng)}, {half(rng), half(rng), half(rng)});
        // Every third trial moves the box with zero y shift.
        const Vector3 by(shift(rng), trial % 3 == 0 ? 0 : shift(rng), shift(rng));
        const geometry::Aabb moved{old.mins + by, old.maxs + by};

        // Run 0 uses register_moved_collider. Run 1 registers the new box alone, then the old box
        // with the new one passed as its actual box.
        BroadPhaseMultiSap runs[2];
        for (int r = 0; r < 2; ++r) {
            BroadPhaseMultiSap& bp = runs[r];
            SapLayer& layer = bp.layers.emplace_back(SapLayer::create(0, 0));
            // Another collider keeps some of the regions the moving one leaves.
            const geometry::Aabb other_box = cube({2, 2, 2}, 1.2f);
            const std::uint32_t other = testing::add_collider(bp.proxies, other_box);
            const std::uint32_t id = testing::add_collider(bp.proxies, old);
            layer.register_collider(other, other_box, CellRange::of(other_box, 1), nullptr, bp.proxies,
                                    bp.region_pool);
            // Mostly present where the old box was; sometimes nowhere yet.
            if (trial % 4 != 0) {
                layer.register_collider(id, old, CellRange::of(old, 1), nullptr, bp.proxies, bp.region_pool);
            }
            std::vector<BroadPhasePairEvent> events;
            bp.update_layers(events);
            bp.complete_removals();

            bp.proxies.set_box(id, moved);
            const CellRange moved_cells = CellRange::of(moved, 1), old_cells = CellRange::of(old, 1);
            if (r == 0) {
                layer.register_moved_collider(id, moved, moved_cells, old, old_cells, bp.proxies, bp.region_pool);
            } else {
                layer.register_collider(id, moved, moved_cells, nullptr, bp.proxies, bp.region_pool);
                layer.register_collider(id, old, old_cells, &moved, bp.proxies, bp.region_pool);
            }
        }
        // Proxy 1 is the moving collider, the second one added. Both runs must agree on every
        // region's key, queue, counts and membership.
        ASSERT_EQ(runs[0].layers[0].regions.ordered(), runs[1].layers[0].regions.ordered()) << trial;
        ASSERT_EQ(runs[0].layers[0].new_regions, runs[1].layers[0].new_regions) << trial;
        for (const auto& [key, region_id] : runs[0].layers[0].regions.ordered()) {
            const SapRegion& a = runs[0].proxies.region(region_id);
            const SapRegion& b = runs[1].proxies.region(region_id);
            EXPECT_EQ(a.to_insert, b.to_insert) << trial;
            EXPECT_EQ(a.update_count, b.update_count) << trial;
            EXPECT_EQ(a.sub_proper_count, b.sub_proper_count) << trial;
            EXPECT_EQ(a.present.contains(1), b.present.contains(1)) << trial;
        }
    }
}

}  // namespace
}  // namespace corvane::dynamics
