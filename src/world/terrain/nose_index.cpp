// The index built: the noses sorted by collider slot, their boxes put in a
// tree that lists each nose's neighbours, then dropped, so that a step holds
// only the lists.
#include "world/terrain/nose_index.hpp"

#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/partitioning/qbvh.hpp"
#include "math/vector_ops.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane::world {
namespace {

// The noses' boxes as the tree's build reads them, by place.
struct NoseBoxes {
    std::span<const std::uint32_t> places;
    std::span<const geometry::Aabb> boxes;

    std::size_t count() const { return boxes.size(); }

    template <class Sink>
    void for_each(Sink&& sink) const {
        for (std::size_t i = 0; i < boxes.size(); ++i) sink(places[i], boxes[i]);
    }
};

// A share of a coordinate beyond the rounding of a point's distance from a
// nose's axis (tens of units in the last place).
constexpr Real kRoundingShare = 1e-5f;

// The nose's box: its capsule's, grown by the radius again and by a share
// of the largest coordinate for the rounding. The distance test reads the
// axis's ends as this does.
geometry::Aabb nose_box(const Pose& pose, const geometry::Capsule& capsule) {
    const Vector3 a = pose.transform_point(capsule.segment.a);
    const Vector3 b = pose.transform_point(capsule.segment.b);
    const Vector3 mins = min_each(a, b);
    const Vector3 maxs = max_each(a, b);
    const Real largest = std::max(mins.cwiseAbs().maxCoeff(), maxs.cwiseAbs().maxCoeff());
    const Vector3 pad = Vector3::Constant(2 * capsule.radius + kRoundingShare * largest);
    return {mins - pad, maxs + pad};
}

}  // namespace

NoseIndex::NoseIndex(NoseIndex&& other) noexcept
    : current_(std::exchange(other.current_, false)),
      by_collider_(std::move(other.by_collider_)),
      starts_(std::move(other.starts_)),
      neighbours_(std::move(other.neighbours_)) {
    other.by_collider_.clear();
    other.starts_.clear();
    other.neighbours_.clear();
}

NoseIndex& NoseIndex::operator=(NoseIndex&& other) noexcept {
    if (this != &other) {
        current_ = std::exchange(other.current_, false);
        by_collider_ = std::move(other.by_collider_);
        starts_ = std::move(other.starts_);
        neighbours_ = std::move(other.neighbours_);
        other.by_collider_.clear();
        other.starts_.clear();
        other.neighbours_.clear();
    }
    return *this;
}

void NoseIndex::follow(const std::vector<TerrainNose>& noses, const dynamics::ColliderSet& colliders) {
    if (current_) return;
    std::vector<std::uint32_t> by_collider;
    by_collider.reserve(noses.size());
    // The noses with a box, and their boxes.
    std::vector<std::uint32_t> places;
    std::vector<geometry::Aabb> boxes;
    std::vector<std::uint32_t> box_of(noses.size(), kNoNose);
    for (std::uint32_t i = 0; i < noses.size(); ++i) {
        by_collider.push_back(i);
        // The hook's distance test passes over a nose whose collider is gone
        // or no capsule.
        const dynamics::Collider* collider = colliders.get(noses[i].collider);
        if (!collider) continue;
        const auto* capsule = collider->shape->downcast<geometry::Capsule>();
        if (!capsule) continue;
        box_of[i] = static_cast<std::uint32_t>(boxes.size());
        places.push_back(i);
        boxes.push_back(nose_box(collider->position, *capsule));
    }
    // The first nose in the list for a collider that two named.
    std::sort(by_collider.begin(), by_collider.end(), [&](std::uint32_t l, std::uint32_t r) {
        const std::uint32_t sl = noses[l].collider.index;
        const std::uint32_t sr = noses[r].collider.index;
        return sl < sr || (sl == sr && l < r);
    });

    // The tree finds each box's neighbours, then goes: the lists are a
    // fraction of its size.
    geometry::Qbvh<std::uint32_t> tree;
    if (!places.empty()) tree.rebuild(NoseBoxes{places, boxes}, true, 0);
    std::vector<std::uint32_t> starts(noses.size() + 1, 0);
    std::vector<std::uint32_t> found;
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < noses.size(); ++i) {
        if (box_of[i] != kNoNose) {
            found.clear();
            tree.collect_overlapping_leaves(boxes[box_of[i]], found);
            std::sort(found.begin(), found.end());
            for (const std::uint32_t j : found) {
                if (j != i) all.push_back(j);
            }
        }
        starts[i + 1] = static_cast<std::uint32_t>(all.size());
    }
    std::vector<std::uint32_t> neighbours(all.begin(), all.end());

    by_collider_ = std::move(by_collider);
    starts_ = std::move(starts);
    neighbours_ = std::move(neighbours);
    current_ = true;
}

std::uint32_t NoseIndex::nose_of(const std::vector<TerrainNose>& noses, dynamics::ColliderHandle collider) const {
    const auto before = [&](std::uint32_t place, std::uint32_t slot) { return noses[place].collider.index < slot; };
    auto it = std::lower_bound(by_collider_.begin(), by_collider_.end(), collider.index, before);
    // The generation tells a slot's colliders apart.
    for (; it != by_collider_.end() && noses[*it].collider.index == collider.index; ++it) {
        if (noses[*it].collider == collider) return *it;
    }
    return kNoNose;
}

std::span<const std::uint32_t> NoseIndex::neighbours(std::uint32_t place) const {
    if (std::size_t(place) + 1 >= starts_.size()) return {};
    return std::span<const std::uint32_t>(neighbours_).subspan(starts_[place], starts_[place + 1] - starts_[place]);
}

bool NoseIndex::in_box(const Pose& pose, const geometry::Capsule& capsule, const Vector3& point) {
    const geometry::Aabb box = nose_box(pose, capsule);
    return (box.mins.array() <= point.array()).all() && (point.array() <= box.maxs.array()).all();
}

}  // namespace corvane::world
