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

// A nose without a box (its collider gone, or no capsule) has an empty one,
// which meets no other.
bool boxless(const geometry::Aabb& box) { return !(box.mins.x() <= box.maxs.x()); }

}  // namespace

NoseIndex::NoseIndex(NoseIndex&& other) noexcept
    : current_(std::exchange(other.current_, false)),
      by_collider_(std::move(other.by_collider_)),
      starts_(std::move(other.starts_)),
      neighbours_(std::move(other.neighbours_)),
      followed_(std::move(other.followed_)),
      boxes_(std::move(other.boxes_)) {
    other.by_collider_.clear();
    other.starts_.clear();
    other.neighbours_.clear();
    other.followed_.clear();
    other.boxes_.clear();
}

NoseIndex& NoseIndex::operator=(NoseIndex&& other) noexcept {
    if (this != &other) {
        current_ = std::exchange(other.current_, false);
        by_collider_ = std::move(other.by_collider_);
        starts_ = std::move(other.starts_);
        neighbours_ = std::move(other.neighbours_);
        followed_ = std::move(other.followed_);
        boxes_ = std::move(other.boxes_);
        other.by_collider_.clear();
        other.starts_.clear();
        other.neighbours_.clear();
        other.followed_.clear();
        other.boxes_.clear();
    }
    return *this;
}

void NoseIndex::follow(const std::vector<TerrainNose>& noses, const dynamics::ColliderSet& colliders) {
    if (current_) return;
    // The places whose nose is not the one followed there: their boxes read
    // afresh, the others' kept.
    std::vector<geometry::Aabb> boxes(noses.size(), geometry::Aabb::new_empty());
    std::vector<std::uint32_t> changed;
    for (std::uint32_t i = 0; i < noses.size(); ++i) {
        if (i < followed_.size() && noses[i].collider == followed_[i]) {
            boxes[i] = boxes_[i];
            continue;
        }
        changed.push_back(i);
        // The hook's distance test passes over a nose whose collider is gone
        // or no capsule.
        const dynamics::Collider* collider = colliders.get(noses[i].collider);
        if (!collider) continue;
        const auto* capsule = collider->shape->downcast<geometry::Capsule>();
        if (!capsule) continue;
        boxes[i] = nose_box(collider->position, *capsule);
    }
    // Each changed place is looked at against every nose; past an eighth of
    // them the tree is cheaper.
    const std::size_t gone = followed_.size() > noses.size() ? followed_.size() - noses.size() : 0;
    if (followed_.empty() || 8 * (changed.size() + gone) > noses.size()) {
        rebuild(noses, std::move(boxes));
    } else {
        follow_changed(noses, std::move(boxes), changed);
    }
    current_ = true;
}

void NoseIndex::rebuild(const std::vector<TerrainNose>& noses, std::vector<geometry::Aabb> boxes) {
    std::vector<std::uint32_t> by_collider(noses.size());
    for (std::uint32_t i = 0; i < noses.size(); ++i) by_collider[i] = i;
    // The first nose in the list for a collider that two named.
    std::sort(by_collider.begin(), by_collider.end(), [&](std::uint32_t l, std::uint32_t r) {
        const std::uint32_t sl = noses[l].collider.index;
        const std::uint32_t sr = noses[r].collider.index;
        return sl < sr || (sl == sr && l < r);
    });
    // The noses with a box.
    std::vector<std::uint32_t> places;
    std::vector<geometry::Aabb> boxed;
    for (std::uint32_t i = 0; i < noses.size(); ++i) {
        if (boxless(boxes[i])) continue;
        places.push_back(i);
        boxed.push_back(boxes[i]);
    }

    // The tree finds each box's neighbours, then goes: the lists are a
    // fraction of its size.
    geometry::Qbvh<std::uint32_t> tree;
    if (!places.empty()) tree.rebuild(NoseBoxes{places, boxed}, true, 0);
    std::vector<std::uint32_t> starts(noses.size() + 1, 0);
    std::vector<std::uint32_t> found;
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < noses.size(); ++i) {
        if (!boxless(boxes[i])) {
            found.clear();
            tree.collect_overlapping_leaves(boxes[i], found);
            std::sort(found.begin(), found.end());
            for (const std::uint32_t j : found) {
                if (j != i) all.push_back(j);
            }
        }
        starts[i + 1] = static_cast<std::uint32_t>(all.size());
    }
    std::vector<std::uint32_t> neighbours(all.begin(), all.end());
    std::vector<dynamics::ColliderHandle> followed(noses.size());
    for (std::uint32_t i = 0; i < noses.size(); ++i) followed[i] = noses[i].collider;

    by_collider_ = std::move(by_collider);
    starts_ = std::move(starts);
    neighbours_ = std::move(neighbours);
    followed_ = std::move(followed);
    boxes_ = std::move(boxes);
}

