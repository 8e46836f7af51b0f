/*
 * Keeps one layer's grid of region proxies, each with its region record stored in the proxy table.
 * Colliders are queued into the regions they overlap, creating regions on demand from the pool,
 * and any change queues the affected regions through `queue_visit`. `update_regions` then moves
 * each queued record out of the table, updates it and puts it back, noting regions left with no
 * sub-proper proxy. `complete_removals` consumes those notes: it drops empty regions, unlinks them
 * from their parent in the coarser layer, flags that parent for the same cleanup and returns the
 * records to the pool.
 */
#include "dynamics/broad_phase/sap_layer.hpp"

#include "dynamics/broad_phase/boxes_meet.hpp"
#include "platform/failure.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane::dynamics {

namespace {

// f(key) for every cell of the range, x outermost, each axis ascending.
template <class F>
void for_each_cell(const CellRange& cells, F&& f) {
    // The counters are 64-bit so that an end equal to the int32 maximum still ends the loop; each
    // value is cast back to int32 for the key.
    for (std::int64_t i = cells.start.x; i <= cells.end.x; ++i) {
        for (std::int64_t j = cells.start.y; j <= cells.end.y; ++j) {
            for (std::int64_t k = cells.start.z; k <= cells.end.z; ++k) {
                f(CellKey{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j),
                          static_cast<std::int32_t>(k)});
            }
        }
    }
}

}  // namespace

SapLayer SapLayer::create(std::uint8_t id, std::int8_t depth) {
    SapLayer layer;
    layer.region_width = region_width_of(depth);
    layer.depth = depth;
    layer.layer_id = id;
    return layer;
}

std::uint32_t SapLayer::ensure_region(const CellKey& key, SapProxies& proxies, RegionPool& pool) {
    if (const auto existing = regions.find(key)) return *existing;

    const geometry::Aabb bounds = region_bounds(key, region_width);
    std::unique_ptr<SapRegion> region;
    if (!pool.empty()) {
        region = std::move(pool.back());
        pool.pop_back();
        // A pooled record is reused with the new cell's bounds rather than allocating a fresh one.
        region->recycle(bounds);
    } else {
        region = SapRegion::create(bounds);
    }
    region->key = key;
    // A new region is queued at once, so the next update visits it even if nothing is registered
    // in it.
    queue_visit(key, *region);
    SapProxy proxy;
    proxy.data = SapProxyData::of_region(std::move(region));
    proxy.layer_id = layer_id;
    proxy.layer_depth = depth;
    // The region proxy's box is exactly its cell's bounds, which lets `register_moved_collider`
    // test cells without a lookup.
    const std::uint32_t id = proxies.insert(std::move(proxy), bounds);
    new_regions.push_back(id);
    regions.insert(key, id);
    return id;
}

namespace {

// Queues collider `id` into the region of `key` when the region overlaps
// `box` and, when given, `actual`; a region overlapping `box` alone is only
// flagged for update. Returns the region proxy when the collider was queued.
std::uint32_t register_in_cell(SapLayer& layer, std::uint32_t id, const CellKey& key, const geometry::Aabb& box,
                               const geometry::Aabb* actual, SapProxies& proxies, RegionPool& pool) {
    // The region is created before the overlap test, so every cell of the range ends up with a
    // region even when the box misses it.
    const std::uint32_t region_id = layer.ensure_region(key, proxies, pool);
    SapRegion& region = proxies.region(region_id);
    const geometry::Aabb& region_box = proxies[region_id].aabb();
    if (!boxes_meet(region_box, box)) return kNoProxy;
    layer.queue_visit(key, region);
    if (actual == nullptr || boxes_meet(region_box, *actual)) {
        region.queue_proxy(id, true);
        return region_id;
    }
    // The region meets the old box but not the actual one: flagging it makes its next sort drop
    // the proxy's endpoints.
    region.raise_update_count();
    return kNoProxy;
}

}  // namespace

void SapLayer::register_collider(std::uint32_t id, const geometry::Aabb& box, const CellRange& cells,
                                 const geometry::Aabb* actual, SapProxies& proxies, RegionPool& pool) {
    for_each_cell(cells, [&](const CellKey& key) { register_in_cell(*this, id, key, box, actual, proxies, pool); });
}

