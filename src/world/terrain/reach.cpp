// The reach's tree of terrain colliders, rebuilt when the colliders
// changed, and the group's question: for each collider of a dynamic body,
// first the coarse travel bound, then the body's own, against the tree and
// the triangles of each mesh met.
#include "world/terrain/reach.hpp"

#include "dynamics/broad_phase/pairing_box.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/query/pair/cuboid_triangle.hpp"
#include "geometry/shape/composite_shape.hpp"
#include "geometry/shape/cuboid.hpp"
#include "geometry/shape/trimesh.hpp"
#include "platform/failure.hpp"
#include "world/travel_bound.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace corvane::world {
namespace {

// The terrain colliders' boxes as the tree's build reads them.
struct TerrainBoxes {
    std::span<const geometry::Aabb> boxes;

    std::size_t count() const { return boxes.size(); }

    template <class Sink>
    void for_each(Sink&& sink) const {
        for (std::size_t i = 0; i < boxes.size(); ++i) sink(static_cast<std::uint32_t>(i), boxes[i]);
    }
};

bool finite(const geometry::Aabb& box) { return box.mins.allFinite() && box.maxs.allFinite(); }

}  // namespace

TerrainReach::TerrainReach(TerrainReach&& other) noexcept
    : terrain_(std::move(other.terrain_)),
      boxes_(std::move(other.boxes_)),
      leaf_of_slot_(std::move(other.leaf_of_slot_)),
      tree_(std::move(other.tree_)),
      followed_(std::exchange(other.followed_, 0)),
      prediction_distance_(other.prediction_distance_),
      found_(std::move(other.found_)),
      parts_(std::move(other.parts_)) {
    other.terrain_.clear();
    other.boxes_.clear();
    other.leaf_of_slot_.clear();
    other.tree_ = {};
}

TerrainReach& TerrainReach::operator=(TerrainReach&& other) noexcept {
    if (this != &other) {
        terrain_ = std::move(other.terrain_);
        boxes_ = std::move(other.boxes_);
        leaf_of_slot_ = std::move(other.leaf_of_slot_);
        tree_ = std::move(other.tree_);
        followed_ = std::exchange(other.followed_, 0);
        prediction_distance_ = other.prediction_distance_;
        found_ = std::move(other.found_);
        parts_ = std::move(other.parts_);
        other.terrain_.clear();
        other.boxes_.clear();
        other.leaf_of_slot_.clear();
        other.tree_ = {};
    }
    return *this;
}

void TerrainReach::follow(const dynamics::ColliderSet& colliders, Real prediction_distance) {
    if (colliders.len() == followed_ && prediction_distance == prediction_distance_) return;
    const std::vector<dynamics::ColliderHandle>& changed = colliders.modified_colliders();
    // A count that changed with nothing on the list (a set assigned whole)
    // or another prediction distance: every collider again.
    if (followed_ == 0 || prediction_distance != prediction_distance_ || changed.empty() ||
        !colliders.removed_colliders().empty()) {
        prediction_distance_ = prediction_distance;
        follow_all(colliders);
    } else {
        follow_changed(colliders, changed);
    }
    geometry::Qbvh<std::uint32_t> tree;
    if (!terrain_.empty()) tree.rebuild(TerrainBoxes{boxes_}, true, 0);
    tree_ = std::move(tree);
    followed_ = colliders.len();
}

void TerrainReach::follow_all(const dynamics::ColliderSet& colliders) {
    std::vector<dynamics::ColliderHandle> terrain;
    std::vector<geometry::Aabb> boxes;
    std::vector<std::uint32_t> leaf_of_slot;
    for (const auto [handle, collider] : colliders.iter()) {
        if (collider.parent || !collider.is_enabled() || collider.is_sensor()) continue;
        if (leaf_of_slot.size() <= handle.index) leaf_of_slot.resize(std::size_t(handle.index) + 1, 0);
        terrain.push_back(handle);
        boxes.push_back(dynamics::pairing_box(collider, collider.position, prediction_distance_));
        leaf_of_slot[handle.index] = static_cast<std::uint32_t>(terrain.size());
    }
    terrain_ = std::move(terrain);
    boxes_ = std::move(boxes);
    leaf_of_slot_ = std::move(leaf_of_slot);
}

