#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"

#include "math/vector_ops.hpp"
#include "platform/failure.hpp"

#include <cmath>

namespace corvane::dynamics {

namespace {

constexpr Real kLn5 = 1.609438f;

// A move is registered as one box, the union of the old and new boxes, while
// the union is at most this much larger than the new box.
constexpr Real kUnionVolumeRatio = 1.25f;

Real volume(const geometry::Aabb& box) {
    const Vector3 extents = box.maxs - box.mins;
    return (extents.x() * extents.y()) * extents.z();
}

Vector3 clamp_to_limit(const Vector3& v) {
    return {clamped(v.x(), -kCoordinateLimit, kCoordinateLimit), clamped(v.y(), -kCoordinateLimit, kCoordinateLimit),
            clamped(v.z(), -kCoordinateLimit, kCoordinateLimit)};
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
        layers[*smaller].regions.for_each([&](const CellKey&, std::uint32_t region_id) {
            layer.add_smaller_region(region_id, proxies, region_pool);
        });
    }
}

void BroadPhaseMultiSap::set_collider_box(ColliderHandle handle, std::uint32_t& proxy_index, geometry::Aabb box,
                                          bool shape_changed, bool& new_regions) {
    box = {clamp_to_limit(box.mins), clamp_to_limit(box.maxs)};

    std::uint32_t id;
    geometry::Aabb old;
    if (proxy_index < proxies.size()) {
        id = proxy_index;
        old = proxies[id].aabb;
        proxies[id].aabb = box;
        if (shape_changed) {
            const std::int8_t depth = layer_depth_of(box);
            if (depth > proxies[id].layer_depth) {
                layers[proxies[id].layer_id].on_proxy_promoted(id, proxies);
                const std::uint8_t layer = layer_for_depth(depth);
                proxies[id].layer_id = layer;
                proxies[id].layer_depth = depth;
            }
        }
    } else {
        const std::int8_t depth = layer_depth_of(box);
        SapProxy proxy;
        proxy.data = SapProxyData::of_collider(handle);
        proxy.aabb = box;
        proxy.layer_id = layer_for_depth(depth);
        proxy.layer_depth = depth;
        id = proxies.insert(std::move(proxy));
        old = box;
    }

    SapLayer& layer = layers[proxies[id].layer_id];
    const geometry::Aabb both = old.merged(box);
    const Real new_volume = volume(box);
    const Real both_volume = volume(both);
    // A flat box has no volume and a vast one an infinite volume: neither
    // says how far the box moved, so a box that moved at all is registered
    // at its new and old places apart rather than over all the cells between.
    const bool moved_far = both_volume > kUnionVolumeRatio * new_volume ||
                           ((new_volume == 0 || std::isinf(both_volume)) &&
                            (both.mins != box.mins || both.maxs != box.maxs));
    if (moved_far) {
        layer.register_collider(id, box, nullptr, proxies, region_pool);
        layer.register_collider(id, old, &box, proxies, region_pool);
    } else {
        layer.register_collider(id, both, &box, proxies, region_pool);
    }
    if (!layer.new_regions.empty()) new_regions = true;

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
        layers[*current].update_regions(proxies, reported_pairs);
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
                        proxies.region(region_id).queue_proxy(collider_id, false);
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