void SapLayer::register_moved_collider(std::uint32_t id, const geometry::Aabb& box, const CellRange& box_cells,
                                       const geometry::Aabb& old, const CellRange& old_cells, SapProxies& proxies,
                                       RegionPool& pool) {
    for_each_cell(box_cells, [&](const CellKey& key) {
        const std::uint32_t queued = register_in_cell(*this, id, key, box, nullptr, proxies, pool);
        // The second pass would queue it again, now present.
        if (queued != kNoProxy && old_cells.contains(key) && boxes_meet(proxies[queued].aabb(), old)) {
            // Cells queued here that also meet `old` are skipped by the second pass, so this pass
            // gives them the count that a second queuing would have set.
            proxies.region(queued).update_count = 2;
        }
    });
    for_each_cell(old_cells, [&](const CellKey& key) {
        // A region's box is its cell's bounds: the cells queued above are
        // known without a lookup.
        if (box_cells.contains(key) && boxes_meet(region_bounds(key, region_width), box)) return;
        // A remaining old cell is queued if its region still meets `box`; otherwise it is only
        // flagged, so the proxy leaves it.
        register_in_cell(*this, id, key, old, &box, proxies, pool);
    });
}

void SapLayer::add_smaller_region(std::uint32_t id, SapProxies& proxies, RegionPool& pool) {
    if (id >= proxies.size()) return;
    SapRegion& region = proxies.region(id);
    const CellKey key = cell_of(proxies[id].aabb().center());

    // An already registered region is only checked: its parent must exist and hold it at
    // `parent_slot`, or the run stops.
    if (region.parent_slot != kNoProxy) {
        const auto parent_id = regions.find(key);
        if (!parent_id) fail("A registered region's parent is missing.");
        const std::uint32_t held = at(proxies.region(*parent_id).subregions, region.parent_slot);
        if (held != id) fail_unequal(held, id);
        return;
    }

    // The region records live on the heap: `region` survives the table's growth.
    SapRegion& parent = proxies.region(ensure_region(key, proxies, pool));
    parent.subregions.push_back(id);
    parent.queue_proxy(id, true);
    queue_visit(key, parent);
    // `parent_slot` is the region's index in the parent's `subregions`; `complete_removals` relies
    // on it for its swap-remove.
    region.parent_slot = static_cast<std::uint32_t>(parent.subregions.size() - 1);
}

void SapLayer::mark_proxy_deleted(std::uint32_t id, SapProxies& proxies) {
    // The box is read before the deleted marker replaces it, because the cells to flag come from
    // the old box.
    const geometry::Aabb box = proxies[id].aabb();
    proxies.set_box(id, deleted_box());
    // Only existing regions are flagged; no region is created for a deleted proxy.
    for_each_cell(CellRange::of(box, region_width), [&](const CellKey& key) {
        if (const auto region_id = regions.find(key)) {
            SapRegion& region = proxies.region(*region_id);
            region.raise_update_count();
            queue_visit(key, region);
        }
    });
}

void SapLayer::on_proxy_promoted(std::uint32_t id, SapProxies& proxies) {
    // Every region of the layer is scanned; one whose count drops to zero becomes a removal
    // candidate.
    regions.for_each([&](const CellKey& key, std::uint32_t region_id) {
        SapRegion& region = proxies.region(region_id);
        if (!region.present.contains(id)) return;
        --region.sub_proper_count;
        queue_visit(key, region);
        if (region.sub_proper_count == 0) removal_candidates.push_back(key);
    });
}

