#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/broad_phase/pairing_box.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::dynamics {

namespace {

constexpr Real kLn5 = 1.609438f;

// A move is registered as one box, the union of the old and new boxes, while
// the union is at most this much larger than the new box.
constexpr Real kUnionVolumeRatio = 1.25f;

Vector3 clamp_to_limit(const Vector3& v) {
    return {clamped(v.x(), -kCoordinateLimit, kCoordinateLimit), clamped(v.y(), -kCoordinateLimit, kCoordinateLimit),
            clamped(v.z(), -kCoordinateLimit, kCoordinateLimit)};
}

// The depth of the finest layer, not finer than `depth`, whose grid holds
// `box`: boxes far out go to layers whose cells are wide enough there.
std::int8_t fitting_depth(const geometry::Aabb& box, std::int8_t depth) {
    if (fits_grid(box, region_width_of(depth))) return depth;
    Real reach = 0;
    for (int axis = 0; axis < 3; ++axis) {
        reach = larger_of(reach, larger_of(std::fabs(box.mins[axis]), std::fabs(box.maxs[axis])));
    }
    // Start one below the estimate of 5^d > reach / 2^19, then step up.
    const Real estimate = std::ceil(std::log(reach / Real(kCellLimit)) / kLn5) - 1;
    int d = depth;
    if (estimate > Real(d)) d = estimate >= Real(127) ? 127 : static_cast<int>(estimate);
    while (d < 127 && !fits_grid(box, region_width_of(static_cast<std::int8_t>(d)))) ++d;
    return static_cast<std::int8_t>(d);
}

std::uint64_t handle_key(ColliderHandle handle) {
    return std::uint64_t{handle.generation} << 32 | handle.index;
}

}  // namespace

std::int8_t layer_depth_of(const geometry::Aabb& box) {
    const Real diagonal = Real(2) * norm(box.half_extents());
    const Real depth = std::round(std::log(Real(10) * diagonal) / kLn5);
    // -inf for a point-sized box; compared as floats, never cast out of range.
    if (!(depth > Real(-128))) return -128;
    if (depth >= Real(127)) return 127;
    return static_cast<std::int8_t>(depth);
}

void BroadPhaseMultiSap::update(Real dt, Real prediction_distance, ColliderSet& colliders, const RigidBodySet& bodies,
                                std::span<const ColliderHandle> modified_colliders,
                                std::span<const ColliderHandle> removed_colliders,
                                std::vector<BroadPhasePairEvent>& events) {
    // A removed collider's proxy is marked now, so that its endpoints leave
    // every region in this update, and freed once they have.
    if (!proxy_of_collider.empty()) {
        for (const ColliderHandle handle : removed_colliders) {
            const auto found = proxy_of_collider.find(handle_key(handle));
            if (found == proxy_of_collider.end() || found->second == kNoProxy) continue;
            const std::uint32_t id = found->second;
            visit_regions_touching(proxies[id].aabb(), proxies[id].layer_depth);
            layers[proxies[id].layer_id].mark_proxy_deleted(id, proxies);
        }
    }

    bool new_regions = false;
    bool any_box_set = false;
    for (const ColliderHandle handle : modified_colliders) {
        Collider* collider = colliders.get_mut_internal(handle);
        if (collider == nullptr || !collider->is_enabled() ||
            (collider->changes & kColliderChangesBroadPhase) == 0) {
            continue;
        }
        geometry::Aabb box = pairing_box(*collider, collider->position, prediction_distance);
        if (collider->parent) {
            const RigidBody* body = bodies.get(collider->parent->handle);
            if (body != nullptr && body->ccd.sweep_distance > 0) {
                const Pose predicted =
                    body->predict_position(dt, body->ccd.sweep_distance) * collider->parent->pos_wrt_parent;
                box = box.merged(pairing_box(*collider, predicted, prediction_distance));
            }
        }
        // Kept out, as it was: a box with a non-finite side has no cells.
        if (!box.mins.allFinite() || !box.maxs.allFinite()) continue;
        set_collider_box(handle, collider->proxy_index, box, (collider->changes & kColliderShape) != 0,
                         new_regions,
                         collider->parent ? std::nullopt : std::optional(collider->collision_groups));
        any_box_set = true;
    }

    // Every update leaves each region sorted against its proxies' boxes, with
    // nothing left to insert or remove: while no box changed and no proxy
    // left, a region update would move no endpoint and report no pair.
    if (!any_box_set && removed_colliders.empty()) return;
    if (new_regions) propagate_new_regions();
    if (layers.empty()) return;
    update_layers(events);
    complete_removals();

    for (const ColliderHandle handle : removed_colliders) {
        const auto found = proxy_of_collider.find(handle_key(handle));
        if (found != proxy_of_collider.end()) {
            const std::uint32_t id = found->second;
            proxy_of_collider.erase(found);
            if (id != kNoProxy) proxies.remove(id);
        }
        if (Collider* collider = colliders.get_mut_internal(handle)) collider->proxy_index = kNoProxy;
    }
}

