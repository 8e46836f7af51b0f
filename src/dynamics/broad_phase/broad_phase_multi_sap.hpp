#pragma once
// The multi-layer sweep-and-prune broad phase. Collider boxes are sorted by
// size class into layers; each layer cuts space into cubic regions five times
// wider than the next finer layer's, each region keeps its boxes sorted on
// three axes, and every region is registered in the region of the next
// coarser layer that holds its centre, so a large box meets the small boxes
// below it without a small box ever being tested against the large grid.
#include "dynamics/broad_phase/broad_phase.hpp"
#include "dynamics/broad_phase/broad_phase_pair_event.hpp"
#include "dynamics/broad_phase/reported_pairs.hpp"
#include "dynamics/broad_phase/sap_layer.hpp"
#include "dynamics/broad_phase/sap_proxy.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "math/real.hpp"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace corvane::dynamics {

// The size class of a box: round(ln(10 d) / ln 5) for the diagonal length d,
// in [-128, 127]; a point-sized box is -128. Its layer's regions are 5^depth wide.
std::int8_t layer_depth_of(const geometry::Aabb& box);

struct BroadPhaseMultiSap final : BroadPhase {
    SapProxies proxies;
    // Indexed by layer id, in order of creation; depth order is in the links.
    std::vector<SapLayer> layers;
    RegionPool region_pool;
    // Never iterated: only looked up by handle.
    std::unordered_map<std::uint64_t, std::uint32_t> proxy_of_collider;
    ReportedPairs reported_pairs;
    // By proxy id: the cells a collider proxy's box covers in its layer, as
    // of its last registration; they are the next move's old cells.
    std::vector<CellRange> collider_cells;
    std::uint8_t smallest_layer = 0;
    std::uint8_t largest_layer = 0;
    // Every update visits every region, as a reference for the tests: the
    // same events and regions, bit for bit, at a cost that grows with the
    // regions. Otherwise an update visits only the regions it may change,
    // and a step beside any number of colliders that do not move costs
    // nothing for them.
    bool visit_every_region = false;

    // Removed colliders' proxies are marked deleted first, and freed at the end
    // once every region has let go of them. Modified colliders whose change
    // word moves their box (0x12c) get the box of their shape at their pose,
    // loosened by their margin plus half the prediction distance, and united
    // with the box at the body's predicted pose when the body has a sweep
    // distance; a box with a non-finite side leaves the proxy as it was.
    void update(Real dt, Real prediction_distance, ColliderSet& colliders, const RigidBodySet& bodies,
                std::span<const ColliderHandle> modified_colliders, std::span<const ColliderHandle> removed_colliders,
                std::vector<BroadPhasePairEvent>& events) override;

    // The id of the layer of `depth`, inserted at its place in the depth order
    // when missing.
    std::uint8_t layer_for_depth(std::int8_t depth);
    // Re-links the regions around a newly inserted layer.
    void link_new_layer(std::uint8_t id);

    // Stages of the update.
    //
    // Gives collider `handle` the finite box `box`: its proxy (created when
    // `proxy_index` names none, then written back there, with the groups
    // of a collider attached to no body: SapProxyData) takes the box,
    // clamped to the coordinate limit, and is registered in the regions of
    // its layer; a changed shape may promote it to a coarser layer. Sets
    // `new_regions` when its layer gained regions.
    void set_collider_box(ColliderHandle handle, std::uint32_t& proxy_index, geometry::Aabb box,
                          bool shape_changed, bool& new_regions,
                          std::optional<CollisionGroups> bodiless_groups = std::nullopt);
    // Registers the regions created since the last call in the next coarser
    // layer, finest layer first.
    void propagate_new_regions();
    // Updates every layer, coarsest first, pushing the colliders that began to
    // overlap a finer region down into it and appending the collider pairs
    // that began or stopped overlapping to `events`.
    void update_layers(std::vector<BroadPhasePairEvent>& events);
    // Removes the regions left without a sub-proper proxy, finest layer first.
    void complete_removals();
    // Has every region that `box` meets visited by the next update, in the
    // layers that a proxy of `depth` may lie in: those that may hold the
    // proxy whose box it was until it changed. `registered`, the cells of
    // `box` in the layer of `depth`, are left to the caller there
    // (SapLayer::visit_regions_touching).
    void visit_regions_touching(const geometry::Aabb& box, std::int8_t depth,
                                const CellRange* registered = nullptr);
};

}  // namespace corvane::dynamics
