#include "dynamics/solver/interaction_groups.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "dynamics/island/island_manager.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "platform/failure.hpp"

#include <algorithm>

namespace corvane::dynamics {
namespace {

// A joint's type is its locked-axes mask, one of 64.
constexpr std::size_t kJointTypeCount = 64;

}  // namespace

std::size_t InteractionGroups::slot_of(const RigidBody& body) const {
    if (!body.is_dynamic()) return kNoMask;
    const std::size_t slot = body.ids.active_set_offset;
    if (slot >= body_masks_.size()) index_failure(slot, body_masks_.size());
    return slot;
}

void InteractionGroups::size_masks(std::size_t island_body_count) {
    // Every call leaves the buckets empty and the masks zero; one that an
    // internal failure stopped may not have, and the next starts afresh.
    if (settled_) {
        body_masks_.resize(island_body_count);
    } else {
        body_masks_.assign(island_body_count, BucketMask{});
        for (Bucket& bucket : buckets_) bucket.count = 0;
    }
    settled_ = false;
}

inline BucketMask InteractionGroups::mask_of(std::size_t slot) const {
    return slot == kNoMask ? BucketMask{} : body_masks_[slot];
}

inline std::optional<unsigned> InteractionGroups::choose_bucket(BucketMask occupied, BucketMask conflicts) {
    const BucketMask candidates = occupied & ~conflicts;
    if (!candidates.empty()) return candidates.first();
    if (occupied.full()) return std::nullopt;
    return (~occupied).first();
}

inline bool InteractionGroups::place(unsigned b, std::size_t index, BucketMask& occupied) {
    Bucket& bucket = buckets_[b];
    if (bucket.count == 3) {
        bucket.indices[3] = index;
        grouped_indices.insert(grouped_indices.end(), bucket.indices.begin(), bucket.indices.end());
        bucket.count = 0;
        occupied.reset(b);
        return true;
    }
    bucket.indices[bucket.count++] = index;
    occupied.set(b);
    return false;
}

inline void InteractionGroups::mark(unsigned b, std::size_t slot1, std::size_t slot2) {
    if (slot1 != kNoMask) body_masks_[slot1].set(b);
    if (slot2 != kNoMask) body_masks_[slot2].set(b);
}

void InteractionGroups::end_pass(BucketMask occupied) {
    while (!occupied.empty()) {
        const unsigned b = occupied.first();
        occupied.reset(b);
        Bucket& bucket = buckets_[b];
        ungrouped_indices.insert(ungrouped_indices.end(), bucket.indices.begin(), bucket.indices.begin() + bucket.count);
        bucket.count = 0;
    }
    std::fill(body_masks_.begin(), body_masks_.end(), BucketMask{});
}

void InteractionGroups::check_grouping() {
    if (grouped_indices.size() % 4 != 0) fail("Invalid SIMD contact grouping.");
    settled_ = true;
}

void InteractionGroups::sort_manifolds(const RigidBodySet& bodies,
                                       std::span<ContactManifold* const> manifolds,
                                       std::span<const std::size_t> manifold_indices) {
    entries_.clear();
    std::size_t max_contacts = 0;
    for (const std::size_t i : manifold_indices) {
        const ContactManifoldData& data = at(manifolds, i)->data;
        const std::size_t contact_count = data.solver_contacts.size();
        // A manifold without solver contacts has nothing to solve.
        if (contact_count == 0) continue;
        const std::size_t slot1 = data.body1 ? slot_of(bodies[*data.body1]) : kNoMask;
        const std::size_t slot2 = data.body2 ? slot_of(bodies[*data.body2]) : kNoMask;
        // Nor has one between two sides that cannot move.
        if (slot1 == kNoMask && slot2 == kNoMask) continue;
        entries_.push_back({i, contact_count, slot1, slot2});
        max_contacts = std::max(max_contacts, contact_count);
    }

    // A stable counting sort by contact count.
    count_starts_.assign(max_contacts + 2, 0);
    for (const ManifoldEntry& e : entries_) ++count_starts_[e.contact_count + 1];
    for (std::size_t n = 1; n < count_starts_.size(); ++n) count_starts_[n] += count_starts_[n - 1];
    sorted_entries_.resize(entries_.size());
    for (const ManifoldEntry& e : entries_) sorted_entries_[count_starts_[e.contact_count]++] = e;
}

void InteractionGroups::group_manifolds(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                                        std::span<ContactManifold* const> manifolds,
                                        std::span<const std::size_t> manifold_indices) {
    group_manifolds(islands.active_island(island_id).size(), bodies, manifolds, manifold_indices);
}

void InteractionGroups::group_manifolds(std::size_t island_body_count, const RigidBodySet& bodies,
                                        std::span<ContactManifold* const> manifolds,
                                        std::span<const std::size_t> manifold_indices) {
    size_masks(island_body_count);
    sort_manifolds(bodies, manifolds, manifold_indices);

    // One pass per solver-contact count, so that a group's four manifolds
    // make the same number of four-wide records.
    BucketMask occupied;
    for (std::size_t k = 0; k < sorted_entries_.size(); ++k) {
        const ManifoldEntry& e = sorted_entries_[k];
        const std::optional<unsigned> b = choose_bucket(occupied, mask_of(e.slot1) | mask_of(e.slot2));
        if (b) {
            place(*b, e.index, occupied);
            mark(*b, e.slot1, e.slot2);
        } else {
            ungrouped_indices.push_back(e.index);
        }
        const bool pass_ends = k + 1 == sorted_entries_.size() || sorted_entries_[k + 1].contact_count != e.contact_count;
        if (pass_ends) {
            end_pass(occupied);
            occupied = BucketMask{};
        }
    }
    check_grouping();
}

void InteractionGroups::group_joints(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                                     std::span<const JointEdge> joint_edges, std::span<const std::size_t> joint_indices) {
    group_joints(islands.active_island(island_id).size(), bodies, joint_edges, joint_indices);
}

void InteractionGroups::group_joints(std::size_t island_body_count, const RigidBodySet& bodies,
                                     std::span<const JointEdge> joint_edges, std::span<const std::size_t> joint_indices) {
    size_masks(island_body_count);

    // Entry t: the buckets holding joints whose locked axes are t. A bucket
    // only ever holds joints of one type, so those of every other type are
    // the occupied buckets outside entry t.
    std::array<BucketMask, kJointTypeCount> buckets_of_type{};
    BucketMask occupied;
    for (const std::size_t i : joint_indices) {
        const ImpulseJoint& joint = at(joint_edges, i).weight;
        // A body that is not dynamic has no mask: its stored island offset is
        // only kept up to date while the body is dynamic.
        const std::size_t slot1 = slot_of(bodies[joint.body1]);
        const std::size_t slot2 = slot_of(bodies[joint.body2]);
        if (slot1 == kNoMask && slot2 == kNoMask) continue;

        // Limit and motor rows are solved by the scalar kinds only.
        if (joint.data.limit_axes != 0 || joint.data.motor_axes != 0) {
            ungrouped_indices.push_back(i);
            continue;
        }

        const std::size_t type = joint.data.locked_axes;
        if (type >= kJointTypeCount) index_failure(type, kJointTypeCount);

        const BucketMask other_types = occupied & ~buckets_of_type[type];
        const std::optional<unsigned> b = choose_bucket(occupied, mask_of(slot1) | mask_of(slot2) | other_types);
        if (!b) {
            ungrouped_indices.push_back(i);
            continue;
        }
        if (place(*b, i, occupied)) {
            buckets_of_type[type].reset(*b);
        } else {
            buckets_of_type[type].set(*b);
        }
        mark(*b, slot1, slot2);
    }
    end_pass(occupied);
    check_grouping();
}

}  // namespace corvane::dynamics