void SapLayer::update_regions(SapProxies& proxies, ReportedPairs& reported, bool all) {
    visiting.clear();
    if (all) {
        for (const auto& [key, region_id] : regions.ordered()) visiting.push_back(key);
    } else {
        std::swap(visiting, to_visit);
        std::sort(visiting.begin(), visiting.end());
        visiting.erase(std::unique(visiting.begin(), visiting.end()), visiting.end());
    }
    // Visits re-queue regions into the now empty `to_visit` for the next update; with `all`, the
    // old entries are dropped and their flags are cleared below.
    to_visit.clear();
    for (const CellKey& key : visiting) {
        const std::optional<std::uint32_t> region_id = regions.find(key);
        if (!region_id) continue;
        SapProxyData& data = proxies[*region_id].data;
        if (!data.is_region() || !data.region) continue;
        // The record is moved out of the table for the visit so that `update` gets the table and
        // the region as separate objects; it is put back at the end.
        std::unique_ptr<SapRegion> region = std::move(data.region);
        // The flag is cleared before the update so that the `queue_visit` below can queue the
        // region again.
        if (region->visit_queued) {
            region->visit_queued = false;
            --queued_regions;
        }

        // A coarser region's visit re-sorts the finer regions registered in
        // it: coarse boxes pushed down into them move with their own proxies.
        if (region->parent_slot != kNoProxy) region->raise_update_count();
        region->update(proxies, depth, reported);
        // Listed on every visit with a zero count; `complete_removals` checks it again.
        if (region->sub_proper_count == 0) removal_candidates.push_back(key);
        // Proxies merged in are sorted again at the next update.
        if (region->update_count > 0) queue_visit(key, *region);

        proxies.put_back(*region_id, std::move(region));
    }
}

void SapLayer::visit_regions_touching(const geometry::Aabb& box, SapProxies& proxies,
                                      const CellRange* registered) {
    if (every_region_queued()) return;
    const CellRange cells = registered ? *registered : CellRange::of(box, region_width);
    // A box that ends on a cell's face touches the cell beyond it too; the
    // faces are those of `region_bounds`.
    std::int64_t lo[3];
    std::int64_t hi[3];
    std::uint64_t count = 1;
    for (int d = 0; d < 3; ++d) {
        lo[d] = cells.start[d];
        hi[d] = cells.end[d];
        while (lo[d] > -kCellLimit && Real(lo[d] - 1) * region_width + region_width >= box.mins[d]) --lo[d];
        while (hi[d] < kCellLimit && Real(hi[d] + 1) * region_width <= box.maxs[d]) ++hi[d];
        count *= static_cast<std::uint64_t>(hi[d] - lo[d] + 1);
    }
    const auto meets = [&](const CellKey& key, std::uint32_t region_id) {
        // Cells of `registered` are left out because the caller queues their regions itself.
        if (registered && registered->contains(key)) return;
        if (boxes_meet(proxies[region_id].aabb(), box)) queue_visit(key, proxies.region(region_id));
    };
    // With `registered` and no widening on any axis there is no cell beyond to look at.
    if (registered && lo[0] == cells.start.x && lo[1] == cells.start.y && lo[2] == cells.start.z &&
        hi[0] == cells.end.x && hi[1] == cells.end.y && hi[2] == cells.end.z) {
        return;
    }
    // When the widened range has more cells than the layer has regions, walking the regions is
    // cheaper than walking the cells.
    if (count > regions.size()) {
        for (const auto& [key, region_id] : regions.ordered()) meets(key, region_id);
        return;
    }
    const CellRange range{{static_cast<std::int32_t>(lo[0]), static_cast<std::int32_t>(lo[1]),
                           static_cast<std::int32_t>(lo[2])},
                          {static_cast<std::int32_t>(hi[0]), static_cast<std::int32_t>(hi[1]),
                           static_cast<std::int32_t>(hi[2])}};
    for_each_cell(range, [&](const CellKey& key) {
        if (registered && registered->contains(key)) return;
        if (const auto region_id = regions.find(key)) meets(key, *region_id);
    });
}

