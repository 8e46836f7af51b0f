#pragma once
// Packs one island's plain interactions (contact manifolds or joints) into
// groups of four that share no dynamic body, so that a four-wide constraint
// can solve a group without two lanes writing one body's velocity.
// Interactions that find no group stay in a list solved one by one.
//
// The packing is first fit over 128 buckets. Each dynamic body carries a mask
// of the buckets that received one of its interactions; an interaction goes to
// the first partly filled bucket that none of its bodies is in, else to the
// first empty bucket. A bucket that reaches four entries becomes a group.
// Body masks are not cleared when a bucket completes, so a body keeps
// excluding that bucket for the rest of the pass.
#include "dynamics/data/arena_index.hpp"
#include "dynamics/joint/impulse_joint_set.hpp"
#include "dynamics/narrow_phase/contact_manifold.hpp"
#include "dynamics/solver/bucket_mask.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::dynamics {

struct IslandManager;
struct RigidBody;
class RigidBodySet;

using JointEdge = ImpulseJointGraph::GraphType::Edge;

class InteractionGroups {
public:
    // The four-wide list: consecutive runs of four indices form one group.
    std::vector<std::size_t> grouped_indices;
    // The indices solved one by one.
    std::vector<std::size_t> ungrouped_indices;

    // Appends the manifolds of `manifold_indices` (positions in `manifolds`)
    // of island `island_id` to the two lists. A group only holds manifolds
    // with the same number of solver contacts; a manifold without solver
    // contacts, or without a dynamic side, lands in neither list.
    void group_manifolds(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                         std::span<ContactManifold* const> manifolds,
                         std::span<const std::size_t> manifold_indices);
    // The same for an island of `island_body_count` bodies, whose offsets
    // index the body masks.
    void group_manifolds(std::size_t island_body_count, const RigidBodySet& bodies,
                         std::span<ContactManifold* const> manifolds,
                         std::span<const std::size_t> manifold_indices);

    // Appends the joints of `joint_indices` (positions in `joint_edges`) of
    // island `island_id` to the two lists. A joint with a limited or
    // motorised axis is never grouped; a group only holds joints with the
    // same locked axes; a joint without a dynamic body lands in neither list.
    void group_joints(std::size_t island_id, const IslandManager& islands, const RigidBodySet& bodies,
                      std::span<const JointEdge> joint_edges, std::span<const std::size_t> joint_indices);
    void group_joints(std::size_t island_body_count, const RigidBodySet& bodies, std::span<const JointEdge> joint_edges,
                      std::span<const std::size_t> joint_indices);

    // Both lists empty; the masks' storage stays.
    void clear_lists() {
        grouped_indices.clear();
        ungrouped_indices.clear();
    }

    // Between calls every mask is zero; exposed for the checks of that.
    std::span<const BucketMask> body_masks() const { return body_masks_; }

private:
    struct Bucket {
        std::uint8_t count = 0;
        std::array<std::size_t, 4> indices{};
    };

    // The mask slot of an interaction side: the island offset of a dynamic
    // body, or `kNoMask` for a missing or non-dynamic body. Slots are checked
    // against the island when they are taken.
    static constexpr std::size_t kNoMask = static_cast<std::size_t>(-1);

    // A manifold to place, with what its pass needs of it.
    struct ManifoldEntry {
        std::size_t index;
        std::size_t contact_count;
        std::size_t slot1;
        std::size_t slot2;
    };

    std::size_t slot_of(const RigidBody& body) const;
    void size_masks(std::size_t island_body_count);
    BucketMask mask_of(std::size_t slot) const;
    // The bucket for an interaction conflicting with `conflicts`: the first
    // partly filled bucket outside it, else the first empty one; none when all
    // 128 buckets are partly filled.
    static std::optional<unsigned> choose_bucket(BucketMask occupied, BucketMask conflicts);
    // Stores `index` in bucket b; returns true when that completed a group.
    bool place(unsigned b, std::size_t index, BucketMask& occupied);
    void mark(unsigned b, std::size_t slot1, std::size_t slot2);
    // Partly filled buckets go to the one-by-one list in bucket order; the
    // masks return to zero.
    void end_pass(BucketMask occupied);
    void check_grouping();
    // The listed manifolds with solver contacts and a dynamic side, ordered
    // by contact count and within a count by list order.
    void sort_manifolds(const RigidBodySet& bodies, std::span<ContactManifold* const> manifolds,
                        std::span<const std::size_t> manifold_indices);

    std::array<Bucket, kBucketCount> buckets_{};
    std::vector<BucketMask> body_masks_;
    // Whether the last call ran to its end, which leaves every bucket empty
    // and every mask zero.
    bool settled_ = true;
    // Work storage of the manifold grouping, kept between calls.
    std::vector<ManifoldEntry> entries_;
    std::vector<ManifoldEntry> sorted_entries_;
    std::vector<std::size_t> count_starts_;
};

}  // namespace corvane::dynamics