void TerrainReach::follow_changed(const dynamics::ColliderSet& colliders,
                                  std::span<const dynamics::ColliderHandle> changed) {
    const auto leaf_of = [&](dynamics::ColliderHandle h) -> std::uint32_t {
        return h.index < leaf_of_slot_.size() ? leaf_of_slot_[h.index] : 0;
    };
    for (const dynamics::ColliderHandle handle : changed) {
        const dynamics::Collider* collider = colliders.get(handle);
        const bool terrain = collider && !collider->parent && collider->is_enabled() && !collider->is_sensor();
        const std::uint32_t leaf = leaf_of(handle);
        if (leaf != 0 && !terrain) {
            // Gone from the terrain: the last leaf takes its place.
            const std::uint32_t at = leaf - 1;
            leaf_of_slot_[handle.index] = 0;
            if (at + 1 != terrain_.size()) {
                terrain_[at] = terrain_.back();
                boxes_[at] = boxes_.back();
                leaf_of_slot_[terrain_[at].index] = leaf;
            }
            terrain_.pop_back();
            boxes_.pop_back();
        } else if (terrain) {
            const geometry::Aabb box = dynamics::pairing_box(*collider, collider->position, prediction_distance_);
            if (leaf != 0) {
                terrain_[leaf - 1] = handle;
                boxes_[leaf - 1] = box;
                continue;
            }
            if (leaf_of_slot_.size() <= handle.index) leaf_of_slot_.resize(std::size_t(handle.index) + 1, 0);
            terrain_.push_back(handle);
            boxes_.push_back(box);
            leaf_of_slot_[handle.index] = static_cast<std::uint32_t>(terrain_.size());
        }
    }
}

bool TerrainReach::within_reach(const EnergySources& sources, Real h) {
    if (sources.colliders.len() != followed_) fail("terrain reach asked of colliders it has not followed");
    if (terrain_.empty()) return false;
    const dynamics::ColliderSet& colliders = sources.colliders;
    const Real energy = kinetic_energy_bound(sources, h);
    // Also false for NaN.
    if (!std::isfinite(energy)) return true;
    for (const auto [handle, body] : sources.bodies.iter()) {
        (void)handle;
        if (!body.is_dynamic()) continue;
        // Found for the body when one of its colliders comes near enough.
        Real travel = -1;
        for (const dynamics::ColliderHandle own : body.colliders.handles) {
            const dynamics::Collider* collider = colliders.get(own);
            if (!collider || !collider->is_enabled() || collider->is_sensor()) continue;
            const geometry::Aabb box = collider->shape->posed_aabb(collider->position);
            const geometry::Aabb pairing = dynamics::pairing_box(*collider, collider->position, prediction_distance_);
            // Most colliders are far by the coarse bound already.
            const Real coarse = coarse_travel_bound(body, box, energy, h);
            if (!meets_any(colliders, *collider, pairing, coarse)) continue;
            if (travel < 0) travel = travel_bound(body, colliders, energy, h);
            if (meets_any(colliders, *collider, pairing, std::min(travel, coarse))) return true;
        }
    }
    return false;
}

bool TerrainReach::meets_any(const dynamics::ColliderSet& colliders, const dynamics::Collider& body_collider,
                             const geometry::Aabb& box, Real reach) {
    // Not finite for a travel without bound or a body that is not.
    if (!std::isfinite(reach)) return true;
    const geometry::Aabb grown = box.loosen(reach);
    if (!finite(grown)) return true;
    found_.clear();
    tree_.collect_overlapping_leaves(grown, found_);
    for (const std::uint32_t t : found_) {
        if (meets(colliders, body_collider, grown, t)) return true;
    }
    return false;
}

bool TerrainReach::meets(const dynamics::ColliderSet& colliders, const dynamics::Collider& body_collider,
                         const geometry::Aabb& reach, std::uint32_t t) {
    const dynamics::Collider* terrain = colliders.get(terrain_[t]);
    if (!terrain || !body_collider.collision_groups.test(terrain->collision_groups)) return false;
    const geometry::CompositeShape* composite = terrain->shape->as_composite_shape();
    if (!composite) return true;
    // The engine pairs a body with a mesh's triangles only where their boxes
    // meet: a rope hanging in front of a long face turned about the vertical
    // is inside the face's box, but far from every triangle.
    const geometry::Aabb local =
        reach.loosen(dynamics::pairing_margin(*terrain, prediction_distance_)).transform_by(terrain->position.inverse());
    parts_.clear();
    composite->qbvh().collect_overlapping_leaves(local, parts_);
    const auto* mesh = terrain->shape->downcast<geometry::Trimesh>();
    if (!mesh) return !parts_.empty();
    // A large triangle turned about the vertical has a box far larger than
    // itself: a rope hanging in front of a face held as a few large
    // triangles is inside their boxes, but far from the triangles.
    const geometry::Cuboid near(local.half_extents());
    const Pose to_box = Pose::from_translation(-local.center());
    for (const std::uint32_t part : parts_) {
        if (geometry::intersection_test_cuboid_triangle(to_box, near, mesh->triangle(part))) return true;
    }
    return false;
}

}  // namespace corvane::world
