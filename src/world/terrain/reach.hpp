#pragma once
// Whether the bodies can meet the terrain within a group of substeps. The
// world steps a group as one engine step, its contacts found before it,
// unless a body may come within contact reach of a terrain collider (a
// mesh, a joined cut or a nose) during it (world_step.cpp); this answers
// that, from the state at the group's start, at a cost far below an engine
// step.
//
// A body can meet a terrain collider only where the engine pairs them
// (dynamics/broad_phase/pairing_box.hpp), and a mesh's triangles only where
// their boxes meet its pairing box grown by the mesh's pairing margin. Here
// each dynamic body's pairing boxes are also grown by the farthest it can
// move in the group (travel_bound.hpp) and tested against a tree of the
// terrain colliders' pairing boxes, then, for each mesh they meet, against
// its triangles: their boxes first, then the triangles themselves, since a
// large triangle turned about the vertical has a box far larger than it.
#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"
#include "geometry/partitioning/qbvh.hpp"
#include "math/real.hpp"
#include "world/travel_bound.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::world {

class TerrainReach {
public:
    TerrainReach() = default;
    TerrainReach(const TerrainReach&) = default;
    TerrainReach& operator=(const TerrainReach&) = default;
    // A reach moved from is empty, and follows the colliders afresh.
    TerrainReach(TerrainReach&& other) noexcept;
    TerrainReach& operator=(TerrainReach&& other) noexcept;

    // Keeps the tree of the terrain's colliders (the enabled colliders with
    // no body, which never move) current for engine steps that find
    // contacts within `prediction_distance`. Colliders are only ever added,
    // and the terrain changes only as colliders are added: a mesh's and its
    // noses' (disabling those it takes away), the joins' and the noses
    // fitted again at the next step's start (disabling those they
    // replace). So the tree follows only when the collider count or the
    // prediction distance changed: the colliders inserted or switched off
    // since the last engine step (the set's modified list) are looked at,
    // not every collider, so that a world of many meshes does not pay for
    // all of them after one is added.
    // Throws std::bad_alloc.
    void follow(const dynamics::ColliderSet& colliders, Real prediction_distance);

    // Whether a collider of a dynamic body of `sources` may come within
    // contact reach of a terrain collider it can touch in the next `h`
    // seconds: its pairing box grown by its travel meets a terrain
    // collider's (for a mesh, a triangle's box, the mesh's pairing margin
    // added). True when the travel has no bound. Only after `follow` with
    // the same colliders, which it checks: an internal failure otherwise.
    // Throws std::bad_alloc.
    bool within_reach(const EnergySources& sources, Real h);

    // No terrain collider.
    bool empty() const { return terrain_.empty(); }

private:
    // Whether the collider `body_collider`, its pairing box `box` grown by
    // `reach`, meets a terrain collider; true when `reach` is not finite.
    bool meets_any(const dynamics::ColliderSet& colliders, const dynamics::Collider& body_collider,
                   const geometry::Aabb& box, Real reach);
    // Whether the collider `body_collider`, its pairing box grown to
    // `reach`, meets the terrain collider of leaf `t`.
    bool meets(const dynamics::ColliderSet& colliders, const dynamics::Collider& body_collider,
               const geometry::Aabb& reach, std::uint32_t t);

    // Looks at every collider afresh.
    void follow_all(const dynamics::ColliderSet& colliders);
    // Looks at the colliders `changed` alone: each one that became terrain
    // joins the leaves, each that stopped being terrain leaves them.
    void follow_changed(const dynamics::ColliderSet& colliders, std::span<const dynamics::ColliderHandle> changed);

    // The terrain colliders, by leaf id, and their pairing boxes.
    std::vector<dynamics::ColliderHandle> terrain_;
    std::vector<geometry::Aabb> boxes_;
    // Each collider slot's leaf id plus one, or 0 for none.
    std::vector<std::uint32_t> leaf_of_slot_;
    // Their pairing boxes.
    geometry::Qbvh<std::uint32_t> tree_;
    // The collider count and the prediction distance the tree was built for.
    std::size_t followed_ = 0;
    Real prediction_distance_ = 0;
    // Reused by every query: the terrain colliders and the triangles met.
    std::vector<std::uint32_t> found_;
    std::vector<std::uint32_t> parts_;
};

}  // namespace corvane::world