void NoseIndex::follow_changed(const std::vector<TerrainNose>& noses, std::vector<geometry::Aabb> boxes,
                               const std::vector<std::uint32_t>& changed) {
    const auto n = static_cast<std::uint32_t>(noses.size());
    // Places whose old lists and entries no longer hold: changed, or gone.
    std::vector<char> stale(std::max<std::size_t>(n, followed_.size()), 0);
    for (const std::uint32_t c : changed) stale[c] = 1;
    for (std::size_t i = n; i < followed_.size(); ++i) stale[i] = 1;
    // Each changed place's neighbours, against every box.
    std::vector<std::uint32_t> changed_starts(changed.size() + 1, 0);
    std::vector<std::uint32_t> changed_lists;
    for (std::size_t k = 0; k < changed.size(); ++k) {
        const std::uint32_t c = changed[k];
        if (!boxless(boxes[c])) {
            for (std::uint32_t j = 0; j < n; ++j) {
                if (j != c && boxes[c].intersects(boxes[j])) changed_lists.push_back(j);
            }
        }
        changed_starts[k + 1] = static_cast<std::uint32_t>(changed_lists.size());
    }
    // Which changed places each unchanged one meets, from the changed lists
    // (the boxes meet either way round).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> met;
    for (std::size_t k = 0; k < changed.size(); ++k) {
        for (std::uint32_t e = changed_starts[k]; e < changed_starts[k + 1]; ++e) {
            const std::uint32_t j = changed_lists[e];
            if (!stale[j]) met.emplace_back(j, changed[k]);
        }
    }
    std::sort(met.begin(), met.end());
    std::vector<std::uint32_t> starts(std::size_t(n) + 1, 0);
    std::vector<std::uint32_t> all;
    all.reserve(neighbours_.size() + 2 * changed_lists.size());
    std::size_t next_changed = 0;
    auto next_met = met.begin();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t first = all.size();
        if (next_changed < changed.size() && changed[next_changed] == i) {
            all.insert(all.end(), changed_lists.begin() + changed_starts[next_changed],
                       changed_lists.begin() + changed_starts[next_changed + 1]);
            ++next_changed;
        } else {
            for (const std::uint32_t j : neighbours(i)) {
                if (!stale[j]) all.push_back(j);
            }
            for (; next_met != met.end() && next_met->first == i; ++next_met) all.push_back(next_met->second);
            std::sort(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
        }
        starts[i + 1] = static_cast<std::uint32_t>(all.size());
    }
    // By collider slot: the places kept, then the changed put in.
    std::vector<std::uint32_t> by_collider;
    by_collider.reserve(n);
    for (const std::uint32_t place : by_collider_) {
        if (!stale[place]) by_collider.push_back(place);
    }
    const auto before = [&](std::uint32_t l, std::uint32_t r) {
        const std::uint32_t sl = noses[l].collider.index;
        const std::uint32_t sr = noses[r].collider.index;
        return sl < sr || (sl == sr && l < r);
    };
    const auto kept = static_cast<std::ptrdiff_t>(by_collider.size());
    by_collider.insert(by_collider.end(), changed.begin(), changed.end());
    std::sort(by_collider.begin() + kept, by_collider.end(), before);
    std::inplace_merge(by_collider.begin(), by_collider.begin() + kept, by_collider.end(), before);
    std::vector<std::uint32_t> neighbours(all.begin(), all.end());
    std::vector<dynamics::ColliderHandle> followed(n);
    for (std::uint32_t i = 0; i < n; ++i) followed[i] = noses[i].collider;

    by_collider_ = std::move(by_collider);
    starts_ = std::move(starts);
    neighbours_ = std::move(neighbours);
    followed_ = std::move(followed);
    boxes_ = std::move(boxes);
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