std::uint8_t BroadPhaseMultiSap::layer_for_depth(std::int8_t depth) {
    if (layers.empty()) {
        layers.push_back(SapLayer::create(0, depth));
        return 0;
    }

    std::optional<std::uint8_t> current = smallest_layer;
    while (current) {
        const std::uint8_t found = *current;
        if (layers[found].depth == depth) return found;
        if (layers[found].depth > depth) {
            // Just below `found`. With one layer per i8 depth, this route never
            // runs out of ids.
            const auto id = static_cast<std::uint8_t>(layers.size());
            SapLayer layer = SapLayer::create(id, depth);
            layer.smaller_layer = layers[found].smaller_layer;
            layer.larger_layer = found;
            layers[found].smaller_layer = id;
            if (layer.smaller_layer) {
                layers[*layer.smaller_layer].larger_layer = id;
            } else {
                smallest_layer = id;
            }
            layers.push_back(std::move(layer));
            link_new_layer(id);
            return id;
        }
        current = layers[found].larger_layer;
    }

    if (layers.size() == 255) fail("Not yet implemented.");
    const auto id = static_cast<std::uint8_t>(layers.size());
    SapLayer layer = SapLayer::create(id, depth);
    layers[largest_layer].larger_layer = id;
    layer.smaller_layer = largest_layer;
    largest_layer = id;
    layers.push_back(std::move(layer));
    link_new_layer(id);
    return id;
}

void BroadPhaseMultiSap::link_new_layer(std::uint8_t id) {
    if (const auto larger = layers[id].larger_layer) layers[*larger].remove_smaller_regions(proxies);
    if (const auto smaller = layers[id].smaller_layer) {
        if (*smaller == id) fail("Unable to index the same element twice.");
        SapLayer& layer = layers[id];
        SapLayer& finer = layers[*smaller];
        // Registered anew, each is re-sorted at the next visit of its parent.
        finer.regions.for_each([&](const CellKey& key, std::uint32_t region_id) {
            layer.add_smaller_region(region_id, proxies, region_pool);
            finer.queue_visit(key, proxies.region(region_id));
        });
    }
}

void BroadPhaseMultiSap::set_collider_box(ColliderHandle handle, std::uint32_t& proxy_index, geometry::Aabb box,
                                          bool shape_changed, bool& new_regions,
                                          std::optional<CollisionGroups> bodiless_groups) {
    box = {clamp_to_limit(box.mins), clamp_to_limit(box.maxs)};

    std::uint32_t id;
    geometry::Aabb old;
    CellRange cells;
    CellRange old_cells;
    if (proxy_index < proxies.size()) {
        id = proxy_index;
        old = proxies[id].aabb();
        cells = CellRange::of(box, layers[proxies[id].layer_id].region_width);
        // A changed shape may need a coarser layer; a box gone beyond its
        // layer's grid does.
        const std::int8_t current = proxies[id].layer_depth;
        std::int8_t depth = shape_changed ? layer_depth_of(box) : current;
        if (depth != current || !cells.fits()) depth = fitting_depth(box, depth);
        // Kept in its layer, the proxy is registered below over the cells of
        // its old box again, which queues their regions that it meets.
        visit_regions_touching(old, current, depth > current ? nullptr : &at(collider_cells, id));
        proxies.set_box(id, box);
        if (depth > current) {
            layers[proxies[id].layer_id].on_proxy_promoted(id, proxies);
            const std::uint8_t layer = layer_for_depth(depth);
            proxies[id].layer_id = layer;
            proxies[id].layer_depth = depth;
            cells = CellRange::of(box, layers[layer].region_width);
            old_cells = CellRange::of(old, layers[layer].region_width);
        } else {
            old_cells = at(collider_cells, id);
        }
    } else {
        const std::int8_t depth = fitting_depth(box, layer_depth_of(box));
        SapProxy proxy;
        proxy.data = SapProxyData::of_collider(handle, bodiless_groups);
        proxy.layer_id = layer_for_depth(depth);
        proxy.layer_depth = depth;
        id = proxies.insert(std::move(proxy), box);
        old = box;
        cells = CellRange::of(box, layers[proxies[id].layer_id].region_width);
        old_cells = cells;
    }

    SapLayer& layer = layers[proxies[id].layer_id];
    const geometry::Aabb both = old.merged(box);
    const Real new_volume = box.volume();
    const Real both_volume = both.volume();
    // A flat box has no volume and a vast one an infinite volume: neither
    // says how far the box moved, so a box that moved at all is registered
    // at its new and old places apart rather than over all the cells between.
    const bool moved_far = both_volume > kUnionVolumeRatio * new_volume ||
                           ((new_volume == 0 || std::isinf(both_volume)) &&
                            (both.mins != box.mins || both.maxs != box.maxs));
    if (moved_far) {
        layer.register_moved_collider(id, box, cells, old, old_cells, proxies, region_pool);
    } else {
        layer.register_collider(id, both, cells.merged(old_cells), &box, proxies, region_pool);
    }
    if (!layer.new_regions.empty()) new_regions = true;
    if (collider_cells.size() <= id) collider_cells.resize(std::size_t{id} + 1);
    collider_cells[id] = cells;

    if (proxy_index != id) {
        proxy_of_collider[handle_key(handle)] = id;
        proxy_index = id;
    }
}

