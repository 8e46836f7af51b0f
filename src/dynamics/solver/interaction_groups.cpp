#include "dynamics/solver/interaction_groups.hpp"

#include "dynamics/body/rigid_body_set.hpp"
#include "geometry/query/contact/contact_manifold.hpp"
#include "platform/failure.hpp"

#include <algorithm>

namespace corvane::dynamics {
namespace {

// A joint's type is its locked-axes mask, one of 64.
constexpr std::size_t kJointTypeCount = 64;

// The mask slot of a body side: its island offset when it is dynamic.
std::optional<std::size_t> dynamic_slot(const RigidBody& body) {
    return body.is_dynamic() ? std::optional<std::size_t>(body.ids.active_set_offset) : std::nullopt;
}

std::optional<std::size_t> dynamic_slot(const RigidBodySet& bodies, const std::optional<RigidBodyHandle>& handle) {
    return handle ? dynamic_slot(bodies[*handle]) : std::nullopt;
}

}  // namespace

void InteractionGroups::size_masks(std::size_t island_body_count) { body_masks_.resize(island_body_count); }

BucketMask InteractionGroups::mask_of(MaskSlot slot) const { return slot ? at(body_masks_, *slot) : BucketMask{}; }

std::optional<unsigned> InteractionGroups::choose_bucket(BucketMask occupied, BucketMask conflicts) {
    const BucketMask candidates = occupied & ~conflicts;
    if (!candidates.empty()) return candidates.first();
    if (occupied.full()) return std::nullopt;
    return (~occupied).first();
}

bool InteractionGroups::place(unsigned b, std::size_t index, BucketMask& occupied) {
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

void InteractionGroups::mark(unsigned b, MaskSlot side1, MaskSlot side2) {
    if (side1) at(body_masks_, *side1).set(b);
    if (side2) at(body_masks_, *side2).set(b);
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

void InteractionGroups::check_grouping() const {
    if (grouped_indices.size() % 4 != 0) fail("Invalid SIMD contact grouping.");
}

void InteractionGroups::group_manifolds(std::size_t island_body_count, const RigidBodySet& bodies,
                                        std::span<geometry::ContactManifold* const> manifolds,
                                        std::span<const std::size_t> manifold_indices) {
    size_masks(island_body_count);

    std::size_t max_contacts = 0;
    for (const std::size_t i : manifold_indices) {
        max_contacts = std::max(max_contacts, at(manifolds, i)->data.solver_contacts.size());
    }

    // One pass per solver-contact count, so that a group's four manifolds
    // make the same number of four-wide records.
    const std::size_t passes = manifold_indices.empty() ? 1 : max_contacts;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        const std::size_t contact_count = pass + 1;
        BucketMask occupied;
        for (const std::size_t i : manifold_indices) {
            const ContactManifoldData& data = manifolds[i]->data;
            if (data.solver_contacts.size() != contact_count) continue;
            const MaskSlot side1 = dynamic_slot(bodies, data.body1);
            const MaskSlot side2 = dynamic_slot(bodies, data.body2);
            // Nothing to solve between two sides that cannot move.
            if (!side1 && !side2) continue;

            const std::optional<unsigned> b = choose_bucket(occupied, mask_of(side1) | mask_of(side2));
            if (!b) {
                ungrouped_indices.push_back(i);
                continue;
            }
            place(*b, i, occupied);
            mark(*b, side1, side2);
        }
        end_pass(occupied);
    }
    check_grouping();
}

void InteractionGroups::group_joints(std::size_t island_body_count, const RigidBodySet& bodies,
                                     std::span<const JointEdge> joint_edges, std::span<const std::size_t> joint_indices) {
    size_masks(island_body_count);

    // Entry t: the buckets holding a joint whose locked axes are not t, so
    // that a bucket only ever holds joints of one type.
    std::array<BucketMask, kJointTypeCount> type_conflicts{};
    BucketMask occupied;
    for (const std::size_t i : joint_indices) {
        const ImpulseJoint& joint = at(joint_edges, i).weight;
        // A body that is not dynamic has no mask: its stored island offset is
        // only kept up to date while the body is dynamic.
        const MaskSlot side1 = dynamic_slot(bodies[joint.body1]);
        const MaskSlot side2 = dynamic_slot(bodies[joint.body2]);
        if (!side1 && !side2) continue;

        // Limit and motor rows are solved by the scalar kinds only.
        if (joint.data.limit_axes != 0 || joint.data.motor_axes != 0) {
            ungrouped_indices.push_back(i);
            continue;
        }

        const std::size_t type = joint.data.locked_axes;
        if (type >= kJointTypeCount) index_failure(type, kJointTypeCount);

        const std::optional<unsigned> b =
            choose_bucket(occupied, mask_of(side1) | mask_of(side2) | type_conflicts[type]);
        if (!b) {
            ungrouped_indices.push_back(i);
            continue;
        }
        if (place(*b, i, occupied)) {
            for (BucketMask& conflicts : type_conflicts) conflicts.reset(*b);
        } else {
            for (std::size_t t = 0; t < kJointTypeCount; ++t) {
                if (t != type) type_conflicts[t].set(*b);
            }
        }
        mark(*b, side1, side2);
    }
    end_pass(occupied);
    check_grouping();
}

}  // namespace corvane::dynamics