void SapLayer::complete_removals(SapLayer* larger, SapProxies& proxies, RegionPool& pool) {
    const std::vector<CellKey> candidates = std::move(removal_candidates);
    // The moved-from vector is cleared so it starts out empty for candidates added later.
    removal_candidates.clear();

    for (const CellKey& key : candidates) {
        const auto found = regions.find(key);
        if (!found || *found >= proxies.size()) continue;
        const std::uint32_t region_id = *found;
        std::unique_ptr<SapRegion> region = proxies.take_region(region_id);

        // `pending_cleanup` is set when a finer region was removed: the endpoints of deleted
        // proxies, including that region's, are dropped here.
        if (region->pending_cleanup) {
            std::size_t removed_sub_proper = 0;
            for (SapAxis& axis : region->axes) {
                axis.erase_endpoints_if([&](const SapEndpoint& e) {
                    if (e.is_sentinel() || !is_deleted(proxies[e.proxy()].aabb())) return false;
                    // The `present` check counts each proxy once, although it has an endpoint on
                    // each side of all three axes.
                    if (region->present.contains(e.proxy())) {
                        region->present.remove(e.proxy());
                        if (proxies[e.proxy()].layer_depth <= depth) ++removed_sub_proper;
                    }
                    return true;
                });
            }
            // The count is clamped at zero instead of wrapping the unsigned value.
            if (region->sub_proper_count < removed_sub_proper) {
                // "Reached unexpected state: attempted to remove more sub-proper
                // proxies than added (removing: {}, total: {})." is a debug
                // record; no logger is installed, so it is not written.
                region->sub_proper_count = 0;
            } else {
                region->sub_proper_count -= removed_sub_proper;
            }
            region->pending_cleanup = false;
        }

        if (region->sub_proper_count != 0) {
            proxies.put_back(region_id, std::move(region));
            continue;
        }

        regions.erase(key);
        if (region->visit_queued) {
            region->visit_queued = false;
            --queued_regions;
        }
        if (larger != nullptr) {
            // The parent is the coarser region of this region's centre, the same cell
            // `add_smaller_region` chose.
            const CellKey parent_key = larger->cell_of(proxies[region_id].aabb().center());
            if (const auto parent_id = larger->regions.find(parent_key)) {
                SapRegion& parent = proxies.region(*parent_id);
                if (!parent.pending_cleanup) {
                    larger->removal_candidates.push_back(parent_key);
                    parent.pending_cleanup = true;
                }
                // Swap-remove: with subregions [7, 9, 4] and 9 at slot 1, the list becomes [7, 4]
                // and region 4's `parent_slot` becomes 1; when the removed region was last,
                // nothing moves.
                const std::uint32_t slot = region->parent_slot;
                const std::uint32_t held = at(parent.subregions, slot);
                parent.subregions[slot] = parent.subregions.back();
                parent.subregions.pop_back();
                if (held != region_id) fail_unequal(held, region_id);
                if (slot < parent.subregions.size()) {
                    proxies.region(parent.subregions[slot]).parent_slot = slot;
                }
            }
        }
        // The deleted marker lets the parent's cleanup, which drops endpoints whose box is
        // deleted, find this region's endpoints.
        proxies.set_box(region_id, deleted_box());
        proxies.remove(region_id);
        pool.push_back(std::move(region));
    }
}

void SapLayer::remove_smaller_regions(SapProxies& proxies) {
    regions.for_each([&](const CellKey& key, std::uint32_t region_id) {
        if (region_id >= proxies.size() || !proxies[region_id].data.is_region() ||
            !proxies[region_id].data.region) {
            fail("Should be a region proxy.");
        }
        std::unique_ptr<SapRegion> region = std::move(proxies[region_id].data.region);

        std::size_t removed[3] = {0, 0, 0};
        // Every finer region has two endpoints on each axis, so the three counts must be equal and
        // even, or the run stops.
        for (int d = 0; d < 3; ++d) {
            region->axes[d].erase_endpoints_if([&](const SapEndpoint& e) {
                const std::uint32_t p = e.proxy();
                if (e.is_sentinel() || p >= proxies.size() || !proxies[p].data.is_region()) return false;
                region->present.remove(p);
                ++removed[d];
                return true;
            });
        }
        if (removed[0] != removed[1]) fail_unequal(removed[0], removed[1]);
        if (removed[0] != removed[2]) fail_unequal(removed[0], removed[2]);
        if (removed[0] % 2 != 0) fail_unequal(removed[0] % 2, 0);
        // Each finer region counted as one sub-proper proxy: three regions give six endpoints per
        // axis and lower the count by three.
        region->sub_proper_count -= removed[0] / 2;

        // The finer regions are unlinked so that `add_smaller_region` registers them afresh in the
        // inserted layer instead of only checking them.
        for (const std::uint32_t sub : region->subregions) proxies.region(sub).parent_slot = kNoProxy;
        region->subregions.clear();
        queue_visit(key, *region);
        proxies.put_back(region_id, std::move(region));
    });
}

}  // namespace corvane::dynamics
