#pragma once
// One size class of the broad phase: the regions of a grid of cubic cells of
// width 5^depth, holding the collider proxies of that class, the colliders of
// coarser classes pushed down where they overlap, and the regions of the next
// finer layer.
#include "dynamics/broad_phase/cell_key.hpp"
#include "dynamics/broad_phase/region_map.hpp"
#include "dynamics/broad_phase/reported_pairs.hpp"
#include "dynamics/broad_phase/sap_proxy.hpp"
#include "dynamics/broad_phase/sap_region.hpp"
#include "geometry/bounding_volume/aabb.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::dynamics {

// Records of removed regions, reused for new ones.
using RegionPool = std::vector<std::unique_ptr<SapRegion>>;

struct SapLayer {
    // Cells whose regions may have lost their last sub-proper proxy.
    std::vector<CellKey> removal_candidates;
    // Cells whose regions the next update visits, in any order: every region
    // whose visit may change anything (see `update_regions`). Added through
    // `queue_visit`, a region's cell once until its visit.
    std::vector<CellKey> to_visit;
    // The regions of the map whose cells are in `to_visit`.
    std::size_t queued_regions = 0;
    // The cells an update visits, reused from update to update.
    std::vector<CellKey> visiting;
    // Region proxies created since they were last registered in the coarser layer.
    std::vector<std::uint32_t> new_regions;
    RegionMap regions;
    Real region_width = 0;
    std::optional<std::uint8_t> smaller_layer;
    std::optional<std::uint8_t> larger_layer;
    std::int8_t depth = 0;
    std::uint8_t layer_id = 0;

    // An empty, unlinked layer; width min(5^depth, F32_MAX / 4).
    static SapLayer create(std::uint8_t id, std::int8_t depth);

    CellKey cell_of(const Vector3& point) const { return point_key(point, region_width); }

    // Has the next update visit `region`, the region of `key`.
    void queue_visit(const CellKey& key, SapRegion& region) {
        if (region.visit_queued) return;
        region.visit_queued = true;
        ++queued_regions;
        to_visit.push_back(key);
    }
    // Every region of the map is queued: nothing more can be added.
    bool every_region_queued() const { return queued_regions >= regions.size(); }

    // The region proxy of a cell, created (from the pool when it has one) when missing.
    std::uint32_t ensure_region(const CellKey& key, SapProxies& proxies, RegionPool& pool);

    // Queues collider `id` into every region of `cells` (those `box` covers)
    // that overlaps `box`; with `actual`, a region that overlaps `box` but not
    // `actual` is only flagged for update, so the proxy's endpoints leave it.
    void register_collider(std::uint32_t id, const geometry::Aabb& box, const CellRange& cells,
                           const geometry::Aabb* actual, SapProxies& proxies, RegionPool& pool);

    // A move too far for one box: `box` registered alone, then `old` with
    // `box` as the actual box, as two calls of `register_collider` would. A
    // cell the second pass would only queue the proxy into again gets the
    // update count of that second queuing in the first pass and is skipped.
    void register_moved_collider(std::uint32_t id, const geometry::Aabb& box, const CellRange& box_cells,
                                 const geometry::Aabb& old, const CellRange& old_cells, SapProxies& proxies,
                                 RegionPool& pool);

    // Registers region `id` of the next finer layer in the region of its centre.
    void add_smaller_region(std::uint32_t id, SapProxies& proxies, RegionPool& pool);

    // Sets the deleted marker on `id` and flags the existing regions its box covered.
    void mark_proxy_deleted(std::uint32_t id, SapProxies& proxies);

    // Stops counting `id` as sub-proper in this layer's regions before it moves
    // to a coarser layer.
    void on_proxy_promoted(std::uint32_t id, SapProxies& proxies);

    // Visits its regions in key order, as if it visited every one: a region
    // registered in a coarser one (every region but the coarsest layer's) is
    // flagged for update, as that region's visit does to the finer regions
    // below it, then updated; the pairs found go to `reported`. Only the
    // regions of `to_visit` are visited (every region with `all`): a region
    // whose visit may change anything is there, because it is flagged for
    // update, has proxies waiting, is new, may have lost its last sub-proper
    // proxy, or may hold a proxy whose box changed (`visit_regions_touching`).
    // Any other, re-sorted, would find every endpoint where it is.
    void update_regions(SapProxies& proxies, ReportedPairs& reported, bool all = false);

    // Queues the regions that meet `box`, faces touching included: those
    // that may hold the proxy whose box it was. Once every region is queued
    // the cells are not looked at. With `registered`, the cells of `box`,
    // whose regions meeting it the caller queues as it registers the proxy
    // there again, only the cells beyond them that a face of `box` touches
    // are looked at.
    void visit_regions_touching(const geometry::Aabb& box, SapProxies& proxies,
                                const CellRange* registered = nullptr);

    // Whether a face of `box`, whose cells are `cells`, touches a cell
    // beyond them: the first test of each of the walk's six widenings, all
    // made, none branched on. Mostly false, and then the walk over the
    // cells beyond them has nothing to look at.
    bool touches_beyond(const geometry::Aabb& box, const CellRange& cells) const {
        bool beyond = false;
        for (int d = 0; d < 3; ++d) {
            const std::int32_t lo = cells.start[d];
            const std::int32_t hi = cells.end[d];
            beyond |= (lo > -kCellLimit) & (Real(lo - 1) * region_width + region_width >= box.mins[d]);
            beyond |= (hi < kCellLimit) & (Real(hi + 1) * region_width <= box.maxs[d]);
        }
        return beyond;
    }

    // Removes the candidate regions left without a sub-proper proxy, flagging
    // their parents in `larger` for the same cleanup.
    void complete_removals(SapLayer* larger, SapProxies& proxies, RegionPool& pool);

    // Drops every region proxy of the finer layer from this layer's regions,
    // when a new layer is inserted between the two.
    void remove_smaller_regions(SapProxies& proxies);
};

}  // namespace corvane::dynamics
