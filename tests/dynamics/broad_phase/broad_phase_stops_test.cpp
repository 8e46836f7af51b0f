// Broken invariants of the broad phase stop the step with their own message.
// Most cannot arise from the update itself; each case corrupts one record by
// hand and runs the operation that must notice.
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"

#include "dynamics/broad_phase/sap_fixtures.hpp"
#include "geometry/expect_stop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace corvane::dynamics {
namespace {

using testing::cube;

// A broad phase holding one collider (proxy id 0) and the region of its cell
// (proxy id 1) in one layer of depth 0.
struct OneCollider {
    BroadPhaseMultiSap bp;
    std::uint32_t collider = kNoProxy;
    std::vector<BroadPhasePairEvent> events;

    OneCollider() {
        bool created = false;
        bp.set_collider_box({0, 0}, collider, cube({0.5f, 0.5f, 0.5f}, 0.05f), false, created);
    }
    SapLayer& layer() { return bp.layers[0]; }
    void pool_region(std::size_t waiting, std::size_t sub_proper) {
        auto region = SapRegion::create(cube({0, 0, 0}, 1));
        region->to_insert.assign(waiting, 0);
        region->sub_proper_count = sub_proper;
        bp.region_pool.push_back(std::move(region));
    }
};

TEST(BroadPhaseStops, EachBrokenInvariantWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void(OneCollider&)> run;
        const char* message;
    };
    const Case cases[] = {
        {"a collider proxy registered as a finer region",
         [](OneCollider& s) { s.layer().add_smaller_region(s.collider, s.bp.proxies, s.bp.region_pool); },
         "Invalid proxy type."},
        {"a collider proxy in a layer's region map",
         [](OneCollider& s) {
             s.layer().regions.insert({7, 7, 7}, s.collider);
             s.layer().remove_smaller_regions(s.bp.proxies);
         },
         "Should be a region proxy."},
        {"a reported pair of a proxy with itself",
         [](OneCollider& s) {
             s.bp.reported_pairs.insert(s.collider, s.collider, true);
             s.bp.update_layers(s.events);
         },
         "Unable to index the same element twice."},
        {"a reported pair naming a proxy beyond the table",
         [](OneCollider& s) {
             s.bp.reported_pairs.insert(s.collider, 1000, true);
             s.bp.update_layers(s.events);
         },
         "Index out of bounds."},
        {"a pooled region with proxies still waiting",
         [](OneCollider& s) {
             s.pool_region(1, 0);
             s.layer().ensure_region({3, 0, 0}, s.bp.proxies, s.bp.region_pool);
         },
         "assertion failed: old.to_insert.is_empty()"},
        {"a pooled region still counting a sub-proper proxy",
         [](OneCollider& s) {
             s.pool_region(0, 1);
             s.layer().ensure_region({3, 0, 0}, s.bp.proxies, s.bp.region_pool);
         },
         "assertion `left == right` failed\n  left: 1\n right: 0"},
        {"a present bit beyond the set",
         [](OneCollider& s) { s.bp.proxies.region(1).present.insert(4096); },
         "index out of bounds: the len is 1 but the index is 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneCollider s;
        EXPECT_STOPS_WITH(c.run(s), c.message);
    }
}

// Layers are inserted coarsest last until all 255 ids are taken.
TEST(BroadPhaseStops, ALayerBeyondTheLastIdStops) {
    BroadPhaseMultiSap bp;
    for (int depth = -128; depth < 127; ++depth) bp.layer_for_depth(static_cast<std::int8_t>(depth));
    EXPECT_EQ(bp.layers.size(), 255u);
    EXPECT_EQ(bp.layer_for_depth(126), 254);
    EXPECT_STOPS_WITH(bp.layer_for_depth(127), "Not yet implemented.");
}

}  // namespace
}  // namespace corvane::dynamics