void BroadPhaseMultiSap::propagate_new_regions() {
    if (layers.empty()) return;
    std::uint8_t current = smallest_layer;
    for (;;) {
        SapLayer& layer = layers[current];
        if (!layer.new_regions.empty() && !layer.larger_layer) {
            layer.new_regions.clear();
            return;
        }
        if (!layer.larger_layer) return;
        const std::uint8_t larger = *layer.larger_layer;
        const std::vector<std::uint32_t> created = std::move(layer.new_regions);
        layer.new_regions.clear();
        for (const std::uint32_t region_id : created) {
            layers[larger].add_smaller_region(region_id, proxies, region_pool);
        }
        current = larger;
    }
}

void BroadPhaseMultiSap::update_layers(std::vector<BroadPhasePairEvent>& events) {
    if (layers.empty()) return;
    std::optional<std::uint8_t> current = largest_layer;
    while (current) {
        layers[*current].update_regions(proxies, reported_pairs, visit_every_region);
        if (!reported_pairs.empty()) {
            for (const ReportedPairs::Entry& pair : reported_pairs.sorted()) {
                if (pair.first == pair.second) fail("Unable to index the same element twice.");
                if (pair.second >= proxies.size()) fail("Index out of bounds.");
                const SapProxyData& data1 = proxies[pair.first].data;
                const SapProxyData& data2 = proxies[pair.second].data;
                if (data1.is_region() != data2.is_region()) {
                    // A coarser collider began to overlap a finer region: it
                    // joins that region, not counted as one of its own.
                    if (pair.began) {
                        const auto [region_id, collider_id] = data1.is_region()
                                                                  ? std::pair(pair.first, pair.second)
                                                                  : std::pair(pair.second, pair.first);
                        SapRegion& region = proxies.region(region_id);
                        region.queue_proxy(collider_id, false);
                        layers[proxies[region_id].layer_id].queue_visit(region.key, region);
                    }
                } else if (!data1.is_region()) {
                    events.push_back({pair.began ? BroadPhasePairEvent::Kind::AddPair
                                                 : BroadPhasePairEvent::Kind::DeletePair,
                                      {data1.collider, data2.collider}});
                }
            }
            reported_pairs.clear();
        }
        current = layers[*current].smaller_layer;
    }
}

void BroadPhaseMultiSap::visit_regions_touching(const geometry::Aabb& box, std::int8_t depth,
                                                const CellRange* registered) {
    if (layers.empty()) return;
    // A collider proxy lies in its own layer's regions and is pushed down
    // into finer ones, never into coarser ones. The coarsest layer's regions
    // are re-sorted only when flagged, never for a box that changed beside
    // them: it needs no visit.
    for (std::optional<std::uint8_t> current = smallest_layer; current;) {
        SapLayer& layer = layers[*current];
        if (layer.depth > depth || !layer.larger_layer) return;
        if (layer.depth != depth || !registered) {
            layer.visit_regions_touching(box, proxies);
        } else if (layer.touches_beyond(box, *registered)) {
            layer.visit_regions_touching(box, proxies, registered);
        }
        current = layer.larger_layer;
    }
}

void BroadPhaseMultiSap::complete_removals() {
    if (layers.empty()) return;
    std::optional<std::uint8_t> current = smallest_layer;
    while (current) {
        const std::optional<std::uint8_t> larger = layers[*current].larger_layer;
        layers[*current].complete_removals(larger ? &layers[*larger] : nullptr, proxies, region_pool);
        current = larger;
    }
}

}  // namespace corvane::dynamics
