#pragma once
// The noses (noses.hpp) found by their colliders and by place, for the
// contact hook (contacts.hpp): for every contact of a body with a nose it
// asks which nose the collider is, and whether the contact's point lies
// inside another. A fine rim has thousands of noses, and walking them all
// for each contact of a rope lying across it was paid per contact per step.
//
// Each nose has a box: its capsule's, grown by the radius again. A point in
// a nose's box (a contact's point on it always is) can lie inside only the
// noses whose boxes meet that box, its neighbours: the index keeps each
// nose's neighbours, 16 bytes a nose along a rim, rather than a tree of the
// boxes (a step's memory per terrain collider is weighed, memory_budget.hpp).
// Noses never move and change only as meshes are added, between steps: the
// index follows them at the next step's start, looking again only at the
// places whose nose changed (a mesh added far from a fine rim changes none
// of the rim's lists), or built afresh where most changed.
#include "dynamics/collider/collider_set.hpp"
#include "dynamics/data/arena_index.hpp"
#include "geometry/bounding_volume/aabb.hpp"
#include "geometry/shape/capsule.hpp"
#include "math/pose.hpp"
#include "math/real.hpp"
#include "world/terrain/noses.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace corvane::world {

class NoseIndex {
public:
    // The place of no nose.
    static constexpr std::uint32_t kNoNose = 0xFFFFFFFFu;

    NoseIndex() = default;
    NoseIndex(const NoseIndex&) = default;
    NoseIndex& operator=(const NoseIndex&) = default;
    // An index moved from is empty, and is built afresh by `follow`.
    NoseIndex(NoseIndex&& other) noexcept;
    NoseIndex& operator=(NoseIndex&& other) noexcept;

    // The noses changed: the next `follow` builds the index afresh.
    void forget() noexcept { current_ = false; }

    // Indexes `noses`, their colliders read from `colliders`, unless the
    // index is current. Throws std::bad_alloc, leaving the index as it was.
    void follow(const std::vector<TerrainNose>& noses, const dynamics::ColliderSet& colliders);

    // The place in `noses`, those followed, of the nose whose collider is
    // `collider`; kNoNose when none is.
    std::uint32_t nose_of(const std::vector<TerrainNose>& noses, dynamics::ColliderHandle collider) const;

    // The places of the other noses whose boxes meet the box of the nose at
    // `place`, in order; none for a nose whose collider is gone or no
    // capsule, which no other nose has among its neighbours either.
    std::span<const std::uint32_t> neighbours(std::uint32_t place) const;

    // Whether `point` lies in the box of the nose `capsule` placed at `pose`:
    // a point beyond it lies farther from the nose than its radius, so far
    // that no rounding of its distance from the axis brings it in.
    static bool in_box(const Pose& pose, const geometry::Capsule& capsule, const Vector3& point);

private:
    bool current_ = false;
    // The place of every nose, by its collider's slot.
    std::vector<std::uint32_t> by_collider_;
    // The neighbours of the nose at place i are neighbours_[starts_[i]] up
    // to neighbours_[starts_[i + 1]].
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> neighbours_;
    // The collider and box of the nose at each place when last followed; an
    // empty box for a nose without one.
    std::vector<dynamics::ColliderHandle> followed_;
    std::vector<geometry::Aabb> boxes_;

    // The index built from every nose afresh.
    void rebuild(const std::vector<TerrainNose>& noses, std::vector<geometry::Aabb> boxes);
    // The lists of the places in `changed` (in order) found again, and the
    // others' kept but for those places.
    void follow_changed(const std::vector<TerrainNose>& noses, std::vector<geometry::Aabb> boxes,
                        const std::vector<std::uint32_t>& changed);
};

}  // namespace corvane::world
