#pragma once
// Proxy tables filled by hand, for the tests of regions and layers.
#include "dynamics/broad_phase/broad_phase_multi_sap.hpp"
#include "dynamics/broad_phase/sap_proxy.hpp"
#include "geometry/bounding_volume/aabb.hpp"

#include <cstdint>

namespace corvane::dynamics::testing {

inline geometry::Aabb box(Vector3 mins, Vector3 maxs) { return {mins, maxs}; }

// A cube of half extent `h` about `center`.
inline geometry::Aabb cube(Vector3 center, Real h) {
    return geometry::Aabb::from_half_extents(center, Vector3::Constant(h));
}

inline std::uint32_t add_collider(SapProxies& proxies, const geometry::Aabb& aabb, std::int8_t depth = 0,
                                  std::uint8_t layer = 0) {
    SapProxy proxy;
    proxy.data = SapProxyData::of_collider({static_cast<std::uint32_t>(proxies.size()), 0});
    proxy.layer_id = layer;
    proxy.layer_depth = depth;
    return proxies.insert(std::move(proxy), aabb);
}

}  // namespace corvane::dynamics::testing
